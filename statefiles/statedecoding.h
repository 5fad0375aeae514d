#pragma once

// Decoding of a state file's bytes, with the choice of what an unmarked file
// is taken to be.

#include <QByteArray>
#include <QString>

enum class UnmarkedBytes {
    LocaleCharset, // files the user makes: read in the machine's own character set
    Utf8, // files only this program writes: read back as it wrote them
};

QString decodeStateBytes(const QByteArray &bytes, UnmarkedBytes unmarked);
