#pragma once

#include <QString>

// Starts playing the note's WAV file and returns at once; silent on failure.
void playNoteSound(const QString &wavPath);
