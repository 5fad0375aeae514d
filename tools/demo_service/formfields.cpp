/*
 * Decodes name=value form text: parseFormFields splits it into pairs and passes each part through
 * percentDecode, and fieldValue looks up names in order.
 */
#include "tools/demo_service/formfields.h"

#include <QString>

namespace {

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string percentDecode(std::string_view encoded)
{
    std::string bytes;
    bytes.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // Two more characters must follow the percent sign. In "a%2" the percent is copied as it
        // is, while "%41" becomes one byte and both digits are skipped.
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            const int high = hexDigitValue(encoded[i + 1]);
            const int low = hexDigitValue(encoded[i + 2]);
            // A digit that is not hex, as in "%zz", leaves all three characters literal.
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(encoded[i]);
    }
    // UTF-8 is read only after every byte is collected, so a character spread over several %XX
    // escapes comes out whole.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

FormFields parseFormFields(std::string_view text)
{
    FormFields fields;
    while (!text.empty()) {
        const std::size_t end = text.find('&');
        const std::string_view piece = text.substr(0, end);
        // A trailing "&" leaves an empty rest, which ends the loop; "a=1&&b" yields (a, 1) and (b,
        // empty).
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (piece.empty())
            continue;
        // Only the first "=" splits the piece, so "x=1=2" gives the name x and the value 1=2.
        const std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos)
            fields.emplace_back(percentDecode(piece), std::string());
        else
            fields.emplace_back(
                percentDecode(piece.substr(0, equals)), percentDecode(piece.substr(equals + 1)));
    }
    return fields;
}

std::optional<std::string> fieldValue(const FormFields &fields, std::string_view name)
{
    for (const auto &[fieldName, value] : fields) {
        if (fieldName == name)
            return value;
    }
    return std::nullopt;
}
