// How assistive technology meets a note: as a notification, named after the
// blog and described by the article's title, announced as it appears.

#include "note/noteaccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

const QLatin1String noteClassName("TForm2");

// A plain window is a "filler" to screen readers, which they pass over; a
// notification is what they speak as it shows, without the focus.
QAccessibleInterface *notificationFactory(const QString &className, QObject *object)
{
    if (className != noteClassName || !object || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Notification);
}

void announceShown(QWidget *note)
{
    QAccessibleEvent shown(note, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

// Waits for Qt's link to the accessibility bus, then announces the note once.
// A child of the note, so that it goes with it however the note ends.
class LateAnnouncement : public QObject, public QAccessible::ActivationObserver {
public:
    explicit LateAnnouncement(QWidget *note) : QObject(note), m_note(note)
    {
        QAccessible::installActivationObserver(this);
    }
    ~LateAnnouncement() override { QAccessible::removeActivationObserver(this); }

    void accessibilityActiveChanged(bool active) override
    {
        if (!active)
            return;
        QAccessible::removeActivationObserver(this);
        // Qt tells its observers before it has made what carries events to
        // the bus; queued, the announcement comes once that is there.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_note->isVisible())
                    announceShown(m_note);
                deleteLater();
            },
            Qt::QueuedConnection);
    }

private:
    QWidget *const m_note;
};

} // namespace

void exposeAsNotification(QWidget *note)
{
    static const bool installed = [] {
        QAccessible::installFactory(notificationFactory);
        return true;
    }();
    Q_UNUSED(installed);
    Q_ASSERT(note->metaObject()->className() == noteClassName);
}

void announceWhenAccessibilityIsUp(QWidget *note)
{
    // Active already: Qt announces the window itself as it is shown.
    if (QAccessible::isActive())
        return;
    new LateAnnouncement(note);
}
