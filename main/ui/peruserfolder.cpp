/*
 * Prepares and enters the folder of the user's own that a start from the desktop's menu asks for.
 * perUserFolderPath picks the place, preparePerUserFolder builds the folder path outermost first
 * and then adds whatever files and folders are missing, and enterPerUserFolder runs both before
 * making the folder the working directory. enterPerUserFolder turns any thrown PerUserFolderError
 * into an error box and a false result. missingAccountHint reads whatever folder is current when
 * it is called.
 */
#include "main/ui/peruserfolder.h"

#include "common/base/overloaded.h"
#include "common/core/configxmlnames.h"
#include "common/widgets/messageboxes.h"
#include "main/engine/configfile.h"
#include "main/engine/statustexts.h"
#include "statefiles/statefiles.h"

#include "platform/core.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <variant>

namespace {

const QString folderName = QStringLiteral("corvane");
const QString linkFolderName = QStringLiteral("url");
const QString blockFolderName = QStringLiteral("exclude");

// The cursor's first value: any whole number will do, and 0 starts the
// service's sequence from its beginning.
const QByteArray firstPosition = QByteArrayLiteral("0");

// The platform calls take paths as bytes in the file system's own encoding, as QFile::encodeName
// gives them.
QByteArray nativeOf(const QString &path)
{
    return QFile::encodeName(path);
}

[[noreturn]] void failFolder(const QString &folder, const QString &reason)
{
    throw PerUserFolderError(QStringLiteral("Cannot create folder \"%1\". %2").arg(folder, reason));
}

// Makes the folder and the missing folders above it. If one of them cannot be
// made, those made so far are removed again before the failure is reported.
void makeFolderPath(const QString &folder)
{
    QStringList missing;
    // Walks upward until an entry exists, prepending each missing step, so the list runs outermost
    // first: with only /h/.local present, making /h/.local/share/corvane lists /h/.local/share,
    // then /h/.local/share/corvane.
    for (QString step = folder; !platform::entryExists(nativeOf(step));) {
        missing.prepend(step);
        const QString parent = QFileInfo(step).path();
        // At the root QFileInfo gives the path back unchanged, which ends the walk even when
        // nothing exists.
        if (parent == step)
            break;
        step = parent;
    }
    QStringList made;
    for (const QString &step : std::as_const(missing)) {
        std::visit(overloaded {
                       // One made by someone else meanwhile is not ours to remove.
                       [&](platform::FolderMade result) {
                           if (result == platform::FolderMade::Made)
                               made.append(step);
                       },
                       [&](const QString &reason) {
                           // Undone innermost first, so each folder is empty when its turn comes;
                           // in the example, a failure on corvane removes share only if this call
                           // made it.
                           for (auto undo = made.crbegin(); undo != made.crend(); ++undo)
                               platform::removeEmptyFolder(nativeOf(*undo));
                           failFolder(step, reason);
                       },
                   },
            platform::makeFolder(nativeOf(step)));
    }
}

void makeFolderIfMissing(const QString &folder)
{
    if (platform::entryExists(nativeOf(folder)))
        return;
    const auto outcome = platform::makeFolder(nativeOf(folder));
    if (const auto *reason = std::get_if<QString>(&outcome))
        failFolder(folder, *reason);
}

void createFileIfMissing(const QString &file, const QByteArray &bytes)
{
    if (platform::entryExists(nativeOf(file)))
        return;
    if (const std::optional<QString> reason = platform::createNewFile(nativeOf(file), bytes))
        throw PerUserFolderError(QStringLiteral("Cannot create file \"%1\". %2").arg(file, *reason));
}

} // namespace

QString perUserFolderPath()
{
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value such as "share" is passed over in favour of the home folder's .local/share;
    // cleanPath then drops doubled or trailing slashes.
    const QString base
        = QDir::isAbsolutePath(dataHome) ? dataHome : QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QLatin1Char('/') + folderName);
}

void preparePerUserFolder(const QString &folder)
{
    const QDir root(folder);
    makeFolderPath(folder);
    makeFolderIfMissing(root.filePath(linkFolderName));
    makeFolderIfMissing(root.filePath(blockFolderName));
    createFileIfMissing(root.filePath(cursorFilePath), firstPosition);
    createFileIfMissing(root.filePath(ConfigXml::fileName), composeConfigText(ConfigValues {}).toUtf8());
}

bool enterPerUserFolder()
{
    const QString folder = perUserFolderPath();
    try {
        preparePerUserFolder(folder);
    } catch (const PerUserFolderError &error) {
        showErrorBox(nullptr, error.message());
        return false;
    }
    // Entered only after everything is made, so a failed preparation leaves the working directory
    // unchanged.
    if (const std::optional<QString> reason = platform::enterFolder(nativeOf(folder))) {
        showErrorBox(nullptr, QStringLiteral("Cannot enter folder \"%1\". %2").arg(folder, *reason));
        return false;
    }
    return true;
}

QString missingAccountHint()
{
    // The path resolves against the current folder, so after enterPerUserFolder it points into the
    // per-user folder.
    if (StateFileExists(accountFilePath))
        return {};
    const QString file = QDir::current().absoluteFilePath(accountFilePath);
    return QStringLiteral("还没有账号文件。请新建文件 %1 ，只写入您的账号（末尾不要换行），然后点击“%2”。")
        .arg(QDir::toNativeSeparators(file), StatusText::startCaption);
}
