#pragma once

// Charset names as servers send them, read by one rule for the service's
// answers and for feeds: where a Content-Type names one, and which names may
// be handed to the system's converter at all.

#include <QByteArray>

// The charset parameter of a Content-Type value, unquoted, without blanks
// around it and in lower case; empty when there is none.
QByteArray charsetParameter(const QByteArray &contentType);

// The system's converter reads suffixes such as "//IGNORE" or "//TRANSLIT" in
// a name, and an empty name means the locale's own charset; a name from the
// network may not steer it, so only plain names (a letter or digit, then
// letters, digits and "-_.:", at most 40 of them) are passed on.
bool isPlainCharsetName(const QByteArray &name);
