// The module plimsor loads when there is a sound to play; see notesound.cpp.

#include "platform/sound.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT void plimsorPlaySound(const QString *wavPath)
{
    platform::playSoundAsync(*wavPath);
}
