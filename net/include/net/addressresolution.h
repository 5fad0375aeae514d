#pragma once

// Relative addresses resolved the way the client resolves a redirect's
// Location, for callers that meet links relative to a downloaded page.

#include <QString>

#include <optional>

// The reference read as browsers read it and resolved against base (RFC 3986
// section 5.2); the reference's fragment is kept. nullopt when base is no
// absolute http or https address, or the result is none.
std::optional<QString> resolveAddressAgainst(const QString &base, const QString &reference);
