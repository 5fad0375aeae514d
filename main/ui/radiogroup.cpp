#include "main/ui/radiogroup.h"

#include <QButtonGroup>
#include <QRadioButton>

namespace {

constexpr int sideMargin = 8;

} // namespace

RadioGroup::RadioGroup(const QString &title, const QStringList &items, int columns, QWidget *parent)
    : FlatGroupBox(title, parent), m_buttons(new QButtonGroup(this)), m_columns(std::max(columns, 1))
{
    for (int i = 0; i < items.size(); ++i)
        m_buttons->addButton(new QRadioButton(items.at(i), this), i);
    // Moving the selection unticks one button and ticks another; the tick is
    // the change. Clearing is reported by setItemIndex(-1).
    connect(m_buttons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            Q_EMIT itemIndexChanged(id);
    });
}

int RadioGroup::count() const
{
    return m_buttons->buttons().size();
}

QRadioButton *RadioGroup::item(int index) const
{
    return qobject_cast<QRadioButton *>(m_buttons->button(index));
}

int RadioGroup::itemIndex() const
{
    return m_buttons->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    if (QAbstractButton *button = m_buttons->button(index)) {
        button->setChecked(true);
        return;
    }
    if (itemIndex() == -1)
        return;
    // An exclusive group keeps one button ticked; it has to let go for a moment.
    m_buttons->setExclusive(false);
    for (QAbstractButton *button : m_buttons->buttons())
        button->setChecked(false);
    m_buttons->setExclusive(true);
    Q_EMIT itemIndexChanged(-1);
}

void RadioGroup::resizeEvent(QResizeEvent *event)
{
    FlatGroupBox::resizeEvent(event);
    // Equal columns across the box, the rows sharing the height below the
    // caption line; each button centred in its cell's height.
    const int count = this->count();
    if (count == 0)
        return;
    const int rows = (count + m_columns - 1) / m_columns;
    const int top = fontMetrics().height() / 2 + 1;
    const int cellWidth = (width() - 2 * sideMargin) / m_columns;
    const int cellHeight = (height() - top - 1) / rows;
    for (int i = 0; i < count; ++i) {
        QRadioButton *button = item(i);
        const int buttonHeight = std::min(button->sizeHint().height(), cellHeight);
        const int x = sideMargin + (i % m_columns) * cellWidth;
        const int y = top + (i / m_columns) * cellHeight + (cellHeight - buttonHeight) / 2;
        button->setGeometry(x, y, cellWidth, buttonHeight);
    }
}
