#pragma once

// The document type that RSS 0.91 feeds name in their DOCTYPE, as Netscape
// published it: besides the elements, it declares the ISO 8859-1 character
// entities of HTML 4 (&nbsp; to &yuml;), which such feeds use freely. The
// reader knows them by heart, so the document type is never fetched.

#include <string_view>

constexpr std::string_view kRss091PublicId = "-//Netscape Communications//DTD RSS 0.91//EN";

// The character an entity of that document type stands for (U+00A0 to
// U+00FF), or 0 when it declares no entity of that name.
char32_t rss091EntityCharacter(std::string_view name);
