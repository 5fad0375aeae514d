// The interval boxes: changed only by stepping, limited to 1 … 10000 on every
// step and loss of focus, and otherwise keeping the raw text put into them.

#include "main/ui/spinedit.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

namespace {

// Each way a user can step the box: the arrow and page keys, the wheel with and without Ctrl, and
// the two arrow buttons. The stepping rows pair each one with a start text and the text expected
// after it.
enum class Step {
    Up,
    Down,
    PageUp,
    PageDown,
    WheelUp,
    WheelDown,
    CtrlWheelUp,
    CtrlWheelDown,
    ButtonUp,
    ButtonDown
};

// Builds a vertical wheel event at the centre of the widget, with no pixel delta and an angle
// delta of (0, angle), and sends it straight to the widget. No real pointer or active window is
// needed. 120 is one standard notch, so 60 is half of one.
void sendWheel(QWidget *widget, int angle, Qt::KeyboardModifiers modifiers)
{
    const QPointF centre = QRectF(widget->rect()).center();
    QWheelEvent event(centre, widget->mapToGlobal(centre), QPoint(), QPoint(0, angle), Qt::NoButton,
        modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Finds the box's up or down child button by its arrow type. Returns nullptr if no child has that
// arrow.
QToolButton *arrowButton(SpinEdit &box, Qt::ArrowType arrow)
{
    for (QToolButton *button : box.findChildren<QToolButton *>())
        if (button->arrowType() == arrow)
            return button;
    return nullptr;
}

// Gives one Step as user input. Keys go to the box itself, wheel steps go through sendWheel with a
// notch of ±120, and button steps are clicks on the child that arrowButton finds.
void perform(SpinEdit &box, Step step)
{
    switch (step) {
    case Step::Up:
        QTest::keyClick(&box, Qt::Key_Up);
        break;
    case Step::Down:
        QTest::keyClick(&box, Qt::Key_Down);
        break;
    case Step::PageUp:
        QTest::keyClick(&box, Qt::Key_PageUp);
        break;
    case Step::PageDown:
        QTest::keyClick(&box, Qt::Key_PageDown);
        break;
    case Step::WheelUp:
        sendWheel(&box, 120, Qt::NoModifier);
        break;
    case Step::WheelDown:
        sendWheel(&box, -120, Qt::NoModifier);
        break;
    case Step::CtrlWheelUp:
        sendWheel(&box, 120, Qt::ControlModifier);
        break;
    case Step::CtrlWheelDown:
        sendWheel(&box, -120, Qt::ControlModifier);
        break;
    case Step::ButtonUp:
        QTest::mouseClick(arrowButton(box, Qt::UpArrow), Qt::LeftButton);
        break;
    case Step::ButtonDown:
        QTest::mouseClick(arrowButton(box, Qt::DownArrow), Qt::LeftButton);
        break;
    }
}

// A window with the box and a second control to take the focus from it.
struct FocusPair {
    // Declared before box and other so that it is built before the two children that take it as
    // their parent. It also deletes them when it goes.
    QWidget window;
    SpinEdit *box = new SpinEdit(&window);
    // A tool button so that focus has a second place to go. Its policy is raised to StrongFocus in
    // the constructor.
    QWidget *other = new QToolButton(&window);

    FocusPair()
    {
        // The same limits as the interval boxes, 1 … 10000, which the settling rows rely on.
        box->setRange(1, 10000);
        // StrongFocus lets both a Tab and a mouse click hand the focus to this control, as the tab
        // and click rows need.
        other->setFocusPolicy(Qt::StrongFocus);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(box);
        layout->addWidget(other);
    }

    // Shows the window and gives the box the focus; true once it has it.
    bool showWithFocusOnTheBox()
    {
        window.show();
        // Focus is only real once the window is active. Until then, setFocus would leave hasFocus
        // false.
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        box->setFocus();
        // Polls until the box reports the focus. Gives false if that does not happen before
        // qWaitFor's timeout.
        return QTest::qWaitFor([this] { return box->hasFocus(); });
    }
};

} // namespace

// Lets Step be a QTest data column, so that addColumn<Step> and QFETCH(Step, …) work.
Q_DECLARE_METATYPE(Step)

class TestSpinEdit : public QObject {
    Q_OBJECT

    // Made before any other box of this process, while a screen reader
    // listens: a box that announces itself while it is being built must not
    // be taken for the plain text field it is built from.
    std::unique_ptr<QWidget> m_readWindow;
    // Keyed by each box's accessible name, so a data row can pick a box and the test can compare
    // the name a screen reader hears.
    QMap<QString, SpinEdit *> m_readBoxes;

private Q_SLOTS:
    void initTestCase();
    void screenReadersMeetASpinBox_data();
    void screenReadersMeetASpinBox();
    void stepping_data();
    void stepping();
    void wheelFractionsAddUp();
    void focusLossSettlesText_data();
    void focusLossSettlesText();
    void focusLeavingTheWindowKeepsText_data();
    void focusLeavingTheWindowKeepsText();
    void rawTextStaysUntilStepped();
    void editingIsRefused_data();
    void editingIsRefused();
    void contextMenuOffersNoEditing();
};

void TestSpinEdit::initTestCase()
{
    // Switched on before any SpinEdit exists, so anything a box announces while it is constructed
    // is already seen by the accessibility layer.
    QAccessible::setActive(true);
    m_readWindow = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_readWindow.get());
    // Two boxes, so that both the first SpinEdit ever built in the process and a later one are
    // checked.
    for (const QString name : { "first made", "second made" }) {
        auto *box = new SpinEdit(m_readWindow.get());
        box->setRange(1, 10000);
        box->setAccessibleName(name);
        layout->addWidget(box);
        m_readBoxes.insert(name, box);
    }
    // The window stays shown for the whole run, and every screen-reader row reuses these same two
    // boxes.
    m_readWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_readWindow.get()));
}

void TestSpinEdit::screenReadersMeetASpinBox_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("text");

    QTest::newRow("first box made, enabled") << "first made" << true << "7";
    QTest::newRow("first box made, disabled") << "first made" << false << "7";
    QTest::newRow("second box made, enabled") << "second made" << true << "12";
    QTest::newRow("second box made, disabled") << "second made" << false << "12";
    // 0 lies below the range, yet the value read out is the raw text "0", not the minimum 1.
    QTest::newRow("disabled with a loaded 0") << "first made" << false << "0";
}

void TestSpinEdit::screenReadersMeetASpinBox()
{
    QFETCH(QString, box);
    QFETCH(bool, enabled);
    QFETCH(QString, text);

    // Enabled state and text are set per row on the shared box before the interface is queried, so
    // each row sees its own state.
    SpinEdit *edit = m_readBoxes.value(box);
    edit->setEnabled(enabled);
    edit->setText(text);
    QAccessibleInterface *seen = QAccessible::queryAccessibleInterface(edit);
    QVERIFY(seen);

    QCOMPARE(seen->role(), QAccessible::SpinBox);
    QCOMPARE(seen->text(QAccessible::Name), box);
    QCOMPARE(seen->text(QAccessible::Value), text);
    QVERIFY(seen->valueInterface());
    // The numeric value is the text's toInt. For the row with "0", that is 0.
    QCOMPARE(seen->valueInterface()->currentValue().toInt(), text.toInt());
    QCOMPARE(bool(seen->state().disabled), !enabled);
}

void TestSpinEdit::stepping_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<Step>("step");
    QTest::addColumn<QString>("expected");

    QTest::newRow("up key adds one") << "5" << Step::Up << "6";
    QTest::newRow("down key takes one") << "5" << Step::Down << "4";
    QTest::newRow("page up adds ten") << "5" << Step::PageUp << "15";
    // 5 − 10 = −5, which is limited to the minimum 1.
    QTest::newRow("page down stops at the minimum") << "5" << Step::PageDown << "1";
    QTest::newRow("down at the minimum stays") << "1" << Step::Down << "1";
    QTest::newRow("up at the maximum stays") << "10000" << Step::Up << "10000";
    // 9995 + 10 = 10005, which is limited to 10000.
    QTest::newRow("page up stops at the maximum") << "9995" << Step::PageUp << "10000";
    QTest::newRow("wheel adds one") << "5" << Step::WheelUp << "6";
    QTest::newRow("wheel takes one") << "5" << Step::WheelDown << "4";
    QTest::newRow("ctrl wheel adds ten") << "5" << Step::CtrlWheelUp << "15";
    QTest::newRow("ctrl wheel takes ten") << "25" << Step::CtrlWheelDown << "15";
    QTest::newRow("up arrow button adds one") << "5" << Step::ButtonUp << "6";
    QTest::newRow("down arrow button takes one") << "5" << Step::ButtonDown << "4";
    // A loaded 0 is below the range. Up gives 0 + 1 = 1, and down gives −1, limited back to 1.
    QTest::newRow("loaded 0 stepped up gives 1") << "0" << Step::Up << "1";
    QTest::newRow("loaded 0 stepped down gives 1") << "0" << Step::Down << "1";
    // Text that is no number is taken as 1, so one step up gives 2.
    QTest::newRow("text that is no number counts as 1") << "abc" << Step::Up << "2";
    // Empty text is also taken as 1, so a page up gives 1 + 10 = 11.
    QTest::newRow("empty text counts as 1") << "" << Step::PageUp << "11";
    // 20000 − 1 = 19999, still above the range, so the result is 10000.
    QTest::newRow("loaded value above the range is limited") << "20000" << Step::Down << "10000";
    // Adding ten to 2147483647 would pass the largest int. The expected 10000 shows the result is
    // limited rather than wrapping to a negative number.
    QTest::newRow("largest whole number does not overflow") << "2147483647" << Step::PageUp << "10000";
}

void TestSpinEdit::stepping()
{
    QFETCH(QString, start);
    QFETCH(Step, step);
    QFETCH(QString, expected);

    SpinEdit box;
    box.setRange(1, 10000);
    box.resize(65, 21);
    // Shown and exposed so that key clicks and clicks on the arrow buttons reach a visible widget.
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setText(start);

    perform(box, step);

    QCOMPARE(box.text(), expected);
}

// Two half notches of 60. The first leaves 5, and the second completes 120 and steps once to 6.
// The box is never shown, because sendWheel delivers the event directly.
void TestSpinEdit::wheelFractionsAddUp()
{
    SpinEdit box;
    box.setRange(1, 10000);
    box.setText("5");
    sendWheel(&box, 60, Qt::NoModifier);
    QCOMPARE(box.text(), QString("5"));
    sendWheel(&box, 60, Qt::NoModifier);
    QCOMPARE(box.text(), QString("6"));
}

void TestSpinEdit::focusLossSettlesText_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("expected");

    // Every row settles to the nearest limit or to the plain number. For example, "007" becomes 7,
    // and "-3" and "abc" become 1.
    QTest::newRow("0 becomes the minimum") << "0"
                                           << "1";
    QTest::newRow("negative becomes the minimum") << "-3"
                                                  << "1";
    QTest::newRow("no number becomes the minimum") << "abc"
                                                   << "1";
    QTest::newRow("empty becomes 1") << ""
                                     << "1";
    QTest::newRow("above the range becomes the maximum") << "20000"
                                                         << "10000";
    QTest::newRow("leading zeros are dropped") << "007"
                                               << "7";
    QTest::newRow("number in range stays") << "42"
                                           << "42";
}

void TestSpinEdit::focusLossSettlesText()
{
    QFETCH(QString, start);
    QFETCH(QString, expected);

    FocusPair pair;
    QVERIFY(pair.showWithFocusOnTheBox());
    // Set while the box has the focus, and compared at once to show that setText itself does not
    // settle the text.
    pair.box->setText(start);
    QCOMPARE(pair.box->text(), start);

    pair.other->setFocus(Qt::TabFocusReason);

    // Waits until the focus has really moved, since settling happens on that loss of focus.
    QTRY_VERIFY(pair.other->hasFocus());
    QCOMPARE(pair.box->text(), expected);
}

void TestSpinEdit::focusLeavingTheWindowKeepsText_data()
{
    QTest::addColumn<QString>("away");
    QTest::addColumn<QString>("expected");

    // Losing focus to another window or to a popup leaves the raw "0". Tab or a click on the
    // sibling control inside the window settles it to 1.
    QTest::newRow("another window becomes active: text stays") << "window"
                                                               << "0";
    QTest::newRow("a menu pops up: text stays") << "menu"
                                                << "0";
    QTest::newRow("tab to the next control: settled") << "tab"
                                                      << "1";
    QTest::newRow("click on another control: settled") << "click"
                                                       << "1";
}

void TestSpinEdit::focusLeavingTheWindowKeepsText()
{
    QFETCH(QString, away);
    QFETCH(QString, expected);

    FocusPair pair;
    QVERIFY(pair.showWithFocusOnTheBox());
    pair.box->setText("0");

    // Both are made in every row so that they outlive the final check, even though each row uses
    // at most one of them.
    QWidget otherWindow;
    QMenu menu;
    menu.addAction("item");
    if (away == "window") {
        otherWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&otherWindow));
        otherWindow.activateWindow();
        QTRY_VERIFY(otherWindow.isActiveWindow());
        // The box has lost the focus here, and its text must still be "0".
        QVERIFY(!pair.box->hasFocus());
    } else if (away == "menu") {
        menu.popup(pair.box->mapToGlobal(QPoint(0, 0)));
        QTRY_VERIFY(menu.isVisible());
    } else if (away == "tab") {
        QTest::keyClick(pair.box, Qt::Key_Tab);
        QTRY_VERIFY(pair.other->hasFocus());
    } else if (away == "click") {
        QTest::mouseClick(pair.other, Qt::LeftButton);
        QTRY_VERIFY(pair.other->hasFocus());
    }

    QCOMPARE(pair.box->text(), expected);
}

void TestSpinEdit::rawTextStaysUntilStepped()
{
    FocusPair pair;
    // Set before the window is shown, so gaining the focus comes after the text is there.
    pair.box->setText("0");
    QVERIFY(pair.showWithFocusOnTheBox());
    // Gaining the focus, moving the caret and selecting change nothing.
    QTest::keyClick(pair.box, Qt::Key_End);
    QTest::keyClick(pair.box, Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(pair.box->text(), QString("0"));
    // value() reports the limited number 1, while text() keeps the raw "0" until a step.
    QCOMPARE(pair.box->value(), 1);
}

void TestSpinEdit::editingIsRefused_data()
{
    QTest::addColumn<QString>("action");

    QTest::newRow("typed digits") << "type";
    QTest::newRow("backspace") << "backspace";
    QTest::newRow("delete key") << "delete";
    QTest::newRow("paste") << "paste";
    QTest::newRow("shift insert") << "shift-insert";
    QTest::newRow("cut") << "cut";
    QTest::newRow("input method") << "input-method";
}

void TestSpinEdit::editingIsRefused()
{
    QFETCH(QString, action);

    // The clipboard holds "99", so a working paste would visibly change the text.
    QApplication::clipboard()->setText("99");
    SpinEdit box;
    box.setRange(1, 10000);
    box.show();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    box.setText("42");
    // With everything selected, a typed digit, Delete or a commit string would replace the whole
    // "42" if editing were allowed.
    box.selectAll();

    if (action == "type") {
        QTest::keyClicks(&box, "7");
        // Moves the caret to the end without selecting, so the next typed digits would be
        // appended.
        box.end(false);
        QTest::keyClicks(&box, "123");
    } else if (action == "backspace") {
        box.end(false);
        QTest::keyClick(&box, Qt::Key_Backspace);
    } else if (action == "delete") {
        QTest::keyClick(&box, Qt::Key_Delete);
    } else if (action == "paste") {
        QTest::keySequence(&box, QKeySequence::Paste);
    } else if (action == "shift-insert") {
        QTest::keyClick(&box, Qt::Key_Insert, Qt::ShiftModifier);
    } else if (action == "cut") {
        QTest::keySequence(&box, QKeySequence::Cut);
    } else if (action == "input-method") {
        // A committed input-method string of "8" arrives while the text is selected.
        QInputMethodEvent event;
        event.setCommitString("8");
        QApplication::sendEvent(&box, &event);
    }

    QCOMPARE(box.text(), QString("42"));
    // Drops are refused as well, so drag and drop cannot put text in either.
    QVERIFY(!box.acceptDrops());
}

void TestSpinEdit::contextMenuOffersNoEditing()
{
    QApplication::clipboard()->setText("99");
    SpinEdit box;
    box.setText("42");
    box.selectAll();
    // createStandardContextMenu gives the caller a menu to delete, so the unique_ptr owns it.
    std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QStringList offered;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            offered << action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    QCOMPARE(offered, (QStringList { "Copy", "Select All" }));
}

QTEST_MAIN(TestSpinEdit)
#include "tst_spinedit.moc"
