#include "peruserfolder.h"

#include "configfile.h"
#include "configxmlnames.h"
#include "messageboxes.h"
#include "statefiles.h"
#include "statustexts.h"

#include <QDir>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

const QString folderName = QStringLiteral("corvane");
const QString linkFolderName = QStringLiteral("url");
const QString blockFolderName = QStringLiteral("exclude");

// The cursor's first value: any whole number will do, and 0 starts the
// service's sequence from its beginning.
const QByteArray firstPosition = QByteArrayLiteral("0");

fs::path pathOf(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString textOf(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void failFolder(const fs::path &folder, int error)
{
    throw PerUserFolderError(
        QStringLiteral("Cannot create folder \"%1\". %2").arg(textOf(folder), reasonOf(error)));
}

[[noreturn]] void failFile(const fs::path &file, int error)
{
    throw PerUserFolderError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(textOf(file), reasonOf(error)));
}

// Anything at all under that name, a dangling link included.
bool entryExists(const fs::path &path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0;
}

// Makes the folder and the missing folders above it. If one of them cannot be
// made, those made so far are removed again before the failure is reported.
void makeFolderPath(const fs::path &folder)
{
    std::vector<fs::path> missing;
    for (fs::path step = folder; !step.empty() && !entryExists(step); step = step.parent_path()) {
        missing.push_back(step);
        if (step == step.parent_path())
            break;
    }
    std::vector<fs::path> made;
    for (auto step = missing.rbegin(); step != missing.rend(); ++step) {
        if (::mkdir(step->c_str(), 0777) == 0) {
            made.push_back(*step);
            continue;
        }
        const int error = errno;
        if (error == EEXIST)
            continue; // made by someone else meanwhile; not ours to remove
        for (auto undo = made.rbegin(); undo != made.rend(); ++undo)
            ::rmdir(undo->c_str());
        failFolder(*step, error);
    }
}

void makeFolderIfMissing(const fs::path &folder)
{
    if (entryExists(folder))
        return;
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        failFolder(folder, errno);
}

bool writeAll(int descriptor, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(descriptor, bytes.constData() + written, bytes.size() - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        written += step;
    }
    return true;
}

// Writes a file that does not exist yet, whole or not at all, and never in
// place of one that does: the bytes go to a new file beside it, which is then
// linked under the final name. A link never replaces an existing entry, so a
// file that appeared meanwhile (another corvane starting) is kept.
void createFileIfMissing(const fs::path &file, const QByteArray &bytes)
{
    if (entryExists(file))
        return;
    fs::path scratch;
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        scratch = file;
        scratch += "." + std::to_string(QRandomGenerator::global()->generate()) + ".new";
        descriptor = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST)
            failFile(file, errno);
    }
    if (descriptor < 0)
        failFile(file, EEXIST);

    int error = 0;
    if (!writeAll(descriptor, bytes) || ::fsync(descriptor) != 0)
        error = errno;
    if (::close(descriptor) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::link(scratch.c_str(), file.c_str()) != 0 && errno != EEXIST)
        error = errno;
    ::unlink(scratch.c_str());
    if (error != 0)
        failFile(file, error);
}

} // namespace

QString perUserFolderPath()
{
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    const QString base
        = QDir::isAbsolutePath(dataHome) ? dataHome : QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QLatin1Char('/') + folderName);
}

void preparePerUserFolder(const QString &folder)
{
    const fs::path root = pathOf(folder);
    makeFolderPath(root);
    makeFolderIfMissing(root / linkFolderName.toStdString());
    makeFolderIfMissing(root / blockFolderName.toStdString());
    createFileIfMissing(root / pathOf(cursorFilePath), firstPosition);
    createFileIfMissing(root / pathOf(ConfigXml::fileName), composeConfigText(ConfigValues {}).toUtf8());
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
    if (!QDir::setCurrent(folder)) {
        showErrorBox(nullptr, QStringLiteral("Cannot enter folder \"%1\". %2").arg(folder, reasonOf(errno)));
        return false;
    }
    return true;
}

QString missingAccountHint()
{
    if (StateFileExists(accountFilePath))
        return {};
    const QString file = QDir::current().absoluteFilePath(accountFilePath);
    return QStringLiteral("还没有账号文件。请新建文件 %1 ，只写入您的账号（末尾不要换行），然后点击“%2”。")
        .arg(QDir::toNativeSeparators(file), StatusText::startCaption);
}
