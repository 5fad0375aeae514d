#pragma once

// The encoding of one form-field value in the body of a service request.

#include <QByteArray>
#include <QString>

// Every character up to U+0020, every character above U+007F, and the
// fourteen characters * < > # % " { } | \ ^ [ ] ` become their UTF-8 bytes,
// each written as "%" and two upper-case hexadecimal digits; a surrogate pair
// is one character. Everything else, "&", "=", "+", "/", "?" and ":"
// included, goes unchanged, so an "&" in a value does split the field on the
// wire. A lone surrogate is written as U+FFFD.
QByteArray percentEncodeValue(const QString &value);

// Appends one character as its UTF-8 bytes, each "%" and two upper-case
// hexadecimal digits; shared with the reading of addresses.
void appendPercentEncoded(QByteArray &out, char32_t c);
