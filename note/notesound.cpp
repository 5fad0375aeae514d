#include "note/notesound.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace {

using PlayFunction = void (*)(const QString *wavPath);

// An installed plimsor finds the module in the programs' private library
// folder, named relative to its own folder so that a staged or moved install
// works; in the build tree the module lies beside the program.
QStringList moduleCandidates()
{
    const QDir programFolder(QCoreApplication::applicationDirPath());
    return { programFolder.filePath(QStringLiteral(PLIMSOR_MODULE_DIR_FROM_PROGRAM "/plimsor_sound")),
        programFolder.filePath(QStringLiteral("plimsor_sound")) };
}

} // namespace

void playNoteSound(const QString &wavPath)
{
    // Linking the media stack into plimsor would load it, and the couple of
    // dozen libraries behind it, at every start, and most working folders hold
    // no sound.wav. So it lives in a module of its own that is loaded only
    // here; the module stays loaded so the sound can play to its end.
    for (const QString &candidate : moduleCandidates()) {
        QLibrary module(candidate);
        if (const auto play = reinterpret_cast<PlayFunction>(module.resolve("plimsorPlaySound"))) {
            play(&wavPath);
            return;
        }
    }
}
