#include "notesound.h"

#include <QCoreApplication>
#include <QLibrary>

namespace {

using PlayFunction = void (*)(const QString *wavPath);

} // namespace

void playNoteSound(const QString &wavPath)
{
    // Linking the media stack into plimsor would load it, and the couple of
    // dozen libraries behind it, at every start, and most working folders hold
    // no sound.wav. So it lives in a module next to the program that is loaded
    // only here; the module stays loaded so the sound can play to its end.
    QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/plimsor_sound"));
    const auto play = reinterpret_cast<PlayFunction>(module.resolve("plimsorPlaySound"));
    if (play)
        play(&wavPath);
}
