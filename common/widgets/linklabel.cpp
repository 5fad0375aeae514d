#include "linklabel.h"

#include "textrules.h"
#include "webaddress.h"

#include <QMouseEvent>

namespace {
const QColor visitedColour(128, 0, 128);
}

LinkLabel::LinkLabel(QWidget *parent) : LinkLabel(QString(), QString(), parent) {}

LinkLabel::LinkLabel(const QString &text, const QString &url, QWidget *parent)
    : QLabel(parent), m_url(url)
{
    // Plain text: a title from a feed must never be taken for markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    applyColour();
}

QString LinkLabel::target() const
{
    if (!trimBlanks(m_url).isEmpty())
        return m_url;
    if (!trimBlanks(text()).isEmpty())
        return text();
    return {};
}

bool LinkLabel::activate()
{
    const QString address = target();
    if (address.isEmpty() || !openWebAddress(address))
        return false;
    m_visited = true;
    applyColour();
    return true;
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::applyColour()
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText,
                     m_visited ? visitedColour : colours.color(QPalette::Active, QPalette::Highlight));
    setPalette(colours);
}
