/*
 * Tests the note window, TForm2, in-process: each test writes config.xml and other files into a
 * TempWorkDir, builds a note from NoteArguments and drives it, either by calling its timer and
 * button handlers directly or by sending input through its window. initTestCase swaps message
 * boxes and web opening for hooks that fill the boxes and opened lists, and init empties both
 * before every test, so assertions read what the note reported and what it opened. Where an error
 * box is expected, its text is not hard-coded but taken from the exception that readNoteSettings
 * or WriteStateText throws for the same input, caught by failureMessageOf.
 */
#include "common/core/notesettings.h"
#include "common/core/xmldocument.h"
#include "common/widgets/linklabel.h"
#include "common/widgets/messageboxes.h"
#include "common/widgets/webaddress.h"
#include "note/form2.h"
#include "note/notetexts.h"
#include "platform/desktop.h"
#include "statefiles/statefiles.h"
#include "tests/note/notefixtures.h"
#include "tests/support/tempworkdir.h"

#include <QAccessible>
#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

// One message box the note asked for, as the box reporter hook hands it over; tests compare kind,
// caption and text with the error they expect.
struct ShownBox {
    BoxKind kind;
    QString caption;
    QString text;
};

// Arguments of an ordinary note. Tests read back its fields: blogName as the window title and
// accessible name, articleTitle as the link text, articleLink as the address opened, and the id 57
// as the name of exclude/57.txt.
const NoteArguments article { QStringLiteral("博客"), QStringLiteral("文章"),
    QStringLiteral("http://example.invalid/a"), QStringLiteral("57"), QStringLiteral("abc") };

// The countdown label text for a number of seconds left, e.g. countdownText(2) is "2" followed by
// NoteText::countdownSuffix.
QString countdownText(int seconds)
{
    return QString::number(seconds) + NoteText::countdownSuffix;
}

// Every file below the folder, relative to it, hidden ones included.
QStringList filesBelow(const QString &folder)
{
    // Hidden files are included so that a dot-file such as exclude/.txt, written for an empty id,
    // is counted like any other.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    // Sorted so the comparison with the expected list does not depend on the order the iterator
    // visits the folders in.
    files.sort();
    return files;
}

// Runs call and returns the message of the StateFileError or XmlReadError it throws, or an empty
// string when it throws neither; any other exception passes through to the test.
template <typename Call> QString failureMessageOf(Call call)
{
    try {
        call();
    } catch (const StateFileError &error) {
        return error.message();
    } catch (const XmlReadError &error) {
        return error.message();
    }
    return {};
}

} // namespace

class TestNoteWindow : public QObject {
    Q_OBJECT

    QList<ShownBox> boxes;
    // Every address the note asked to open, in order; the opener hook records it and reports
    // success to the note.
    QList<QUrl> opened;
    // The notes' place locks, apart from any other notes on the machine.
    QTemporaryDir runtime;

    // Looks a child up by object name; qFatal stops the whole test program, not just the running
    // test, when the form has no such child.
    template <typename T> static T *control(const TForm2 &note, const char *name)
    {
        T *found = note.findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("the note has no control %s", name);
        return found;
    }

    // QVERIFY in a helper returns only from showNote on failure, so the calling test goes on; the
    // failure is still recorded.
    static void showNote(TForm2 &note)
    {
        note.show();
        QVERIFY(QTest::qWaitForWindowExposed(&note));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The feedback button's address is built on this host and port, as the expected addresses
        // in failedLoad and feedbackAddress show; set once, before any note exists.
        qputenv("CORVANE_SERVICE_HOST", "feedback.test:8080");
        // Set for the whole process before the first note is built, so every note in the run uses
        // the temporary folder.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // From here on the note's boxes are recorded rather than shown, so no test ever blocks on
        // a modal dialog.
        setBoxReporterForTesting([this](BoxKind kind, const QString &caption, const QString &text) {
            boxes.append({ kind, caption, text });
        });
        setWebOpenerForTesting([this](const QUrl &address) {
            opened.append(address);
            return true;
        });
    }

    // Runs before each test so boxes and opened only hold what the current test's note did.
    void init()
    {
        boxes.clear();
        opened.clear();
    }

    // closingTick is the tick at which the note closes; labels holds the text after each earlier
    // tick. For "3": tick 1 shows 2, tick 2 shows 1, tick 3 closes.
    void countdown_data()
    {
        QTest::addColumn<QString>("closeInterval");
        QTest::addColumn<QString>("autoClose");
        QTest::addColumn<QStringList>("labels"); // after ticks 1 … closing tick − 1
        QTest::addColumn<int>("closingTick"); // 0: no countdown at all

        QStringList tenSeconds;
        for (int left = 9; left >= 1; --left)
            tenSeconds.append(countdownText(left));

        // clang-format off
        QTest::newRow("3 s: empty, 2, 1, closed at tick 3")
            << "3" << "-1" << QStringList { countdownText(2), countdownText(1) } << 3;
        QTest::newRow("10 s: 9 down to 1, closed at tick 10") << "10" << "-1" << tenSeconds << 10;
        QTest::newRow("1 s: closed at the first tick, never a text") << "1" << "-1" << QStringList {} << 1;
        QTest::newRow("0 s: closed at the first tick") << "0" << "-1" << QStringList {} << 1;
        QTest::newRow("negative: closed at the first tick") << "-5" << "-1" << QStringList {} << 1;
        // 2147484 seconds is 2147484000 ms, above 2147483647, the largest 32-bit signed value, so
        // it is expected to behave like a bad interval and close at once.
        QTest::newRow("too long for 32-bit milliseconds: closed at the first tick")
            << "2147484" << "-1" << QStringList {} << 1;
        // An autoClose of "0" turns the countdown off, so the timer never starts and closingTick
        // is 0.
        QTest::newRow("auto_close 0: no countdown, label stays empty") << "3" << "0" << QStringList {} << 0;
        // clang-format on
    }

    // Ticks are made by calling tmr1Timer by hand, so the test never waits on real seconds; the
    // timer itself is only checked for running and for its 1000 ms interval.
    void countdown()
    {
        QFETCH(QString, closeInterval);
        QFETCH(QString, autoClose);
        QFETCH(QStringList, labels);
        QFETCH(int, closingTick);

        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig(closeInterval, autoClose, "0"));
        TForm2 note(article);
        showNote(note);
        auto *tmr1 = control<QTimer>(note, "tmr1");
        auto *lbl3 = control<QLabel>(note, "lbl3");

        QCOMPARE(tmr1->isActive(), closingTick > 0);
        QCOMPARE(tmr1->interval(), 1000);
        QCOMPARE(lbl3->text(), QString());
        if (closingTick == 0)
            return;

        // Guards the data table: one expected label per tick before the closing one.
        QCOMPARE(labels.size(), closingTick - 1);
        for (int tick = 1; tick < closingTick; ++tick) {
            note.tmr1Timer();
            QVERIFY2(note.isVisible(), qPrintable(QString("closed early, at tick %1").arg(tick)));
            QCOMPARE(lbl3->text(), labels.at(tick - 1));
        }
        note.tmr1Timer();
        QVERIFY(!note.isVisible());
        QVERIFY(!tmr1->isActive());
        // Closing by the countdown raises no box.
        QVERIFY(boxes.isEmpty());
    }

    // The countdown holds while someone is reading the note and goes on
    // where it stopped; what the note is given by the platform as it appears
    // is no reader. The input goes through the window, as the user's does.
    void countdownHeldWhileRead_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<bool>("holds");

        QTest::newRow("pointer on the note") << "pointer" << true;
        QTest::newRow("user typed in the note") << "keys" << true;
        QTest::newRow("keyboard given as it appeared: counts on") << "shown" << false;
    }

    // Flow for a holding reader: tick 1 shows 2, the reader arrives, five ticks show
    // countdownHeldText, the reader leaves and the label is 2 again, then 1, then the note closes.
    // The held ticks therefore use up none of the seconds left.
    void countdownHeldWhileRead()
    {
        QFETCH(QString, reader);
        QFETCH(bool, holds);

        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("3", "-1", "0"));
        TForm2 note(article);
        showNote(note);
        QWindow *window = note.windowHandle();
        auto *lbl3 = control<QLabel>(note, "lbl3");
        note.tmr1Timer();
        QCOMPARE(lbl3->text(), countdownText(2));

        if (reader == QLatin1String("pointer")) {
            // What the platform sends the window as the pointer enters it.
            const QPointF at(160, 50);
            // Sent to the QWindow, not the widget, so Qt's own window-to-widget delivery makes the
            // note see the pointer as under the mouse.
            QEnterEvent enter(at, at, window->mapToGlobal(at));
            QCoreApplication::sendEvent(window, &enter);
            QTRY_VERIFY(note.underMouse());
        } else if (reader == QLatin1String("keys")) {
            // The note must be the active window before the Tab, or the key would not reach its
            // focus chain.
            QVERIFY(QTest::qWaitForWindowActive(&note));
            QTest::keyClick(window, Qt::Key_Tab);
        }
        if (holds)
            QTRY_COMPARE(lbl3->text(), NoteText::countdownHeldText);
        // Five held ticks are more than the two seconds left, so a count that went on while held
        // would close the note inside this loop.
        for (int tick = 0; tick < 5 && holds; ++tick) {
            note.tmr1Timer();
            QVERIFY2(note.isVisible(), "closed while read");
            QCOMPARE(lbl3->text(), NoteText::countdownHeldText);
        }

        // The reader leaves: the pointer goes, or the user turns to another
        // window.
        if (reader == QLatin1String("pointer")) {
            // What the platform sends the window as the pointer leaves it.
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(window, &leave);
            QTRY_VERIFY(!note.underMouse());
        } else if (reader == QLatin1String("keys")) {
            // Another top-level window takes activation from the note; it lives only until the end
            // of this block.
            QWidget other;
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        // For "shown" no hold happened, so the label is still the 2 of the first tick without this
        // check.
        if (holds)
            QCOMPARE(lbl3->text(), countdownText(2));
        note.tmr1Timer();
        QCOMPARE(lbl3->text(), countdownText(1));
        note.tmr1Timer();
        QVERIFY(!note.isVisible());
    }

    // Only the exact text "0" is off; a null text leaves the attribute out.
    void flags_data()
    {
        QTest::addColumn<QString>("autoClose");
        QTest::addColumn<QString>("autoVisit");
        QTest::addColumn<bool>("countdownOn");
        QTest::addColumn<bool>("articleOpened");

        // clang-format off
        QTest::newRow("0 is off") << "0" << "0" << false << false;
        // Each row sets autoClose and autoVisit to the same text, except the last two, which show
        // that the two are read apart.
        QTest::newRow("1 is on") << "1" << "1" << true << true;
        QTest::newRow("-1 is on") << "-1" << "-1" << true << true;
        QTest::newRow("00 is on") << "00" << "00" << true << true;
        QTest::newRow("an empty text is on") << "" << "" << true << true;
        QTest::newRow("an absent attribute is on") << QString() << QString() << true << true;
        QTest::newRow("countdown alone") << "-1" << "0" << true << false;
        QTest::newRow("auto-visit alone") << "0" << "-1" << false << true;
        // clang-format on
    }

    // Close interval is 5 so a countdown that is on stays running for the checks after showing.
    void flags()
    {
        QFETCH(QString, autoClose);
        QFETCH(QString, autoVisit);
        QFETCH(bool, countdownOn);
        QFETCH(bool, articleOpened);

        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("5", autoClose, autoVisit));
        TForm2 note(article);

        // Auto-visit waits for the note: a note kept back while the user
        // presents opens nothing until it appears.
        QVERIFY(opened.isEmpty());
        QVERIFY(!control<LinkLabel>(note, "lbl1")->isVisited());

        showNote(note);
        // With auto-visit on, exactly one address, the article's, is opened by showing the note.
        QCOMPARE(opened, articleOpened ? QList<QUrl> { QUrl(article.articleLink) } : QList<QUrl> {});
        QCOMPARE(control<LinkLabel>(note, "lbl1")->isVisited(), articleOpened);
        QCOMPARE(control<QTimer>(note, "tmr1")->isActive(), countdownOn);
        QCOMPARE(note.windowTitle(), article.blogName);
        // With settings read, the note does not stay on top; compare failedLoad, where the flag is
        // set.
        QVERIFY(!note.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(boxes.isEmpty());
    }

    // Auto-visit is off, so the only opening is the one btn3 causes; the note stays shown after
    // it.
    void visitOpensArticleAndStaysOpen()
    {
        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("5", "0", "0"));
        TForm2 note(article);
        showNote(note);
        auto *lbl1 = control<LinkLabel>(note, "lbl1");
        QCOMPARE(lbl1->text(), article.articleTitle);

        note.btn3Click();
        QCOMPARE(opened, QList<QUrl> { QUrl(article.articleLink) });
        QVERIFY(lbl1->isVisited());
        QVERIFY(note.isVisible());
    }

    // Any failure of the settings: one error box with the reader's message,
    // then a note with what the steps before the settings did (placed, stay
    // on top) and nothing after (no title, link, countdown, id or account).
    void failedLoad_data()
    {
        QTest::addColumn<QByteArray>("config"); // null: no config.xml at all

        // clang-format off
        QTest::newRow("config.xml missing") << QByteArray();
        QTest::newRow("not well-formed") << QByteArray("<config close_interval=\"5\"><filter></config>");
        QTest::newRow("close_interval absent") << noteConfig(QString(), "-1", "-1");
        QTest::newRow("close_interval not a number") << noteConfig("abc", "-1", "-1");
        QTest::newRow("close_interval empty") << noteConfig("", "-1", "-1");
        // clang-format on
    }

    // The expected box text is the reader's own message for the same config with withFullStop
    // applied, so a change to the reader's wording does not break this test.
    void failedLoad()
    {
        QFETCH(QByteArray, config);

        TempWorkDir dir;
        if (!config.isNull())
            dir.writeFile("config.xml", config);
        // Written for every row, so only the failure of the settings differs from row to row.
        dir.writeFile("top.txt", "");
        const QString readerMessage = failureMessageOf([] { readNoteSettings("config.xml"); });
        QVERIFY(!readerMessage.isEmpty());

        TForm2 note(article);
        // The box is raised while the note is built, before it is shown.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().kind, BoxKind::Error);
        QCOMPARE(boxes.first().caption, programTitle());
        QCOMPARE(boxes.first().text, withFullStop(readerMessage));

        showNote(note);
        QVERIFY(note.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(note.windowTitle(), QString());
        auto *lbl1 = control<LinkLabel>(note, "lbl1");
        QCOMPARE(lbl1->text(), QString());
        QCOMPARE(lbl1->url(), QString());
        QVERIFY(!control<QTimer>(note, "tmr1")->isActive());
        QVERIFY(opened.isEmpty());

        // id and account stayed empty.
        note.btn2Click();
        // An empty id and account in the feedback address show that neither was set after the
        // settings failed.
        QCOMPARE(opened, QList<QUrl> { QUrl("http://feedback.test:8080/corvane/feedback.php?id=&account=") });
    }

    void block_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("excludeFolder");
        // Rows with an empty markerFile expect the block to fail: no exclude folder, or an id with
        // a path separator.
        QTest::addColumn<QString>("markerFile"); // empty: the block must fail

        // clang-format off
        QTest::newRow("writes exclude/57.txt and closes") << "57" << true << "exclude/57.txt";
        QTest::newRow("no id: exclude/.txt with no content") << "" << true << "exclude/.txt";
        QTest::newRow("no exclude folder: error box, stays open") << "57" << false << "";
        QTest::newRow("id with a slash: error box, nothing outside") << "../57" << true << "";
        QTest::newRow("id with a backslash: error box, nothing outside") << "..\\57" << true << "";
        // clang-format on
    }

    void block()
    {
        QFETCH(QString, id);
        QFETCH(bool, excludeFolder);
        QFETCH(QString, markerFile);

        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("5", "0", "0"));
        if (excludeFolder)
            dir.makeFolder("exclude");
        NoteArguments arguments = article;
        arguments.id = id;
        TForm2 note(arguments);
        showNote(note);

        // btn1 is Block, per the tab order Visit, Block, Feedback.
        note.btn1Click();

        QStringList expectedFiles { "config.xml" };
        if (markerFile.isEmpty()) {
            // The expected text is what WriteStateText throws when asked to write the same marker,
            // so the test does not fix the wording.
            const QString writeMessage = failureMessageOf([&id] { WriteStateText(blockMarkerPath(id), id); });
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes.first().kind, BoxKind::Error);
            QCOMPARE(boxes.first().text, withFullStop(writeMessage));
            QVERIFY(note.isVisible());
        } else {
            QVERIFY(boxes.isEmpty());
            QVERIFY(!note.isVisible());
            // The marker holds the id as UTF-8; with an empty id the file exists and is empty.
            QCOMPARE(dir.readFile(markerFile), id.toUtf8());
            expectedFiles.append(markerFile);
        }
        expectedFiles.sort();
        // The whole tree must be config.xml plus at most the marker, so a write outside exclude or
        // a stray file fails here.
        QCOMPARE(filesBelow(dir.path()), expectedFiles);
    }

    // The first block fails for want of the folder and leaves the note open; once the folder
    // exists the same note blocks, closes and adds no box, so boxes stays at one.
    void blockAgainOnceTheFolderExists()
    {
        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("5", "0", "0"));
        TForm2 note(article);
        showNote(note);

        note.btn1Click();
        QCOMPARE(boxes.size(), 1);
        QVERIFY(note.isVisible());

        dir.makeFolder("exclude");
        note.btn1Click();
        QCOMPARE(boxes.size(), 1);
        QVERIFY(!note.isVisible());
        QCOMPARE(dir.readFile("exclude/57.txt"), QByteArray("57"));
    }

    // The values go into the address as they came: an ampersand or a blank is
    // not encoded and a number sign starts the fragment, as it would in the
    // address typed by hand.
    void feedbackAddress_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("address"); // as composed
        QTest::addColumn<QByteArray>("sent"); // as the browser receives it

        // clang-format off
        QTest::newRow("plain values") << "57" << "abc"
                                      << "http://feedback.test:8080/corvane/feedback.php?id=57&account=abc"
                                      << QByteArray("http://feedback.test:8080/corvane/feedback.php?id=57&account=abc");
        QTest::newRow("ampersand, number sign and blanks unchanged")
            << "5 7&x" << "a#b c"
            << "http://feedback.test:8080/corvane/feedback.php?id=5 7&x&account=a#b c"
            << QByteArray("http://feedback.test:8080/corvane/feedback.php?id=5%207&x&account=a#b%20c");
        QTest::newRow("empty values") << "" << ""
                                      << "http://feedback.test:8080/corvane/feedback.php?id=&account="
                                      << QByteArray("http://feedback.test:8080/corvane/feedback.php?id=&account=");
        // clang-format on
    }

    // address is the composed text compared fully decoded; sent is the encoded form, where blanks
    // become %20 but & and # stay, so "&x" is an extra query item and "#b c" the fragment.
    void feedbackAddress()
    {
        QFETCH(QString, id);
        QFETCH(QString, account);
        QFETCH(QString, address);
        QFETCH(QByteArray, sent);

        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("5", "0", "0"));
        NoteArguments arguments = article;
        arguments.id = id;
        arguments.account = account;
        TForm2 note(arguments);
        showNote(note);

        note.btn2Click();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().toString(QUrl::FullyDecoded), address);
        QCOMPARE(opened.first().toEncoded(), sent);
        QVERIFY(note.isVisible());
        // The feedback link lbl2 remains hidden after the feedback button is pressed.
        QVERIFY(!control<LinkLabel>(note, "lbl2")->isVisible());
    }

    // The skin is a style sheet; anything that cannot be read leaves the
    // standard look and shows nothing.
    void skin_data()
    {
        QTest::addColumn<QString>("skinKind");
        QTest::addColumn<QString>("styleSheet");

        const QString sheet = QStringLiteral("QGroupBox { color: #336699; } /* 皮肤 */");
        // clang-format off
        QTest::newRow("skin.skn applied as written") << "file" << sheet;
        QTest::newRow("no skin.skn: standard look") << "none" << "";
        QTest::newRow("skin.skn is a folder: standard look") << "folder" << "";
        // clang-format on
    }

    void skin()
    {
        QFETCH(QString, skinKind);
        QFETCH(QString, styleSheet);

        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("5", "0", "0"));
        // file writes the sheet as UTF-8, folder makes skin.skn a directory, and none leaves it
        // out.
        if (skinKind == "file")
            dir.writeFile("skin.skn", styleSheet.toUtf8());
        else if (skinKind == "folder")
            dir.makeFolder("skin.skn");
        TForm2 note(article);
        showNote(note);

        // The note's style sheet is the file's text exactly, or empty when it cannot be read.
        QCOMPARE(note.styleSheet(), styleSheet);
        QVERIFY(boxes.isEmpty());
    }

    // Tab goes Visit, Block, Feedback; the groups and labels take no focus.
    void tabOrder()
    {
        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("5", "0", "0"));
        TForm2 note(article);
        showNote(note);
        note.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&note));

        QStringList visited;
        for (int press = 0; press < 4; ++press) {
            QWidget *focused = QApplication::focusWidget();
            visited.append(focused ? focused->objectName() : QString());
            QTest::keyClick(focused ? focused : &note, Qt::Key_Tab);
        }
        QCOMPARE(visited, (QStringList { "btn3", "btn1", "btn2", "btn3" }));
    }

    void keysPressTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");

        // Three keys on each of the three buttons give nine rows.
        for (const char *button : { "btn3", "btn1", "btn2" }) {
            QTest::addRow("Return on %s", button) << button << int(Qt::Key_Return);
            QTest::addRow("Enter on %s", button) << button << int(Qt::Key_Enter);
            QTest::addRow("Space on %s", button) << button << int(Qt::Key_Space);
        }
    }

    void keysPressTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);

        TempWorkDir dir;
        // The exclude folder lets a Block press succeed instead of raising a box.
        dir.makeFolder("exclude");
        dir.writeFile("config.xml", noteConfig("5", "0", "0"));
        TForm2 note(article);
        showNote(note);
        note.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&note));
        QMap<QString, int> clicks;
        for (const char *name : { "btn3", "btn1", "btn2" }) {
            auto *each = control<QPushButton>(note, name);
            connect(each, &QPushButton::clicked, this, [&clicks, name] { ++clicks[QLatin1String(name)]; });
        }
        auto *pressed = control<QPushButton>(note, qPrintable(button));
        pressed->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(pressed->hasFocus());

        QTest::keyClick(pressed, Qt::Key(key));

        // The map must hold one click on the pressed button and none on the other two.
        QTRY_COMPARE(clicks, (QMap<QString, int> { { button, 1 } }));
    }

    // Escape closes the note from whichever button has the keyboard, and
    // presses none of them.
    void escapeClosesTheNote_data()
    {
        QTest::addColumn<QString>("focused");

        for (const char *button : { "btn3", "btn1", "btn2" })
            QTest::addRow("Escape on %s", button) << button;
    }

    void escapeClosesTheNote()
    {
        QFETCH(QString, focused);

        TempWorkDir dir;
        dir.makeFolder("exclude");
        // autoClose "-1" keeps a countdown running while Escape is pressed, and the exclude folder
        // means a Block press would have left exclude/57.txt behind.
        dir.writeFile("config.xml", noteConfig("5", "-1", "0"));
        TForm2 note(article);
        showNote(note);
        note.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&note));
        auto *button = control<QPushButton>(note, qPrintable(focused));
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        int clicks = 0;
        for (const char *name : { "btn3", "btn1", "btn2" })
            connect(control<QPushButton>(note, name), &QPushButton::clicked, this, [&clicks] { ++clicks; });

        QTest::keyClick(button, Qt::Key_Escape);

        QVERIFY(!note.isVisible());
        QCOMPARE(clicks, 0);
        QVERIFY(opened.isEmpty());
        // No marker file, no opened address and no click show that Escape pressed no button.
        QVERIFY(!QFile::exists(dir.path() + "/exclude/" + article.id + ".txt"));
    }

    void screenReadersSeeEachControl_data()
    {
        QTest::addColumn<QString>("controlName");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");

        // lbl1 is the article link, btn3, btn1 and btn2 the three buttons, and rzgrpbx1 and
        // rzgrpbx2 the two groups.
        QTest::newRow("article: a link named by its title")
            << "lbl1" << QAccessible::Link << article.articleTitle;
        QTest::newRow("visit button") << "btn3" << QAccessible::Button << NoteText::visitButtonText;
        QTest::newRow("block button") << "btn1" << QAccessible::Button << NoteText::blockButtonText;
        QTest::newRow("feedback button") << "btn2" << QAccessible::Button << NoteText::feedbackButtonText;
        QTest::newRow("link group") << "rzgrpbx1" << QAccessible::Grouping << NoteText::urlGroupTitle;
        QTest::newRow("button group") << "rzgrpbx2" << QAccessible::Grouping << NoteText::controlGroupTitle;
    }

    void screenReadersSeeEachControl()
    {
        QFETCH(QString, controlName);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, name);

        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("5", "0", "0"));
        TForm2 note(article);
        showNote(note);
        QAccessibleInterface *seen
            = QAccessible::queryAccessibleInterface(control<QWidget>(note, qPrintable(controlName)));
        QVERIFY(seen);

        QCOMPARE(seen->role(), role);
        QCOMPARE(seen->text(QAccessible::Name), name);
    }

    // The note is a notification to screen readers, named after the blog and
    // described by the article; nothing in it that they would read out is
    // left without a name or a role, the hidden feedback link included.
    void screenReadersMeetANotification()
    {
        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("5", "0", "0"));
        TForm2 note(article);
        showNote(note);
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&note);
        QVERIFY(window);
        QCOMPARE(window->role(), QAccessible::Notification);
        QCOMPARE(window->text(QAccessible::Name), article.blogName);
        QCOMPARE(window->text(QAccessible::Description), article.articleTitle);

        // Walks the accessibility tree breadth-first from the window; every node must have a role
        // other than NoRole or Client.
        QList<QAccessibleInterface *> pending { window };
        while (!pending.isEmpty()) {
            QAccessibleInterface *each = pending.takeFirst();
            const QString what = each->object() ? each->object()->objectName() : QStringLiteral("?");
            QVERIFY2(
                each->role() != QAccessible::NoRole && each->role() != QAccessible::Client, qPrintable(what));
            // A visible node, or a link even when hidden such as lbl2, is what a screen reader
            // reads out and so must have a name.
            const bool readOut = !each->state().invisible || each->role() == QAccessible::Link;
            QVERIFY2(!readOut || !each->text(QAccessible::Name).isEmpty(), qPrintable(what));
            for (int i = 0; i < each->childCount(); ++i)
                pending.append(each->child(i));
        }
    }

    // A screen reader presses the link as a click does, and hears it visited.
    void screenReadersOpenTheArticle()
    {
        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("5", "0", "0"));
        TForm2 note(article);
        showNote(note);
        QAccessibleInterface *link = QAccessible::queryAccessibleInterface(control<QWidget>(note, "lbl1"));
        QVERIFY(link && link->actionInterface());
        QCOMPARE(link->text(QAccessible::Value), article.articleLink);
        QVERIFY(!link->state().traversed);

        // Presses the link through its accessibility action rather than a mouse click; the opened
        // address and the traversed state must follow as for a click.
        link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());

        QCOMPARE(opened, QList<QUrl> { QUrl(article.articleLink) });
        QVERIFY(link->state().traversed);
    }

    // The outer lower-right corner, frame included, lies on the work area's
    // width and height once the note is on screen.
    void shownInTheWorkAreaCorner()
    {
        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("5", "0", "0"));
        TForm2 note(article);
        showNote(note);

        // 327 by 100 is the note's client size, before the window frame is added.
        QCOMPARE(note.size(), QSize(327, 100));
        const QRect workArea = platform::primaryWorkArea();
        // QRect::bottomRight is the last pixel inside, so one is added to each coordinate; on a
        // 1024 by 768 work area the frame's bottomRight is 1023,767.
        QTRY_COMPARE(
            note.frameGeometry().bottomRight() + QPoint(1, 1), QPoint(workArea.width(), workArea.height()));
    }
};

QTEST_MAIN(TestNoteWindow)
#include "tst_notewindow.moc"
