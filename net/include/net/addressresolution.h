#pragma once

// Relative addresses resolved the way the client resolves a redirect's
// Location, for callers that meet links relative to a downloaded page, and
// addresses stripped of the user name and password they may carry.

#include <QString>

#include <optional>

// The reference read as browsers read it and resolved against base (RFC 3986
// section 5.2); the reference's fragment is kept. nullopt when base is no
// absolute http or https address, or the result is none.
std::optional<QString> resolveAddressAgainst(const QString &base, const QString &reference);

// The address as the client reads it, without the user name and password of
// its authority: the client never sends them, so the address asks the same
// server for the same thing, and a link resolved against it or a copy kept of
// it does not spread them. nullopt when it is no http or https address.
std::optional<QString> addressWithoutUserInfo(const QString &address);
