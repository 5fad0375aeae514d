#pragma once

// The bytes of a service answer as text, before its outcome is read
// (serviceanswer.h).

#include <QByteArray>
#include <QString>

// An answer's body as text by the charset its Content-Type names: ISO-8859-1
// when there is none or it is unknown; a leading byte-order-mark character is
// dropped.
QString decodeBody(const QByteArray &contentType, const QByteArray &body);
