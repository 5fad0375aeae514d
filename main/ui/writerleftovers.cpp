// Clearing away the scratch files that killed writers left in the working
// folder, beside the feed memory and in the autostart folder.

#include "main/ui/writerleftovers.h"

#include "common/core/configxmlnames.h"
#include "main/engine/feedmemory.h"
#include "main/ui/autostart.h"
#include "platform/core.h"
#include "platform/desktop.h"
#include "statefiles/recentarticles.h"
#include "statefiles/statefiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

struct LeftoverPlace {
    QString folder; // relative to the working folder, "" for itself; or absolute
    QRegularExpression targets; // the files whose scratch files lie there
};

QRegularExpression exactly(const QString &pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

// The folder of one file of ours outside the working folder, where only that
// file's scratch files are ours: other programs keep their files there too.
// Nothing when the system names no such file.
QList<LeftoverPlace> placeOfFile(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo file(path);
    return { { file.absolutePath(), exactly(QRegularExpression::escape(file.fileName())) } };
}

QList<LeftoverPlace> leftoverPlaces()
{
    // Any name: the scratch name of a long id's file keeps only the start of
    // the target's name, and the mark alone shows the file is ours.
    const QRegularExpression idFiles = exactly(QStringLiteral(R"([^/]+)"));
    const QList<LeftoverPlace> workingFolder {
        { QString(),
            exactly(QStringLiteral("%1|%2|%3")
                        .arg(QRegularExpression::escape(ConfigXml::fileName),
                            QRegularExpression::escape(cursorFilePath),
                            QRegularExpression::escape(recentArticlesFileName))) },
        { QStringLiteral("url"), idFiles },
        { QStringLiteral("exclude"), idFiles },
    };
    return workingFolder + placeOfFile(FeedMemory::defaultFilePath())
        + placeOfFile(platform::autostartEntryPath(programDesktopId()));
}

bool isScratchFileIn(const LeftoverPlace &place, const QString &fileName)
{
    const std::optional<QString> target = platform::scratchFileTarget(fileName);
    return target && place.targets.match(*target).hasMatch();
}

} // namespace

QStringList removeWriterLeftovers()
{
    const QDateTime bornBefore = QDateTime::currentDateTimeUtc().addSecs(
        -std::chrono::duration_cast<std::chrono::seconds>(leftoverAge).count());
    QStringList removed;
    for (const LeftoverPlace &place : leftoverPlaces()) {
        const QDir folder(place.folder.isEmpty() ? QStringLiteral(".") : place.folder);
        // Regular files only: a link is never followed, nor removed.
        const QFileInfoList entries = folder.entryInfoList(
            QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            if (!isScratchFileIn(place, entry.fileName()))
                continue;
            if (entry.lastModified().toUTC() >= bornBefore)
                continue;
            const QString relative
                = place.folder.isEmpty() ? entry.fileName() : place.folder + u'/' + entry.fileName();
            if (QFile::remove(relative))
                removed += relative;
        }
    }
    return removed;
}
