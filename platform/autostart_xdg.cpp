// Starting with the session on freedesktop desktops: the XDG autostart folder.

#include "platform/desktop.h"

#include "platform/core.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString configHome()
{
    // The base directory rules: a value that is not an absolute path is to
    // be ignored, as an unset one is.
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.config");
}

} // namespace

namespace platform {

QString autostartEntryPath(const QString &desktopId)
{
    return QDir::cleanPath(
        configHome() + QStringLiteral("/autostart/") + desktopId + QStringLiteral(".desktop"));
}

bool autostartEntryExists(const QString &desktopId)
{
    return QFileInfo(autostartEntryPath(desktopId)).isFile();
}

std::optional<QString> writeAutostartEntry(const QString &desktopId, const QByteArray &entryText)
{
    const QString path = autostartEntryPath(desktopId);
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder))
        return QStringLiteral("Cannot create folder \"%1\".").arg(folder);
    // Never half an entry: the session would start nothing, or a broken command.
    if (const std::optional<QString> reason = saveWholeFile(QFile::encodeName(path), entryText))
        return QStringLiteral("Cannot write file \"%1\". %2").arg(path, *reason);
    return std::nullopt;
}

std::optional<QString> removeAutostartEntry(const QString &desktopId)
{
    QFile file(autostartEntryPath(desktopId));
    if (!file.exists() || file.remove())
        return std::nullopt;
    return QStringLiteral("Cannot remove file \"%1\". %2").arg(file.fileName(), file.errorString());
}

} // namespace platform
