// The notification icon on a D-Bus StatusNotifier tray, as KDE Plasma and
// GNOME's indicator extension show it. The test brings its own desktop: a
// private session bus (dbus-daemon), a stand-in panel on it (sni_watcher), an
// X server (Xvfb); the window is the real one on Qt's X11 platform, and the
// test acts as the panel does, through D-Bus calls on the registered item.
// Qt chooses the kind of tray once per program, so bus, display and panel are
// there before the application object is made.

#include "boxrecorder.h"
#include "desktopservices.h"
#include "form1.h"
#include "formtexts.h"
#include "statuslog.h"
#include "tempworkdir.h"
#include "trayicon.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr int waitBound = 10000;

const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");

QString watcherPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/sni_watcher");
}

// The stand-in panel, which the test may take away as a crashing or
// restarted panel would.
class Panel {
public:
    ~Panel() { crash(); }

    bool start()
    {
        m_process.start(watcherPath(), {});
        return m_process.waitForStarted(waitBound) && nextLine() == "ready";
    }

    void crash()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(waitBound);
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // "service/path" of the next item that registers.
    std::optional<QString> nextItem()
    {
        const QByteArray line = nextLine();
        if (!line.startsWith("item "))
            return std::nullopt;
        return QString::fromUtf8(line.mid(5));
    }

private:
    QByteArray nextLine()
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(waitBound))
                return {};
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
};

struct Item {
    QString service;
    QString path;
};

Item splitItem(const QString &item)
{
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    return { item.left(slash), item.mid(slash) };
}

// The panel's own connection: calls reach the program over the bus, as they
// would from another process.
QDBusConnection panelConnection()
{
    return QDBusConnection::connectToBus(
        qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("panel"));
}

void callItem(const Item &item, const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(item.service, item.path, itemInterface, method);
    call.setArguments({ 0, 0 });
    // Not waited for: the answer comes from this process's own event loop.
    panelConnection().asyncCall(call);
}

QVariant itemProperty(const Item &item, const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        item.service, item.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({ itemInterface, name });
    QDBusPendingCall pending = panelConnection().asyncCall(get);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, waitBound))
        return {};
    const QDBusMessage reply = pending.reply();
    if (reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

struct MenuEntry {
    QString label;
    int id;
};

// The labelled entries of a menu layout (id, properties, children), in order.
void collectEntries(const QDBusArgument &layout, QList<MenuEntry> &entries)
{
    int id = 0;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    if (properties.contains(QStringLiteral("label")))
        entries.append({ properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('_')), id });
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        collectEntries(child.variant().value<QDBusArgument>(), entries);
    }
    layout.endArray();
    layout.endStructure();
}

// The entries of the item's exported menu, as a panel reads them to draw it.
QList<MenuEntry> menuEntries(const Item &item, const QString &menuPath)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        item.service, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    get.setArguments({ 0, -1, QStringList() });
    QDBusPendingCall pending = panelConnection().asyncCall(get);
    QList<MenuEntry> entries;
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, waitBound) || pending.isError()
        || pending.reply().arguments().size() < 2)
        return entries;
    collectEntries(pending.reply().arguments().at(1).value<QDBusArgument>(), entries);
    return entries;
}

void clickMenuEntry(const Item &item, const QString &menuPath, int id)
{
    QDBusMessage event = QDBusMessage::createMethodCall(
        item.service, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
    event.setArguments({ id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u });
    panelConnection().asyncCall(event);
}

// The exit code of an event loop that nothing ended.
constexpr int stillRunning = 2;

struct CloseCounter : QObject {
    explicit CloseCounter(QWidget &window) { window.installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            ++count;
        return false;
    }
    int count = 0;
};

struct TrayWindow {
    TempWorkDir dir;
    BoxRecorder boxes; // config.xml is missing: its box is recorded, not shown
    TForm1 form;
};

} // namespace

class TestDBusTray : public QObject {
    Q_OBJECT

    std::unique_ptr<Panel> panel;

    // The window shown, then minimised into the panel; returns its item.
    static std::optional<Item> minimiseIntoPanel(TrayWindow &window, Panel &panel)
    {
        window.form.show();
        if (!QTest::qWaitForWindowExposed(&window.form))
            return std::nullopt;
        const std::optional<QString> item = panel.nextItem();
        if (!item)
            return std::nullopt;
        window.form.showMinimized();
        if (!QTest::qWaitFor([&] { return window.form.isHidden(); }, waitBound))
            return std::nullopt;
        return splitItem(*item);
    }

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void init()
    {
        panel = std::make_unique<Panel>();
        QVERIFY2(panel->start(), "sni_watcher did not come up on the private bus");
    }

    void cleanup() { panel.reset(); }

    void singleActivationRestoresTheWindow()
    {
        TrayWindow window;
        QCOMPARE(window.form.rztrycn1->restoringActivation(), QSystemTrayIcon::Trigger);
        window.form.AddStatus(QStringLiteral("kept while hidden"));
        const std::optional<Item> item = minimiseIntoPanel(window, *panel);
        QVERIFY(item);
        QCOMPARE(itemProperty(*item, QStringLiteral("Status")).toString(), QStringLiteral("Active"));

        callItem(*item, QStringLiteral("Activate"));

        QTRY_VERIFY_WITH_TIMEOUT(window.form.isVisible(), waitBound);
        QVERIFY(!window.form.isMinimized());
        QCOMPARE(window.form.RzRichEdit2->lines(), QStringList { "kept while hidden" });
    }

    void menuRestoresOrQuits_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("restored");

        QTest::newRow("restore shows the window again") << FormText::trayRestore << true;
        QTest::newRow("quit ends the program as closing does") << FormText::trayQuit << false;
    }

    void menuRestoresOrQuits()
    {
        QFETCH(QString, entry);
        QFETCH(bool, restored);

        TrayWindow window;
        CloseCounter closes(window.form);
        const std::optional<Item> item = minimiseIntoPanel(window, *panel);
        QVERIFY(item);
        const QString menuPath = itemProperty(*item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        QVERIFY(!menuPath.isEmpty());
        const QList<MenuEntry> entries = menuEntries(*item, menuPath);
        QStringList labels;
        for (const MenuEntry &shown : entries)
            labels << shown.label;
        QCOMPARE(labels, (QStringList { FormText::trayRestore, FormText::trayQuit }));

        // Clicked from within the program's event loop, as it runs in main().
        const int id = entries.at(labels.indexOf(entry)).id;
        QTimer::singleShot(0, [&] { clickMenuEntry(*item, menuPath, id); });
        QTimer::singleShot(restored ? 2000 : waitBound, [] { QCoreApplication::exit(stillRunning); });
        const int loopResult = QCoreApplication::exec();

        if (restored) {
            QCOMPARE(loopResult, stillRunning);
            QVERIFY(window.form.isVisible());
            QVERIFY(!window.form.isMinimized());
            QCOMPARE(closes.count, 0);
        } else {
            QCOMPARE(loopResult, 0);
            QCOMPARE(closes.count, 1);
            QVERIFY(window.form.isHidden());
        }
    }

    void panelGoingAwayBringsTheWindowBack()
    {
        TrayWindow window;
        QVERIFY(minimiseIntoPanel(window, *panel));

        panel->crash();

        QTRY_VERIFY_WITH_TIMEOUT(window.form.isVisible(), waitBound);
        QVERIFY(!window.form.isMinimized());
        // With no panel to hide in, minimising leaves an ordinary window.
        window.form.showMinimized();
        QTest::qWait(200);
        QVERIFY(window.form.isVisible());
        QVERIFY(window.form.isMinimized());
    }
};

int main(int argc, char **argv)
{
    // The desktop outlives the application object and everything in it.
    PrivateSessionBus bus;
    VirtualX11Display display;
    for (const DesktopService *service : std::initializer_list<const DesktopService *> { &bus, &display })
        if (!service->isRunning()) {
            std::fprintf(stderr, "FAIL! : %s\n", qPrintable(service->error()));
            return 1;
        }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    qputenv("DISPLAY", display.display().toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_CURRENT_DESKTOP");

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(true);
    TestDBusTray test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dbustray.moc"
