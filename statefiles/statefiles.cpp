#include "statefiles/statefiles.h"

#include "statefiles/statedecoding.h"
#include "statefiles/statefilemessages.h"
#include "statefiles/statepath.h"

#include "common/base/overloaded.h"
#include "platform/core.h"

#include <QSaveFile>

#include <utility>

namespace {

const QString linkFolderPrefix = QStringLiteral("url\\");
const QString blockMarkerFolderPrefix = QStringLiteral("exclude\\");
const QString stateFileSuffix = QStringLiteral(".txt");

StateFileError openFailure(const ResolvedStatePath &target, const QString &reason)
{
    return StateFileError(StateFileMessages::cannotOpenFile.arg(target.fullPath, reason));
}

StateFileError createFailure(const ResolvedStatePath &target, const QString &reason)
{
    return StateFileError(StateFileMessages::cannotCreateFile.arg(target.fullPath, reason));
}

QByteArray readWholeFile(const ResolvedStatePath &target)
{
    return std::visit(overloaded {
                          [](QByteArray &&bytes) { return std::move(bytes); },
                          [&target](const platform::SystemFailure &failure) -> QByteArray {
                              throw openFailure(target, failure.text);
                          },
                      },
        platform::readWholeFile(target.nativePath));
}

// Replacing a file goes through a new file that is renamed over it, so the
// old content stays whole until the new content is complete. Two targets are
// refused before that: a folder, and a file the user made read-only, which
// the rename would otherwise replace. In a folder the user may not write but
// whose file they may (a shared or managed folder), no new file can be made
// beside the target, and the file is emptied and written in place instead,
// as a plain create-or-truncate would.
void refuseUnreplaceableTarget(const ResolvedStatePath &target)
{
    if (const std::optional<QString> reason = platform::whyNotReplaceable(target.nativePath))
        throw createFailure(target, *reason);
}

// Link files are written only by this program, as UTF-8 without a mark. Read
// in the locale's character set, a link holding characters outside ASCII would
// not read back as written, and the same article would be announced at every
// visit; so an unmarked link file is read as UTF-8.
bool isLinkFilePath(const QString &path)
{
    return path.startsWith(linkFolderPrefix);
}

// The id comes from the service or the command line; a folder separator in it
// would let it name a file outside its folder.
const QString &checkedId(const QString &id)
{
    if (id.contains(u'\\') || id.contains(u'/'))
        throw StateFileError(StateFileMessages::invalidPathCharacters);
    return id;
}

} // namespace

QString ReadStateText(const QString &path)
{
    const ResolvedStatePath target = resolveStatePath(path);
    if (!isExistingNonFolder(target.nativePath))
        throw StateFileError(StateFileMessages::fileNotFound);
    const QByteArray bytes = readWholeFile(target);
    return decodeStateBytes(bytes, isLinkFilePath(path) ? UnmarkedBytes::Utf8 : UnmarkedBytes::LocaleCharset);
}

void WriteStateText(const QString &path, const QString &text)
{
    const ResolvedStatePath target = resolveStatePath(path);
    refuseUnreplaceableTarget(target);

    const QByteArray bytes = text.toUtf8();
    QSaveFile file(target.fullPath);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw createFailure(target, file.errorString());
    // commit() syncs the new file's data before the rename. Not every file
    // system orders a rename after the data it names (XFS does not), and
    // there a power cut could leave an empty cursor or link file. The wait is
    // a fraction of a millisecond on a quiet disk, a few on a busy one, once
    // a cycle; bench_cycle_cost prints it.
    // On failure the unfinished new file goes away with `file`. The bytes sit
    // in the device's buffer until a flush, and commit() does not look at a
    // failed flush (a full disk): it would rename an empty file over the old
    // one. So the flush is checked on its own first.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        throw createFailure(target, file.errorString());
}

bool StateFileExists(const QString &path)
{
    try {
        return isExistingNonFolder(resolveStatePath(path).nativePath);
    } catch (...) {
        return false;
    }
}

QString linkFilePath(const QString &id)
{
    return linkFolderPrefix + checkedId(id) + stateFileSuffix;
}

QString blockMarkerPath(const QString &id)
{
    return blockMarkerFolderPrefix + checkedId(id) + stateFileSuffix;
}
