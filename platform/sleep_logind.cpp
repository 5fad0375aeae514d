// The machine waking from sleep, as logind announces it on the system bus.

#include "platform/desktop.h"

#include <QDBusConnection>
#include <QObject>

namespace platform {

namespace {

const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString loginManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString prepareForSleep = QStringLiteral("PrepareForSleep");

class SleepListener : public QObject {
    Q_OBJECT

public:
    explicit SleepListener(std::function<void()> woke) : m_woke(std::move(woke)) { }

public Q_SLOTS:
    // logind sends true before the machine sleeps and false once it is awake.
    void prepareForSleep(bool sleeping)
    {
        if (!sleeping)
            m_woke();
    }

private:
    std::function<void()> m_woke;
};

} // namespace

std::unique_ptr<QObject> watchMachineWaking(std::function<void()> woke)
{
    auto listener = std::make_unique<SleepListener>(std::move(woke));
    // Any sender, as with every signal this program takes from the system
    // bus: naming logind's bus name would have Qt ask the bus for its owner
    // and wait for the answer. Without a system bus the match is simply not
    // made, and nothing is ever called.
    QDBusConnection::systemBus().connect(QString(), loginPath, loginManagerInterface, prepareForSleep,
        listener.get(), SLOT(prepareForSleep(bool)));
    return listener;
}

} // namespace platform

#include "sleep_logind.moc"
