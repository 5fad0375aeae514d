// The notification icon on a D-Bus StatusNotifier tray, as KDE Plasma and
// GNOME's indicator extension show it. The test brings its own desktop: a
// private session bus (dbus-daemon), a stand-in panel on it (sni_watcher), an
// X server (Xvfb); the window is the real one on Qt's X11 platform, and the
// test acts as the panel does, through D-Bus calls on the registered item.
// Qt chooses the kind of tray once per program, so bus, display and panel are
// there before the application object is made.
//
// The tray's "登录时启动" item writes the session's autostart entry, and the
// entry's --start brings the window up hidden behind the icon, with Start
// pressed and no click.

#include "main/engine/statustexts.h"
#include "main/ui/autostart.h"
#include "main/ui/form1.h"
#include "main/ui/formtexts.h"
#include "main/ui/startup.h"
#include "main/ui/statuslog.h"
#include "main/ui/trayicon.h"
#include "platform/desktop.h"
#include "tests/support/answerbuilders.h"
#include "tests/support/desktopservices.h"
#include "tests/support/earliercalls.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempworkdir.h"
#include "tests/ui/boxrecorder.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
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
    // dbusmenu's "toggle-state" of a check item: 1 ticked, 0 not, -1 for an
    // item that is no check item.
    int toggleState;
};

// The labelled entries of a menu layout (id, properties, children), in order.
void collectEntries(const QDBusArgument &layout, QList<MenuEntry> &entries)
{
    int id = 0;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    if (properties.contains(QStringLiteral("label")))
        entries.append({ properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('_')), id,
            properties.value(QStringLiteral("toggle-state"), -1).toInt() });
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

std::optional<MenuEntry> entryLabelled(const QList<MenuEntry> &entries, const QString &label)
{
    for (const MenuEntry &entry : entries)
        if (entry.label == label)
            return entry;
    return std::nullopt;
}

// Runs Debian's validator on a desktop entry; its complaints, or nullopt.
std::optional<QByteArray> desktopEntryComplaints(const QString &path)
{
    QProcess validator;
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start(QStringLiteral("desktop-file-validate"), { path });
    if (!validator.waitForFinished(waitBound))
        return QByteArray("desktop-file-validate did not run (scripts/install-deps.sh)");
    const QByteArray output = validator.readAll();
    if (validator.exitStatus() != QProcess::NormalExit || validator.exitCode() != 0 || !output.isEmpty())
        return output;
    return std::nullopt;
}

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
        // The layout holds the submenu's entries too: with no article yet,
        // its one disabled line.
        QCOMPARE(labels,
            (QStringList { FormText::trayRestore, FormText::trayRecentArticles,
                FormText::trayNoRecentArticles, FormText::trayStartAtLogin, FormText::trayQuit }));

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

    // The check item, as the panel shows and clicks it: a tick writes the
    // autostart entry, the next one removes it, and the item shows which.
    void startAtLoginWritesAndRemovesTheEntry()
    {
        TempWorkDir config;
        ScopedEnv configHome("XDG_CONFIG_HOME", config.path().toUtf8());
        const QString entryPath = config.filePath("autostart/" + programDesktopId() + ".desktop");
        TrayWindow window;
        const qsizetype boxesBefore = window.boxes.boxes.size();
        const std::optional<Item> item = minimiseIntoPanel(window, *panel);
        QVERIFY(item);
        const QString menuPath = itemProperty(*item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        std::optional<MenuEntry> entry
            = entryLabelled(menuEntries(*item, menuPath), FormText::trayStartAtLogin);
        QVERIFY(entry);
        QCOMPARE(entry->toggleState, 0);

        clickMenuEntry(*item, menuPath, entry->id);

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(entryPath), waitBound);
        QFile written(entryPath);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray text = written.readAll();
        QVERIFY2(text.contains("\nExec=corvane --per-user-folder --start\n"), text.constData());
        const std::optional<QByteArray> complaints = desktopEntryComplaints(entryPath);
        QVERIFY2(!complaints, complaints ? complaints->constData() : "");
        QTRY_COMPARE_WITH_TIMEOUT(
            entryLabelled(menuEntries(*item, menuPath), FormText::trayStartAtLogin)->toggleState, 1,
            waitBound);
        QVERIFY(window.form.isHidden());

        clickMenuEntry(*item, menuPath, entry->id);

        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(entryPath), waitBound);
        QTRY_COMPARE_WITH_TIMEOUT(
            entryLabelled(menuEntries(*item, menuPath), FormText::trayStartAtLogin)->toggleState, 0,
            waitBound);
        QCOMPARE(window.boxes.boxes.size(), boxesBefore);
    }

    // An entry that is there already (an earlier run wrote it) is shown
    // ticked; one that cannot be written is said in an error box and the
    // item stays unticked.
    void startAtLoginShowsTheEntryAndFailures_data()
    {
        QTest::addColumn<bool>("entryThere");
        QTest::addColumn<bool>("configHomeIsAFile");
        QTest::addColumn<int>("toggleState");
        QTest::addColumn<int>("errorBoxes");

        QTest::newRow("entry there: ticked; a click removes it") << true << false << 0 << 0;
        QTest::newRow("autostart folder cannot be made: an error box, unticked") << false << true << 0 << 1;
    }

    void startAtLoginShowsTheEntryAndFailures()
    {
        QFETCH(bool, entryThere);
        QFETCH(bool, configHomeIsAFile);
        QFETCH(int, toggleState);
        QFETCH(int, errorBoxes);

        TempWorkDir config;
        if (entryThere) {
            config.makeFolder("autostart");
            config.writeFile("autostart/" + programDesktopId() + ".desktop", autostartEntryText());
        }
        if (configHomeIsAFile)
            config.writeFile("not-a-folder", "");
        ScopedEnv configHome("XDG_CONFIG_HOME",
            (configHomeIsAFile ? config.filePath("not-a-folder") : config.path()).toUtf8());
        TrayWindow window;
        const std::optional<Item> item = minimiseIntoPanel(window, *panel);
        QVERIFY(item);
        const QString menuPath = itemProperty(*item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        const std::optional<MenuEntry> entry
            = entryLabelled(menuEntries(*item, menuPath), FormText::trayStartAtLogin);
        QVERIFY(entry);
        QCOMPARE(entry->toggleState, entryThere ? 1 : 0);
        const qsizetype boxesBefore = window.boxes.boxes.size();

        clickMenuEntry(*item, menuPath, entry->id);

        QTRY_COMPARE_WITH_TIMEOUT(window.boxes.boxes.size() - boxesBefore, qsizetype(errorBoxes), waitBound);
        QTRY_VERIFY_WITH_TIMEOUT(!platform::autostartEntryExists(programDesktopId()), waitBound);
        QCOMPARE(entryLabelled(menuEntries(*item, menuPath), FormText::trayStartAtLogin)->toggleState,
            toggleState);
        if (errorBoxes)
            QVERIFY2(window.boxes.boxes.constLast().text.contains(config.filePath("not-a-folder")),
                qPrintable(window.boxes.boxes.constLast().text));
    }

    // What the autostart entry runs: Start pressed once the window is up,
    // through the button, so the account check runs and the worker starts
    // with no click. The window waits behind the icon when there is a tray
    // and is shown when there is none.
    void startNowPressesStart_data()
    {
        QTest::addColumn<bool>("trayThere");

        QTest::newRow("with a tray: hidden behind the icon") << true;
        QTest::newRow("without a tray: shown") << false;
    }

    void startNowPressesStart()
    {
        QFETCH(bool, trayThere);

        if (!trayThere)
            panel->crash();
        LoopbackServer server;
        server.setHandler([](const RecordedRequest &request) {
            if (request.body.startsWith("action=account"))
                return Reply::ok("<result><ok>欢迎</ok></result>");
            return Reply::ok("<result><error>没有更多</error></result>");
        });
        ScopedEnv serviceHost("CORVANE_SERVICE_HOST", server.hostAndPort());
        TrayWindow window;
        window.dir.writeFile("user.txt", "abc");

        showAtStart(window.form, true);

        QTRY_VERIFY_WITH_TIMEOUT(
            window.form.RzRichEdit2->lines().contains(StatusText::enterWorker), waitBound);
        const QStringList lines = window.form.RzRichEdit2->lines();
        QCOMPARE(
            lines.mid(0, 3), (QStringList { StatusText::checkingAccount, "欢迎", StatusText::enterWorker }));
        QVERIFY(server.requests().constFirst().body.startsWith("action=account"));
        QCOMPARE(window.form.isVisible(), !trayThere);
        if (trayThere) {
            // Still reachable: the icon is in the panel and brings it back.
            const std::optional<QString> registered = panel->nextItem();
            QVERIFY(registered);
            callItem(splitItem(*registered), QStringLiteral("Activate"));
            QTRY_VERIFY_WITH_TIMEOUT(window.form.isVisible(), waitBound);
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
        // Hiding behind the tray is queued once the window is minimised.
        QTRY_VERIFY_WITH_TIMEOUT(window.form.isMinimized(), waitBound);
        QVERIFY(runEarlierQueuedCalls());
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
