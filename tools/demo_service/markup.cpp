/*
 * Cleans text of the characters XML 1.0 forbids, then either escapes it or wraps it in CDATA. Both
 * public functions run the same cleaning pass first, and the fallback in cdataOrEscaped calls
 * escapeMarkup on text that is already clean, which cleaning again leaves unchanged.
 */
#include "tools/demo_service/markup.h"

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

bool isForbiddenControl(unsigned char byte)
{
    // Example: "a\x01b" becomes "a", U+FFFD, "b", while tab, newline and carriage return pass
    // through.
    return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

// U+FFFE and U+FFFF are EF BF BE and EF BF BF in UTF-8.
bool startsWithNonCharacter(std::string_view text, std::size_t at)
{
    // at + 2 < size makes sure all three bytes exist, so a truncated EF BF at the very end is
    // copied as it is.
    return at + 2 < text.size() && static_cast<unsigned char>(text[at]) == 0xEF
        && static_cast<unsigned char>(text[at + 1]) == 0xBF
        && (static_cast<unsigned char>(text[at + 2]) == 0xBE
            || static_cast<unsigned char>(text[at + 2]) == 0xBF);
}

std::string withoutForbiddenCharacters(std::string_view text)
{
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isForbiddenControl(static_cast<unsigned char>(text[i]))) {
            clean += replacementCharacter;
        } else if (startsWithNonCharacter(text, i)) {
            clean += replacementCharacter;
            // Skips the second and third bytes of the non-character; the loop's ++i then moves
            // past the last one.
            i += 2;
        } else {
            clean.push_back(text[i]);
        }
    }
    return clean;
}

} // namespace

std::string escapeMarkup(std::string_view text)
{
    std::string escaped;
    for (const char c : withoutForbiddenCharacters(text)) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped.push_back(c);
        }
    }
    return escaped;
}

std::string cdataOrEscaped(std::string_view text)
{
    const std::string clean = withoutForbiddenCharacters(text);
    // One "]]>" would end the section early. For example, "x]]>y" comes back as x]]&gt;y with no
    // CDATA at all.
    if (clean.find("]]>") != std::string::npos)
        return escapeMarkup(clean);
    return "<![CDATA[" + clean + "]]>";
}
