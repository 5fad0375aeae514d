#pragma once

// The note's sound. It has a library of its own, linked only into the note's
// sound module, so that neither program loads the media stack unless a note
// has a sound to play.

#include <QString>

namespace platform {

// Starts playing a WAV file and returns at once; any failure is silent.
void playSoundAsync(const QString &wavPath);

} // namespace platform
