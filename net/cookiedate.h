#pragma once

// The date of a cookie's Expires attribute. Servers write it in every format
// the web has known (RFC 1123, RFC 850 with two-digit years, asctime, and
// mixtures of them), so it is read by the forgiving token rules browsers
// share (RFC 6265 section 5.1.1) rather than by one strict grammar.

#include <QByteArrayView>
#include <QDateTime>

#include <optional>

// The moment in UTC; nullopt when a time, day, month or year is missing or
// out of range, or the day does not exist in that month.
std::optional<QDateTime> parseCookieDate(QByteArrayView text);
