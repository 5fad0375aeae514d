#include "main/ui/spinedit.h"

#include "common/base/textrules.h"
#include "main/ui/formtexts.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr int arrowButtonWidth = 15;
constexpr int wheelNotch = 120; // eighths of a degree

// What screen readers see of the box: a line edit would be read as a text
// field that refuses typing; it is a spin box.
class AccessibleSpinEdit : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleSpinEdit(SpinEdit *box) : QAccessibleWidget(box, QAccessible::SpinBox) { }

    SpinEdit *box() const { return static_cast<SpinEdit *>(widget()); }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return box()->text();
        return QAccessibleWidget::text(kind);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The number shown, even outside the range (a loaded "0"), as a step
    // would start from it; a text that is no number reads as the minimum.
    QVariant currentValue() const override
    {
        const std::optional<qint32> number = parseWholeNumber(box()->text());
        return number ? *number : box()->minimum();
    }
    void setCurrentValue(const QVariant &value) override
    {
        box()->setText(QString::number(std::clamp(value.toInt(), box()->minimum(), box()->maximum())));
    }
    QVariant maximumValue() const override { return box()->maximum(); }
    QVariant minimumValue() const override { return box()->minimum(); }
    QVariant minimumStepSize() const override { return SpinEdit::smallStep; }

    QStringList actionNames() const override
    {
        return QStringList { increaseAction(), decreaseAction() } + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == increaseAction())
            box()->stepBy(SpinEdit::smallStep);
        else if (action == decreaseAction())
            box()->stepBy(-SpinEdit::smallStep);
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface *accessibleSpinEdit(const QString &className, QObject *object)
{
    if (className == QLatin1String("SpinEdit"))
        if (auto *box = qobject_cast<SpinEdit *>(object))
            return new AccessibleSpinEdit(box);
    return nullptr;
}

// Passes the parent through once screen readers know the box. It runs before
// the line edit underneath is built: with a screen reader listening, the
// building already announces the box (its arrow buttons are its children),
// and Qt keeps the first description it made of an object for the object's
// life. Made any later, the first box of the program would stay a text field.
QWidget *afterAccessibleSpinEditsKnown(QWidget *parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleSpinEdit);
        return true;
    }();
    Q_UNUSED(installed);
    return parent;
}

} // namespace

SpinEdit::SpinEdit(QWidget *parent)
    : QLineEdit(afterAccessibleSpinEditsKnown(parent)), m_up(makeArrowButton(Qt::UpArrow, smallStep)),
      m_down(makeArrowButton(Qt::DownArrow, -smallStep))
{
    // Read-only refuses every way of editing the text in one place: typing,
    // input methods, paste, cut, Delete, Backspace, undo and drops.
    setReadOnly(true);
    setAcceptDrops(false);
    setText(QString::number(m_minimum));
    setTextMargins(0, 0, arrowButtonWidth, 0);
    m_up->setAccessibleName(FormText::stepUpButton);
    m_down->setAccessibleName(FormText::stepDownButton);
}

QToolButton *SpinEdit::makeArrowButton(Qt::ArrowType arrow, int steps)
{
    auto *button = new QToolButton(this);
    button->setArrowType(arrow);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    button->setAutoRepeat(true);
    connect(button, &QToolButton::clicked, this, [this, steps] { stepBy(steps); });
    return button;
}

void SpinEdit::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = std::max(minimum, maximum);
}

int SpinEdit::value() const
{
    const std::optional<qint32> number = parseWholeNumber(text());
    return std::clamp<qint64>(number ? *number : m_minimum, m_minimum, m_maximum);
}

void SpinEdit::stepBy(int steps)
{
    // The step starts from the number the text holds, even outside the range
    // ("0" stepped up gives 1); only the result is limited.
    const std::optional<qint32> number = parseWholeNumber(text());
    const qint64 start = number ? *number : m_minimum;
    setText(QString::number(std::clamp<qint64>(start + steps, m_minimum, m_maximum)));
}

void SpinEdit::settleText()
{
    setText(QString::number(value()));
}

void SpinEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        stepBy(smallStep);
        break;
    case Qt::Key_Down:
        stepBy(-smallStep);
        break;
    case Qt::Key_PageUp:
        stepBy(largeStep);
        break;
    case Qt::Key_PageDown:
        stepBy(-largeStep);
        break;
    default:
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
}

void SpinEdit::wheelEvent(QWheelEvent *event)
{
    // Touchpads send fractions of a notch; they add up to whole steps.
    m_wheelAngle += event->angleDelta().y();
    const int notches = m_wheelAngle / wheelNotch;
    m_wheelAngle %= wheelNotch;
    if (notches != 0)
        stepBy(notches * (event->modifiers() & Qt::ControlModifier ? largeStep : smallStep));
    event->accept();
}

void SpinEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Only the focus moving on within the window settles the text. When the
    // whole window loses it (Alt+Tab, another program) or a menu opens, the
    // user has not left the box, and a loaded "0" must not become "1" behind
    // their back.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        settleText();
}

void SpinEdit::inputMethodEvent(QInputMethodEvent *event)
{
    // A read-only line edit still takes a committed input-method text.
    event->ignore();
}

void SpinEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeArrowButtons();
}

void SpinEdit::placeArrowButtons()
{
    // Inside the frame, stacked at the right edge, each half the height.
    constexpr int frame = 1;
    const int inner = height() - 2 * frame;
    const int upperHeight = inner / 2;
    const int x = width() - frame - arrowButtonWidth;
    m_up->setGeometry(x, frame, arrowButtonWidth, upperHeight);
    m_down->setGeometry(x, frame + upperHeight, arrowButtonWidth, inner - upperHeight);
}
