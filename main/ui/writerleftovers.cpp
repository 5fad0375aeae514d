// Clearing away the temporary files that killed writers left in the working
// folder.

#include "main/ui/writerleftovers.h"

#include "common/core/configxmlnames.h"
#include "statefiles/statefiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// QSaveFile names its temporary file after the target with six random
// letters; createNewFile (platform/core.h) with a random number and ".new".
const QString replacedSuffix = QStringLiteral(R"(\.[A-Za-z]{6})");
const QString createdSuffix = QStringLiteral(R"(\.[0-9]{1,10}\.new)");

struct LeftoverPlace {
    QString folder; // relative to the working folder; "" for itself
    QRegularExpression names;
};

QList<LeftoverPlace> leftoverPlaces()
{
    const auto exactly = [](const QString &pattern) {
        return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
    };
    // config.xml and the cursor file are replaced, and created by the
    // per-user folder's first start; link files and block markers are only
    // ever replaced.
    const QString rootTargets = QStringLiteral("(%1|%2)").arg(
        QRegularExpression::escape(ConfigXml::fileName), QRegularExpression::escape(cursorFilePath));
    const QString idFiles = QStringLiteral(R"([^/]+\.txt)");
    return {
        { QString(), exactly(rootTargets + QStringLiteral("(%1|%2)").arg(replacedSuffix, createdSuffix)) },
        { QStringLiteral("url"), exactly(idFiles + replacedSuffix) },
        { QStringLiteral("exclude"), exactly(idFiles + replacedSuffix) },
    };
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
            if (!place.names.match(entry.fileName()).hasMatch())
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
