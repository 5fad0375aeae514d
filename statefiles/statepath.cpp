#include "statefiles/statepath.h"

#include "statefiles/statefilemessages.h"
#include "statefiles/statefiles.h"

#include "common/base/overloaded.h"
#include "platform/core.h"

#include <QDir>
#include <QFile>
#include <QStringView>

#include <algorithm>

namespace {

// The paths keep the rules of the system they were first written for, so a
// path that would be refused there is refused here as well: the length limit,
// the colon of a drive letter, the backslash between folder and file name and
// the "\\?\" prefix that lifts the length limit.
constexpr QStringView extendedLengthPrefix = u"\\\\?\\";
constexpr qsizetype longestPath = 247;

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isForbiddenCharacter(QChar c)
{
    return c.unicode() < 0x20 || c == u'"' || c == u'<' || c == u'>' || c == u'|';
}

void checkPathText(const QString &path)
{
    const bool hasPrefix = path.startsWith(extendedLengthPrefix);
    if (!hasPrefix && path.size() > longestPath)
        throw StateFileError(StateFileMessages::pathTooLong);

    const qsizetype driveLetterAt = hasPrefix ? extendedLengthPrefix.size() : 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] != u':')
            continue;
        const bool followsDriveLetter = i == driveLetterAt + 1 && isAsciiLetter(path[driveLetterAt]);
        if (!followsDriveLetter)
            throw StateFileError(StateFileMessages::pathFormatNotSupported);
    }

    if (std::all_of(path.cbegin(), path.cend(), [](QChar c) { return c.unicode() <= 0x20; }))
        throw StateFileError(StateFileMessages::invalidPathCharacters);
    if (std::any_of(path.cbegin(), path.cend(), isForbiddenCharacter))
        throw StateFileError(StateFileMessages::invalidPathCharacters);
}

QString currentFolder()
{
    return std::visit(overloaded {
                          [](QString &&folder) { return std::move(folder); },
                          [](const platform::SystemFailure &failure) -> QString {
                              // A working folder that was deleted leaves nothing
                              // to resolve against.
                              if (failure.notFound)
                                  throw StateFileError(StateFileMessages::pathNotFound);
                              throw StateFileError(failure.text);
                          },
                      },
        platform::currentFolder());
}

// Resolving is textual, ".." included, so the folder a path names does not
// depend on links met on the way.
QString fullPathOf(const QString &path)
{
    QString native = path.startsWith(extendedLengthPrefix) ? path.sliced(extendedLengthPrefix.size()) : path;
    native.replace(u'\\', u'/');
    if (!native.startsWith(u'/'))
        native = currentFolder() + u'/' + native;
    return QDir::cleanPath(native);
}

bool isExistingFolder(const QString &fullPath)
{
    return platform::entryKind(QFile::encodeName(fullPath)) == platform::EntryKind::Folder;
}

QString folderOf(const QString &fullPath)
{
    const qsizetype lastSeparator = fullPath.lastIndexOf(u'/');
    return lastSeparator <= 0 ? QStringLiteral("/") : fullPath.first(lastSeparator);
}

} // namespace

ResolvedStatePath resolveStatePath(const QString &path)
{
    checkPathText(path);
    const QString fullPath = fullPathOf(path);
    if (!isExistingFolder(folderOf(fullPath)))
        throw StateFileError(StateFileMessages::pathNotFound);
    return { fullPath, QFile::encodeName(fullPath) };
}

bool isExistingNonFolder(const QByteArray &nativePath)
{
    return platform::entryKind(nativePath) == platform::EntryKind::Other;
}
