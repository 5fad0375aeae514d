#pragma once

// Form bodies and query strings as the programs send them: name=value pairs
// joined by "&", values percent-encoded as UTF-8. Unlike HTML forms, the
// programs send a blank as %20 and a plus sign unchanged, so "+" decodes to "+".

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Turns every %XX into its byte; a percent sign without two hex digits stays
// as it is. The bytes are then read as UTF-8, a broken sequence becoming
// U+FFFD, so that whatever a client sends can be echoed back as valid text.
std::string percentDecode(std::string_view encoded);

// Splits at "&" and at the first "=" of each piece; a piece without "=" is a
// name with an empty value. Empty pieces are passed over.
FormFields parseFormFields(std::string_view text);

// The value of the first field of that name, if there is one.
std::optional<std::string> fieldValue(const FormFields &fields, std::string_view name);
