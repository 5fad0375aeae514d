#pragma once

// Real notes on a test's own X display, and what the X server says of their
// windows (through Debian's xdotool, xwininfo and xprop, as a user would ask).

#include <QMargins>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace x11notes {

constexpr int toolBound = 20000;
// The article of every note the tests start.
inline const QString noteArticle = QStringLiteral("文章");

inline QString plimsorPath()
{
    return qEnvironmentVariable("CORVANE_BIN_DIR") + QStringLiteral("/plimsor");
}

inline QString runTool(const QString &display, const QString &program, const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForFinished(toolBound))
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The X11 window whose title is exactly `title`; empty when there is none.
inline QString windowTitled(const QString &display, const QString &title)
{
    const QString ids = runTool(display, QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$') });
    return ids.split(QLatin1Char('\n')).first();
}

// Where the window with this title is on the screen with its frame, as the
// user sees it: the client area (xwininfo) grown by the frame the window
// manager reports (_NET_FRAME_EXTENTS). Null while it is not mapped.
inline QRect outerRectOfWindowTitled(const QString &display, const QString &title)
{
    const QString id = windowTitled(display, title);
    if (id.isEmpty())
        return {};
    const QString info = runTool(display, QStringLiteral("xwininfo"), { QStringLiteral("-id"), id });
    static const QRegularExpression fields(
        QStringLiteral(
            "Absolute upper-left X:\\s+(-?\\d+).*Absolute upper-left Y:\\s+(-?\\d+).*Width: (\\d+).*Height: "
            "(\\d+).*Map State: (\\w+)"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch found = fields.match(info);
    if (!found.hasMatch() || found.captured(5) != QLatin1String("IsViewable"))
        return {};
    const QRect client(found.captured(1).toInt(), found.captured(2).toInt(), found.captured(3).toInt(),
        found.captured(4).toInt());
    const QString extents = runTool(display, QStringLiteral("xprop"),
        { QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS") });
    static const QRegularExpression numbers(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
    const QRegularExpressionMatch frame = numbers.match(extents);
    if (!frame.hasMatch())
        return {};
    return client.marginsAdded(QMargins(frame.captured(1).toInt(), frame.captured(3).toInt(),
        frame.captured(2).toInt(), frame.captured(4).toInt()));
}

// A plimsor process on the display, killed with the object. Its place locks
// live in `runtimeDir`, the session's runtime folder for the test. What it
// writes to standard error goes to the test's, or to `errorLog` when named.
class Note {
public:
    Note(const QString &display, const QString &runtimeDir, const QString &workDir, const QString &title,
        const QProcessEnvironment &extra = {}, const QString &errorLog = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(extra);
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(workDir);
        if (errorLog.isEmpty())
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        else
            m_process.setStandardErrorFile(errorLog);
        m_process.start(plimsorPath(),
            { title, noteArticle, QStringLiteral("http://example.invalid/a"), QStringLiteral("57"),
                QStringLiteral("abc") });
        m_process.waitForStarted(toolBound);
    }
    ~Note() { kill(); }
    Note(const Note &) = delete;
    Note &operator=(const Note &) = delete;

    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(toolBound);
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

} // namespace x11notes
