#include "statefiles/statefiles.h"

#include "statefiles/statedecoding.h"
#include "statefiles/statefilemessages.h"
#include "statefiles/statepath.h"

#include "common/base/overloaded.h"
#include "platform/core.h"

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
    // A folder the user may not write but whose files they may (a shared or
    // managed one) keeps the program working, as a plain create-or-truncate
    // would: there the file is written in place.
    if (const std::optional<QString> reason
        = platform::saveWholeFile(target.nativePath, text.toUtf8(), { .inPlaceWhereFolderRefuses = true }))
        throw createFailure(target, *reason);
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
