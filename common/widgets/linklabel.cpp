/*
 * A label that acts as a link: the constructor sets plain text, underline, a hand cursor and the
 * link colour. A left-button release or a screen reader's press both go through activate, which
 * opens target() and, only on success, marks the label visited and recolours it.
 */
#include "common/widgets/linklabel.h"

#include "common/base/textrules.h"
#include "common/widgets/webaddress.h"

#include <QAccessibleWidget>
#include <QMouseEvent>

namespace {

const QColor visitedColour(128, 0, 128);

// Screen readers meet the label as a link named by its text, whose press
// opens it, as a click does.
class AccessibleLinkLabel : public QAccessibleWidget {
public:
    explicit AccessibleLinkLabel(LinkLabel *label) : QAccessibleWidget(label, QAccessible::Link) { }

    // The cast holds because the factory below builds this interface only after qobject_cast
    // succeeded.
    LinkLabel *label() const { return static_cast<LinkLabel *>(widget()); }

    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            // An accessible name set on the widget takes precedence over the label's text; the
            // value read out is the address a press would open.
            return widget()->accessibleName().isEmpty() ? label()->text() : widget()->accessibleName();
        case QAccessible::Value:
            return label()->target();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.linked = true;
        state.traversed = label()->isVisited();
        return state;
    }

    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString &action) override
    {
        if (action == pressAction())
            label()->activate();
    }
};

QAccessibleInterface *accessibleLinkLabel(const QString &className, QObject *object)
{
    // Returning null for any other class lets Qt try its other installed factories.
    if (className == QLatin1String("LinkLabel"))
        if (auto *label = qobject_cast<LinkLabel *>(object))
            return new AccessibleLinkLabel(label);
    return nullptr;
}

} // namespace

LinkLabel::LinkLabel(QWidget *parent) : LinkLabel(QString(), QString(), parent)
{
}

LinkLabel::LinkLabel(const QString &text, const QString &url, QWidget *parent) : QLabel(parent), m_url(url)
{
    // Plain text: a title from a feed must never be taken for markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setCursor(Qt::PointingHandCursor);
    // The static's initialiser runs once, so the factory is installed on the first construction
    // only.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(accessibleLinkLabel);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    applyColour();
}

QString LinkLabel::target() const
{
    // Blankness is judged on the trimmed string, but the untrimmed one is returned; a blank URL
    // with non-blank text yields the text.
    if (!trimBlanks(m_url).isEmpty())
        return m_url;
    if (!trimBlanks(text()).isEmpty())
        return text();
    return {};
}

bool LinkLabel::activate()
{
    const QString address = target();
    // A failed open leaves the label unvisited and its colour unchanged.
    if (address.isEmpty() || !openWebAddress(address))
        return false;
    m_visited = true;
    applyColour();
    return true;
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // A press dragged off the label before release opens nothing; the base handler runs either
    // way.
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
