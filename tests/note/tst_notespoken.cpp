// What a screen reader meets of the real note, through at-spi2-core's own
// accessibility bus and registry on a private session bus (Xvfb, the note on
// X11): the window is a notification named after the blog and described by
// the article, its showing is announced (the event Orca speaks notifications
// on) as it appears, also after a wait while the desktop asked for quiet, and
// nothing in it is left without a role or a name. An accessibility bus or
// registry that is missing or never answers does not hold the note up.

#include "tests/note/notefixtures.h"
#include "tests/note/quietdesktop.h"
#include "tests/note/x11notes.h"
#include "tests/support/desktopservices.h"
#include "tests/support/tempworkdir.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace x11notes;

namespace {

constexpr int waitBound = 20000;
// Far below D-Bus's own 25-second bound on a call and far above the note's
// start-up: tells a note held up by the bus from one that is not, on a
// loaded machine, without timing the note itself.
constexpr qint64 wellBelowDBusBoundMs = 5000;

const QString blogName = QStringLiteral("读者博客");

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString showingEvent = QStringLiteral("showing");
// The event a screen reader listens for to speak a notification as it shows.
const QString showingListener = QStringLiteral("object:state-changed:showing");
// AT-SPI's numbers for the states a reader goes by.
constexpr uint stateShowing = 25;
constexpr uint stateVisible = 30;

QDBusMessage callOn(QDBusConnection bus, const QString &service, const QString &path,
    const QString &interface, const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, waitBound);
}

// One object of a program's accessible tree: its program's bus name and its
// path there.
struct Accessible {
    QString service;
    QString path;
};

QString textProperty(QDBusConnection bus, const Accessible &object, const QString &property)
{
    const QDBusMessage reply
        = callOn(bus, object.service, object.path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"), { accessibleInterface, property });
    return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
}

QString roleName(QDBusConnection bus, const Accessible &object)
{
    return callOn(bus, object.service, object.path, accessibleInterface, QStringLiteral("GetRoleName"))
        .arguments()
        .value(0)
        .toString();
}

bool hasState(QDBusConnection bus, const Accessible &object, uint state)
{
    const QDBusMessage reply
        = callOn(bus, object.service, object.path, accessibleInterface, QStringLiteral("GetState"));
    const QList<uint> words = qdbus_cast<QList<uint>>(reply.arguments().value(0));
    return state / 32 < uint(words.size()) && (words.at(state / 32) >> (state % 32)) & 1U;
}

QList<Accessible> childrenOf(QDBusConnection bus, const Accessible &object)
{
    const QDBusMessage reply
        = callOn(bus, object.service, object.path, accessibleInterface, QStringLiteral("GetChildren"));
    QList<Accessible> found;
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Accessible child;
        QDBusObjectPath path;
        list.beginStructure();
        list >> child.service >> path;
        list.endStructure();
        child.path = path.path();
        found.append(child);
    }
    list.endArray();
    return found;
}

} // namespace

// A screen reader as far as the test needs one: it says so on the session bus
// (as Orca does when it starts, which is what switches the programs'
// accessibility on), asks the registry for the showing events, and keeps each
// one that comes.
class ScreenReader : public QObject {
    Q_OBJECT

public:
    struct Event {
        Accessible source;
        QString kind;
        int detail = 0;
    };

    ScreenReader(const QString &sessionBus, const QString &accessibilityBus)
        : m_bus(QDBusConnection::connectToBus(accessibilityBus, QStringLiteral("screen-reader")))
    {
        QDBusConnection session = QDBusConnection::connectToBus(sessionBus, QStringLiteral("reader-session"));
        m_switchedOn = callOn(session, QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                           { QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled"),
                               QVariant::fromValue(QDBusVariant(true)) })
                           .type()
            == QDBusMessage::ReplyMessage;
        QDBusConnection::disconnectFromBus(QStringLiteral("reader-session"));
        m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
            QStringLiteral("StateChanged"), this, SLOT(eventArrived(QDBusMessage)));
        m_listening
            = callOn(m_bus, QStringLiteral("org.a11y.atspi.Registry"),
                  QStringLiteral("/org/a11y/atspi/registry"), QStringLiteral("org.a11y.atspi.Registry"),
                  QStringLiteral("RegisterEvent"), { showingListener, QStringList(), QString() })
                  .type()
            == QDBusMessage::ReplyMessage;
    }
    ~ScreenReader() override { QDBusConnection::disconnectFromBus(QStringLiteral("screen-reader")); }

    bool isReady() const { return m_bus.isConnected() && m_switchedOn && m_listening; }
    QDBusConnection bus() const { return m_bus; }

    // The notifications announced as showing so far.
    QList<Accessible> shownNotifications()
    {
        QList<Accessible> shown;
        for (const Event &event : std::as_const(m_events))
            if (event.kind == showingEvent && event.detail == 1
                && roleName(m_bus, event.source) == "notification")
                shown.append(event.source);
        return shown;
    }

    // The process behind a program's connection to the bus.
    qint64 processOf(const Accessible &object)
    {
        return callOn(m_bus, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"),
            { object.service })
            .arguments()
            .value(0)
            .toLongLong();
    }

private Q_SLOTS:
    void eventArrived(const QDBusMessage &message)
    {
        m_events.append({ { message.service(), message.path() }, message.arguments().value(0).toString(),
            message.arguments().value(1).toInt() });
    }

private:
    QDBusConnection m_bus;
    bool m_switchedOn = false;
    bool m_listening = false;
    QList<Event> m_events;
};

// org.a11y.Bus as a broken session has it: it sends programs to an
// accessibility bus where no registry runs, or it never answers at all. It
// says a screen reader is on, so that programs go looking.
class BrokenAccessibilityLauncher : public QDBusVirtualObject {
public:
    QString accessibilityBus; // empty: GetAddress is never answered

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() == QLatin1String("GetAddress")) {
            if (accessibilityBus.isEmpty())
                message.setDelayedReply(true);
            else
                connection.send(message.createReply(accessibilityBus));
            return true;
        }
        if (message.member() == QLatin1String("Get")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(true))));
            return true;
        }
        if (message.member() == QLatin1String("GetAll")) {
            const QVariantMap on { { QStringLiteral("IsEnabled"), true },
                { QStringLiteral("ScreenReaderEnabled"), true } };
            connection.send(message.createReply(on));
            return true;
        }
        return false;
    }
};

class TestNoteSpoken : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;
    std::unique_ptr<VirtualX11Display> x11;

    static QProcessEnvironment sessionOf(const QString &sessionBus)
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus);
        // Qt's own switch would make the note look for the bus whatever the
        // session says; here the screen reader's word must be what counts.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("0"));
        return environment;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(plimsorPath()), qPrintable(plimsorPath() + " is not built"));
        QVERIFY(runtime.isValid());
        x11 = std::make_unique<VirtualX11Display>();
        QVERIFY2(x11->isRunning(), qPrintable(x11->error()));
    }

    void cleanupTestCase() { x11.reset(); }

    void announcedAsANotification_data()
    {
        QTest::addColumn<bool>("quietFirst");

        QTest::newRow("shown at once") << false;
        QTest::newRow("shown after the desktop's quiet") << true;
    }

    void announcedAsANotification()
    {
        QFETCH(bool, quietFirst);

        QuietDesktop session;
        QVERIFY2(session.isReady(), qPrintable(session.error()));
        session.setDoNotDisturb(quietFirst);
        AccessibilityBus accessibility(session.busAddress());
        QVERIFY2(accessibility.isRunning(), qPrintable(accessibility.error()));
        ScreenReader reader(session.busAddress(), accessibility.address());
        QVERIFY(reader.isReady());

        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("5", "0", "0"));
        NoteLog log;
        QProcessEnvironment environment = sessionOf(session.busAddress());
        environment.insert(NoteLog::environment());
        Note note(x11->display(), runtime.path(), dir.path(), blogName, environment, log.path());

        if (quietFirst) {
            // The note holds and asks again: had it shown, the reader would
            // have heard it by then. The test's own event loop answers the
            // note's questions meanwhile.
            QTRY_VERIFY_WITH_TIMEOUT(
                log.count("Still held back") > 0 || log.count("Shown") > 0 || !note.isRunning(), waitBound);
            QVERIFY2(log.count("Still held back") > 0, log.text().constData());
            QVERIFY2(note.isRunning(), "the note ended unseen");
            QVERIFY2(reader.shownNotifications().isEmpty(), "announced while the desktop asked for quiet");
            session.setDoNotDisturb(false);
        }

        QTRY_VERIFY_WITH_TIMEOUT(!reader.shownNotifications().isEmpty(), waitBound);
        const QList<Accessible> shown = reader.shownNotifications();
        QCOMPARE(shown.size(), 1);
        const Accessible window = shown.first();
        QCOMPARE(reader.processOf(window), note.process().processId());
        QCOMPARE(textProperty(reader.bus(), window, QStringLiteral("Name")), blogName);
        QCOMPARE(textProperty(reader.bus(), window, QStringLiteral("Description")), noteArticle);
        QVERIFY(hasState(reader.bus(), window, stateShowing));

        // What a reader lists in the note: every object has a role it can
        // name, and whatever it would read out (what shows, and the hidden
        // feedback link, which readers list among the links) has a name.
        QList<Accessible> pending { window };
        QStringList seen;
        while (!pending.isEmpty()) {
            const Accessible each = pending.takeFirst();
            const QString role = roleName(reader.bus(), each);
            const QString name = textProperty(reader.bus(), each, QStringLiteral("Name"));
            seen.append(role + QLatin1Char(':') + name);
            QVERIFY2(!role.isEmpty() && role != QLatin1String("invalid") && role != QLatin1String("unknown"),
                qPrintable(each.path + QLatin1Char(' ') + role));
            const bool readOut = hasState(reader.bus(), each, stateVisible) || role == QLatin1String("link");
            QVERIFY2(!readOut || !name.isEmpty(), qPrintable(each.path + QLatin1Char(' ') + role));
            pending.append(childrenOf(reader.bus(), each));
        }
        QVERIFY2(
            seen.contains(QStringLiteral("link:") + noteArticle), qPrintable(seen.join(QLatin1Char(' '))));
    }

    // The note comes up as without a screen reader, well within D-Bus's own
    // bound on a call, whether the registry is missing from the accessibility
    // bus, the session's accessibility launcher never answers, or there is no
    // session bus at all.
    void aMissingOrSilentBusHoldsNothingUp_data()
    {
        QTest::addColumn<QString>("broken");

        QTest::newRow("an accessibility bus without its registry") << "no registry";
        QTest::newRow("org.a11y.Bus never answers") << "silent launcher";
        QTest::newRow("no session bus") << "no session bus";
    }

    void aMissingOrSilentBusHoldsNothingUp()
    {
        QFETCH(QString, broken);

        PrivateSessionBus session;
        QVERIFY2(session.isRunning(), qPrintable(session.error()));
        PrivateSessionBus bareAccessibilityBus;
        QVERIFY2(bareAccessibilityBus.isRunning(), qPrintable(bareAccessibilityBus.error()));
        QDBusConnection desktop = QDBusConnection::connectToBus(session.address(), QStringLiteral("desktop"));
        const auto disconnect
            = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("desktop")); });
        BrokenAccessibilityLauncher launcher;
        if (broken == QLatin1String("no registry"))
            launcher.accessibilityBus = bareAccessibilityBus.address();
        QVERIFY(desktop.registerVirtualObject(QStringLiteral("/org/a11y/bus"), &launcher));
        QVERIFY(desktop.registerService(QStringLiteral("org.a11y.Bus")));

        QTemporaryDir nowhere;
        const QString sessionBus = broken == QLatin1String("no session bus")
            ? QStringLiteral("unix:path=") + nowhere.filePath(QStringLiteral("bus"))
            : session.address();
        QProcessEnvironment environment = sessionOf(sessionBus);
        environment.insert(QStringLiteral("CORVANE_EXIT_WHEN_SHOWN"), QStringLiteral("1"));
        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("5", "0", "0"));

        QElapsedTimer started;
        started.start();
        Note note(x11->display(), runtime.path(), dir.path(), blogName, environment);
        // The launcher lives on this thread: the loop must run for it to
        // answer at all.
        QTRY_VERIFY_WITH_TIMEOUT(!note.isRunning(), waitBound);
        const qint64 tookMs = started.elapsed();

        QCOMPARE(note.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(note.process().exitCode(), 0);
        QVERIFY2(tookMs < wellBelowDBusBoundMs, qPrintable(QStringLiteral("shown after %1 ms").arg(tookMs)));
    }
};

QTEST_MAIN(TestNoteSpoken)
#include "tst_notespoken.moc"
