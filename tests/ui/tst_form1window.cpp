// The main window at run time: the status log and its clearing, status lines
// and settings reads from other threads, minimising to the notification area,
// the keyboard order, and the About links.

#include "common/widgets/linklabel.h"
#include "common/widgets/webaddress.h"
#include "main/engine/statustexts.h"
#include "main/ui/form1.h"
#include "main/ui/formtexts.h"
#include "main/ui/memobox.h"
#include "main/ui/radiogroup.h"
#include "main/ui/spinedit.h"
#include "main/ui/statuslog.h"
#include "main/ui/trayicon.h"
#include "tests/support/earliercalls.h"
#include "tests/support/tempworkdir.h"
#include "tests/ui/boxrecorder.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QThread>

#include <atomic>
#include <future>
#include <thread>

namespace {

// Every test starts without config.xml; the load's error box is recorded.
struct WindowFixture {
    // Exercises the running main window: the status log's line limit, scrolling and updates from
    // other threads, and settingsSnapshot() read from worker threads while the window is edited.
    // It also covers hiding behind the tray icon on minimise, the Tab order, keyboard presses on
    // buttons, and the About links. Accessibility checks confirm the roles, names and values that
    // screen readers see. The tray and web-opener overrides set by a test are reset in cleanup(),
    // which Qt Test runs after every test function. WindowFixture builds the directory and box
    // recorder before the window, so every test starts from a failed load with its error box
    // recorded.
    TempWorkDir dir;
    BoxRecorder boxes;
    // Declared last, so it is built after the directory and recorder and destroyed before them.
    TForm1 form;

    // Shows the window and minimises it; true once it has gone behind its
    // tray icon.
    bool showThenMinimiseIntoTray()
    {
        // The window has to be exposed first; minimising a window that was never shown would not
        // exercise the tray path.
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            return false;
        form.showMinimized();
        // qWaitFor polls while processing events, up to its default timeout, and returns false if
        // the window never hides.
        return QTest::qWaitFor([this] { return form.isHidden(); });
    }
};

// Keeps the matching lines in their original order, so each source's sequence can be compared on
// its own.
QStringList linesStartingWith(const QStringList &lines, const QString &prefix)
{
    QStringList result;
    for (const QString &line : lines)
        if (line.startsWith(prefix))
            result << line;
    return result;
}

QStringList numberedLines(const QString &prefix, int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("%1 %2 行").arg(prefix).arg(i);
    return lines;
}

} // namespace

class TestForm1Window : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void statusLogIsEmptiedPastAThousandLines();
    void statusLogShowsTheNewLine();
    void statusLinesFromOtherThreadsArriveWholeAndInOrder();
    void settingsSnapshotFollowsEditsFromAnotherThread();
    void settingsSnapshotIsNeverTorn();
    void minimiseHidesWindowBehindTheTrayIcon_data();
    void minimiseHidesWindowBehindTheTrayIcon();
    void trayGoingAwayBringsTheHiddenWindowBack();
    void trayMenuRestoresOrQuits();
    void minimiseWithoutTrayLeavesAnOrdinaryMinimisedWindow();
    void tabKeyFollowsTheWindowsOrder();
    void keysPressTheFocusedButton_data();
    void keysPressTheFocusedButton();
    void aboutLinksOpenTheirAddresses();
    void screenReadersSeeEachControl_data();
    void screenReadersSeeEachControl();
    void screenReadersReadAndStepTheIntervalBoxes();
};

namespace {

// Web addresses the window opens go into `opened` instead of a browser
// (cleanup() puts the real opener back).
void recordOpenedAddresses(QList<QUrl> &opened)
{
    // The lambda keeps a reference to `opened`, so that list must outlive every click in the test.
    // Returning true reports the address as opened.
    setWebOpenerForTesting([&opened](const QUrl &address) {
        opened << address;
        return true;
    });
}

} // namespace

// std::nullopt and an empty opener drop each override, so one test's tray or opener setting never
// leaks into the next.
void TestForm1Window::cleanup()
{
    TrayIcon::setAvailableForTesting(std::nullopt);
    TrayIcon::setReportsDoubleClicksForTesting(std::nullopt);
    setWebOpenerForTesting({});
}

// Up to 1000 lines are kept. The 1001st line is still appended, and the next AddStatus then finds
// more than 1000 lines and empties the log before adding its own.
void TestForm1Window::statusLogIsEmptiedPastAThousandLines()
{
    WindowFixture f;
    for (const QString &line : numberedLines("line", 1000))
        f.form.AddStatus(line);
    QCOMPARE(f.form.RzRichEdit2->lineCount(), 1000);

    f.form.AddStatus("line 1000");
    QCOMPARE(f.form.RzRichEdit2->lineCount(), 1001);
    QCOMPARE(f.form.RzRichEdit2->lines().first(), QString("line 0 行"));

    // 1001 lines already present, so the log is cleared before this line goes in.
    f.form.AddStatus("after clearing");
    QCOMPARE(f.form.RzRichEdit2->lines(), QStringList { "after clearing" });
}

// After many lines, the log must be scrolled to its end and the last line must lie inside the
// visible area.
void TestForm1Window::statusLogShowsTheNewLine()
{
    WindowFixture f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    for (const QString &line : numberedLines("line", 200))
        f.form.AddStatus(line);
    QScrollBar *bar = f.form.RzRichEdit2->verticalScrollBar();
    // 200 lines must overflow the view, or the scroll check below would prove nothing.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    const QRect lastLine
        = f.form.RzRichEdit2->cursorRect(QTextCursor(f.form.RzRichEdit2->document()->lastBlock()));
    QVERIFY(f.form.RzRichEdit2->viewport()->rect().contains(lastLine));
}

// Two plain threads and the window thread add lines at once. All 700 must arrive, each source's
// lines in order, and the document may change only on the window thread. 700 stays below the
// 1000-line limit, so no clearing interferes.
void TestForm1Window::statusLinesFromOtherThreadsArriveWholeAndInOrder()
{
    WindowFixture f;
    constexpr int perThread = 300;
    const QStringList first = numberedLines("first", perThread);
    const QStringList second = numberedLines("second", perThread);
    const QStringList own = numberedLines("window", 100);
    std::atomic<int> changesOffTheWindowThread { 0 };
    // A direct connection runs the lambda in whichever thread changes the document, so any change
    // made off the window thread is counted.
    QObject::connect(
        f.form.RzRichEdit2->document(), &QTextDocument::contentsChanged, f.form.RzRichEdit2,
        [&] {
            if (QThread::currentThread() != f.form.thread())
                ++changesOffTheWindowThread;
        },
        Qt::DirectConnection);

    std::thread a([&] {
        for (const QString &line : first)
            f.form.AddStatus(line);
    });
    std::thread b([&] {
        for (const QString &line : second)
            f.form.AddStatus(line);
    });
    for (const QString &line : own)
        f.form.AddStatus(line);
    a.join();
    b.join();

    // Lines from the other threads are applied on the window thread, so this waits up to 10 s
    // while events are processed.
    QTRY_COMPARE_WITH_TIMEOUT(f.form.RzRichEdit2->lineCount(), 2 * perThread + 100, 10000);
    const QStringList lines = f.form.RzRichEdit2->lines();
    QCOMPARE(linesStartingWith(lines, "first "), first);
    QCOMPARE(linesStartingWith(lines, "second "), second);
    QCOMPARE(linesStartingWith(lines, "window "), own);
    QCOMPARE(changesOffTheWindowThread.load(), 0);
}

// Each read runs settingsSnapshot() on another thread while the window thread blocks in get(). The
// snapshot must therefore answer without the window thread's event loop.
void TestForm1Window::settingsSnapshotFollowsEditsFromAnotherThread()
{
    WindowFixture f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    const auto readElsewhere
        = [&f] { return std::async(std::launch::async, [&f] { return f.form.settingsSnapshot(); }).get(); };

    WorkerSettings initial = readElsewhere();
    QCOMPARE(initial.filterLines, QStringList());
    QCOMPARE(initial.languageIndex, 0);
    QCOMPARE(initial.requestIntervalText, QString("1"));

    f.form.RzRichEdit1->setPlainText("  abc \n\nd");
    QTest::mouseClick(f.form.RzRadioGroup1->item(1), Qt::LeftButton);
    f.form.se_req->setText("0");
    WorkerSettings edited = readElsewhere();
    // Unlike Save, the snapshot keeps the editor's lines untrimmed and keeps blank ones.
    QCOMPARE(edited.filterLines, (QStringList { "  abc ", "", "d" }));
    QCOMPARE(edited.languageIndex, 1);
    QCOMPARE(edited.requestIntervalText, QString("0"));

    // From 0, one large step lands on 10.
    f.form.se_req->stepBy(SpinEdit::largeStep);
    f.form.RzRadioGroup1->setItemIndex(-1);
    WorkerSettings stepped = readElsewhere();
    QCOMPARE(stepped.requestIntervalText, QString("10"));
    QCOMPARE(stepped.languageIndex, -1);
}

// While the window thread keeps rewriting the filter and the request text, a reader thread checks
// each snapshot for a mixed state.
void TestForm1Window::settingsSnapshotIsNeverTorn()
{
    WindowFixture f;
    std::atomic<bool> stop { false };
    std::atomic<int> tornReads { 0 };
    // Every write makes two lines of the same length, so a snapshot with one old and one new line,
    // or any other count, is counted as torn. The request text is never set to empty, so an empty
    // one also counts.
    std::thread reader([&] {
        while (!stop) {
            const WorkerSettings s = f.form.settingsSnapshot();
            const bool wholeList = s.filterLines.isEmpty()
                || (s.filterLines.size() == 2 && s.filterLines.at(0).size() == s.filterLines.at(1).size());
            if (!wholeList || s.requestIntervalText.isEmpty())
                ++tornReads;
        }
    });
    // Word i is i letters long, so each round differs from the last in length.
    for (int i = 1; i <= 300; ++i) {
        const QString word = QString(i, QLatin1Char('w'));
        f.form.RzRichEdit1->setPlainText(word + "\n" + word);
        f.form.se_req->setText(QString::number(i));
    }
    stop = true;
    reader.join();
    QCOMPARE(tornReads.load(), 0);
}

// A tray that reports double clicks restores only on a double click. One that does not restores on
// its single Trigger activation. Every other activation leaves the window hidden.
void TestForm1Window::minimiseHidesWindowBehindTheTrayIcon_data()
{
    QTest::addColumn<bool>("trayReportsDoubleClicks");
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("activation");
    QTest::addColumn<bool>("restores");

    QTest::newRow("X11 tray: double click restores") << true << QSystemTrayIcon::DoubleClick << true;
    QTest::newRow("X11 tray: single click does nothing") << true << QSystemTrayIcon::Trigger << false;
    QTest::newRow("X11 tray: right click does nothing") << true << QSystemTrayIcon::Context << false;
    QTest::newRow("D-Bus tray: its one activation restores") << false << QSystemTrayIcon::Trigger << true;
    QTest::newRow("D-Bus tray: middle click does nothing") << false << QSystemTrayIcon::MiddleClick << false;
}

void TestForm1Window::minimiseHidesWindowBehindTheTrayIcon()
{
    QFETCH(bool, trayReportsDoubleClicks);
    QFETCH(QSystemTrayIcon::ActivationReason, activation);
    QFETCH(bool, restores);

    TrayIcon::setAvailableForTesting(true);
    TrayIcon::setReportsDoubleClicksForTesting(trayReportsDoubleClicks);
    WindowFixture f;
    // The tooltip joins the window caption and the stopped text with a line break.
    QVERIFY(!f.form.rztrycn1->icon().isNull());
    // Before any Start the tooltip says that nothing is at work.
    QCOMPARE(f.form.rztrycn1->toolTip(), FormText::windowCaption + "\n" + FormText::trayStopped);
    f.form.AddStatus("kept while hidden");
    QVERIFY(f.showThenMinimiseIntoTray());

    // The activation is emitted directly, as the tray would emit it.
    Q_EMIT f.form.rztrycn1->activated(activation);
    if (restores) {
        QTRY_VERIFY(f.form.isVisible());
        QVERIFY(!f.form.isMinimized());
        QCOMPARE(f.form.RzRichEdit2->lines(), QStringList { "kept while hidden" });
    } else {
        // Once queued calls posted before this point have run, the window must still be hidden,
        // which rules out a late restore.
        QVERIFY(runEarlierQueuedCalls());
        QVERIFY(f.form.isHidden());
    }
}

void TestForm1Window::trayGoingAwayBringsTheHiddenWindowBack()
{
    TrayIcon::setAvailableForTesting(true);
    WindowFixture f;
    QVERIFY(f.showThenMinimiseIntoTray());

    // Losing the tray while hidden must show the window again, since nothing else could restore
    // it.
    TrayIcon::setAvailableForTesting(false);

    QTRY_VERIFY_WITH_TIMEOUT(f.form.isVisible(), 5000);
    QVERIFY(!f.form.isMinimized());
}

// The context menu holds four actions in a fixed order. The first restores the window and the
// fourth hides it.
void TestForm1Window::trayMenuRestoresOrQuits()
{
    TrayIcon::setAvailableForTesting(true);
    WindowFixture f;
    QMenu *menu = f.form.rztrycn1->contextMenu();
    QVERIFY(menu);
    QStringList labels;
    for (const QAction *action : menu->actions())
        labels << action->text();
    QCOMPARE(labels,
        (QStringList { FormText::trayRestore, FormText::trayRecentArticles, FormText::trayStartAtLogin,
            FormText::trayQuit }));

    QVERIFY(f.showThenMinimiseIntoTray());
    menu->actions().at(0)->trigger();
    QTRY_VERIFY(f.form.isVisible());
    QVERIFY(!f.form.isMinimized());

    menu->actions().at(3)->trigger();
    QVERIFY(f.form.isHidden());
}

// Without a tray the window must stay an ordinary minimised window, even after queued calls have
// run.
void TestForm1Window::minimiseWithoutTrayLeavesAnOrdinaryMinimisedWindow()
{
    TrayIcon::setAvailableForTesting(false);
    WindowFixture f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));

    f.form.showMinimized();
    // Hiding behind the tray is queued once the window is minimised.
    QTRY_VERIFY(f.form.isMinimized());
    QVERIFY(runEarlierQueuedCalls());

    QVERIFY(f.form.isVisible());
    QVERIFY(f.form.isMinimized());
}

// Eight Tab presses from the auto-close box visit nine controls. The radio group is one stop, at
// item 0. Both text editors pass Tab on instead of inserting it.
void TestForm1Window::tabKeyFollowsTheWindowsOrder()
{
    WindowFixture f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    f.form.chk_autoclose->setFocus();
    QTRY_VERIFY(f.form.chk_autoclose->hasFocus());

    // QApplication::focusWidget() is read after each press, so the list records where focus really
    // went.
    QList<QWidget *> visited { QApplication::focusWidget() };
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    const QList<QWidget *> expected { f.form.chk_autoclose, f.form.se_close, f.form.chk_autovisit,
        f.form.se_req, f.form.RzRadioGroup1->item(0), f.form.RzRichEdit1, f.form.RzRichEdit2, f.form.btn1,
        f.form.btn2 };
    QCOMPARE(visited, expected);
}

void TestForm1Window::keysPressTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");

    QTest::newRow("Return on Start") << "btn1" << int(Qt::Key_Return);
    QTest::newRow("Enter on Start") << "btn1" << int(Qt::Key_Enter);
    QTest::newRow("Space on Start") << "btn1" << int(Qt::Key_Space);
    QTest::newRow("Return on Save") << "btn2" << int(Qt::Key_Return);
    QTest::newRow("Enter on Save") << "btn2" << int(Qt::Key_Enter);
    QTest::newRow("Space on Save") << "btn2" << int(Qt::Key_Space);
}

// Return, Enter and Space must each click the focused button exactly once and must not click the
// other button.
void TestForm1Window::keysPressTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);

    WindowFixture f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    QPushButton *pressed = button == "btn1" ? f.form.btn1 : f.form.btn2;
    QPushButton *other = button == "btn1" ? f.form.btn2 : f.form.btn1;
    QSignalSpy pressedClicks(pressed, &QPushButton::clicked);
    QSignalSpy otherClicks(other, &QPushButton::clicked);
    // Tab reason gives the button focus as keyboard navigation would.
    pressed->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(pressed->hasFocus());

    QTest::keyClick(pressed, Qt::Key(key));

    QTRY_COMPARE(pressedClicks.size(), 1);
    QCOMPARE(otherClicks.size(), 0);
}

// Clicking the two labels must pass their addresses to the opener in click order. The home page
// label shows its address as its text.
void TestForm1Window::aboutLinksOpenTheirAddresses()
{
    QList<QUrl> opened;
    recordOpenedAddresses(opened);
    WindowFixture f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));

    QTest::mouseClick(f.form.RzURLLabel1, Qt::LeftButton);
    QTest::mouseClick(f.form.lbl9, Qt::LeftButton);

    QCOMPARE(opened, (QList<QUrl> { QUrl(FormText::homePageAddress), QUrl(FormText::instructionsAddress) }));
    QCOMPARE(f.form.RzURLLabel1->text(), FormText::homePageAddress);
}

namespace {

// Maps the data rows' names to widgets. QMap::value returns null for a name that is not listed, so
// rows must use these keys.
QWidget *controlNamed(const TForm1 &form, const QString &name)
{
    const QMap<QString, QWidget *> controls { { "RzRichEdit1", form.RzRichEdit1 },
        { "se_close", form.se_close }, { "se_req", form.se_req }, { "chk_autoclose", form.chk_autoclose },
        { "chk_autovisit", form.chk_autovisit }, { "language 0", form.RzRadioGroup1->item(0) },
        { "language 1", form.RzRadioGroup1->item(1) }, { "language 2", form.RzRadioGroup1->item(2) },
        { "RzRichEdit2", form.RzRichEdit2 }, { "btn1", form.btn1 }, { "btn2", form.btn2 },
        { "RzURLLabel1", form.RzURLLabel1 }, { "lbl9", form.lbl9 } };
    return controls.value(name);
}

} // namespace

// Each row gives the role, name and enabled state a screen reader must see. The two disabled rows
// check that the interval boxes keep their spin box role and name.
void TestForm1Window::screenReadersSeeEachControl_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("filter list: named by its label")
        << "RzRichEdit1" << QAccessible::EditableText << FormText::filterListLabel << true;
    QTest::newRow("close interval: a spin box named by its label")
        << "se_close" << QAccessible::SpinBox << FormText::closeIntervalLabel << true;
    QTest::newRow("request interval: a spin box named by its label")
        << "se_req" << QAccessible::SpinBox << FormText::requestIntervalLabel << true;
    QTest::newRow("close interval, disabled: still a spin box named by its label")
        << "se_close" << QAccessible::SpinBox << FormText::closeIntervalLabel << false;
    QTest::newRow("request interval, disabled: still a spin box named by its label")
        << "se_req" << QAccessible::SpinBox << FormText::requestIntervalLabel << false;
    QTest::newRow("auto close check box")
        << "chk_autoclose" << QAccessible::CheckBox << FormText::autoClose << true;
    QTest::newRow("auto visit check box")
        << "chk_autovisit" << QAccessible::CheckBox << FormText::autoVisit << true;
    QTest::newRow("language: both") << "language 0" << QAccessible::RadioButton << FormText::languageBoth
                                    << true;
    QTest::newRow("language: Chinese")
        << "language 1" << QAccessible::RadioButton << FormText::languageChinese << true;
    QTest::newRow("language: English")
        << "language 2" << QAccessible::RadioButton << FormText::languageEnglish << true;
    QTest::newRow("status log: named by its group")
        << "RzRichEdit2" << QAccessible::EditableText << FormText::statusGroup << true;
    QTest::newRow("start button") << "btn1" << QAccessible::Button << StatusText::startCaption << true;
    QTest::newRow("save button") << "btn2" << QAccessible::Button << FormText::saveButton << true;
    QTest::newRow("home page: a link")
        << "RzURLLabel1" << QAccessible::Link << FormText::homePageAddress << true;
    QTest::newRow("instructions: a link")
        << "lbl9" << QAccessible::Link << FormText::instructionsLink << true;
}

// For spin boxes, the accessible value text must equal the box's line edit text.
void TestForm1Window::screenReadersSeeEachControl()
{
    QFETCH(QString, control);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    QFETCH(bool, enabled);

    WindowFixture f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    QWidget *widget = controlNamed(f.form, control);
    // Disabling happens before the query, so the reported disabled state must follow the widget.
    widget->setEnabled(enabled);
    QAccessibleInterface *seen = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(seen);

    QCOMPARE(seen->role(), role);
    QCOMPARE(seen->text(QAccessible::Name), name);
    QCOMPARE(bool(seen->state().disabled), !enabled);
    if (role == QAccessible::SpinBox) {
        QVERIFY(seen->valueInterface());
        QCOMPARE(seen->text(QAccessible::Value), qobject_cast<QLineEdit *>(widget)->text());
    }
}

// Through the accessible interfaces, the request box must report its text, range and two arrows,
// and must step and clamp its value. Opened addresses are recorded so the link press at the end
// opens no browser.
void TestForm1Window::screenReadersReadAndStepTheIntervalBoxes()
{
    QList<QUrl> opened;
    recordOpenedAddresses(opened);
    WindowFixture f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    // 0 lies below the reported minimum of 1, yet the value is still read back as 0.
    f.form.se_req->setText("0"); // as config.xml may load it
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(f.form.se_req);
    QVERIFY(box);
    QAccessibleValueInterface *value = box->valueInterface();
    QVERIFY(value);
    QAccessibleActionInterface *actions = box->actionInterface();
    QVERIFY(actions);

    QCOMPARE(box->text(QAccessible::Value), QString("0"));
    QCOMPARE(value->currentValue().toInt(), 0);
    QCOMPARE(value->minimumValue().toInt(), 1);
    QCOMPARE(value->maximumValue().toInt(), 10000);
    QStringList arrowNames;
    for (int i = 0; i < box->childCount(); ++i)
        arrowNames << box->child(i)->text(QAccessible::Name);
    QCOMPARE(arrowNames, (QStringList { FormText::stepUpButton, FormText::stepDownButton }));

    // Traced: 0 steps up to 1, then to 2 and 3, and down to 2.
    actions->doAction(QAccessibleActionInterface::increaseAction());
    QCOMPARE(f.form.se_req->text(), QString("1"));
    actions->doAction(QAccessibleActionInterface::increaseAction());
    actions->doAction(QAccessibleActionInterface::increaseAction());
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    QCOMPARE(value->currentValue().toInt(), 2);
    // 20000 is clamped to the maximum 10000, and the snapshot must see the clamped text.
    value->setCurrentValue(20000);
    QCOMPARE(f.form.se_req->text(), QString("10000"));
    QCOMPARE(f.form.settingsSnapshot().requestIntervalText, QString("10000"));

    // The links are pressed as a click opens them.
    QAccessible::queryAccessibleInterface(f.form.lbl9)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    // The accessible press action must open the link's address just as a click does.
    QCOMPARE(opened, QList<QUrl> { QUrl(FormText::instructionsAddress) });
}

QTEST_MAIN(TestForm1Window)
#include "tst_form1window.moc"
