/*
 * Reads a cookie expiry date by splitting the text at delimiter characters into tokens. Each token
 * goes to the first still-missing field it fits, tried as time, then day of month, then month,
 * then year. Tokens that fit nothing, such as weekday names or "GMT", are skipped. Two-digit years
 * are widened and ranges are checked. QDate rejects a day the month lacks, and the result is given
 * in UTC.
 */
#include "net/cookiedate.h"

#include <QTimeZone>

#include <array>

namespace {

bool isDelimiter(char c)
{
    // The delimiters are tab and the punctuation ranges. Digits, letters and the colon stay inside
    // tokens, so "10:18:14" is one token.
    const auto u = static_cast<unsigned char>(c);
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60)
        || (u >= 0x7B && u <= 0x7E);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads minDigits..maxDigits digits at pos; -1 when there are fewer or more.
int readNumber(QByteArrayView token, qsizetype &pos, int minDigits, int maxDigits)
{
    int value = 0;
    int digits = 0;
    // Leading digits only: with at most two allowed, "123" gives -1 at its third digit, while "7a"
    // gives 7 and leaves pos on the 'a'.
    while (pos < token.size() && isDigit(token[pos])) {
        if (++digits > maxDigits)
            return -1;
        value = value * 10 + (token[pos] - '0');
        ++pos;
    }
    return digits < minDigits ? -1 : value;
}

// 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT, then anything but a digit.
bool readTime(QByteArrayView token, int &hour, int &minute, int &second)
{
    qsizetype pos = 0;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            // The second and third numbers each need a colon before them, so "9:05" fails for want
            // of seconds, while "9:5:0Z" reads as 9, 5 and 0.
            if (pos >= token.size() || token[pos] != ':')
                return false;
            ++pos;
        }
        parts[i] = readNumber(token, pos, 1, 2);
        if (parts[i] < 0)
            return false;
    }
    hour = parts[0];
    minute = parts[1];
    second = parts[2];
    return true;
}

// minDigits..maxDigits digits, then anything but a digit.
bool readLeadingNumber(QByteArrayView token, int minDigits, int maxDigits, int &value)
{
    qsizetype pos = 0;
    value = readNumber(token, pos, minDigits, maxDigits);
    return value >= 0;
}

bool readMonth(QByteArrayView token, int &month)
{
    static constexpr std::array<const char *, 12> names
        = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };
    if (token.size() < 3)
        return false;
    // Only the first three letters count, in any case, so "June" and "JUNE" both give 6.
    const QByteArray prefix = token.first(3).toByteArray().toLower();
    for (int i = 0; i < 12; ++i) {
        if (prefix == names[i]) {
            month = i + 1;
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<QDateTime> parseCookieDate(QByteArrayView text)
{
    int hour = -1, minute = -1, second = -1, day = -1, month = -1, year = -1;
    bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;

    qsizetype pos = 0;
    // For "Wed, 09 Jun 2021 10:18:14 GMT", "09" is the day and "Jun" the month. "2021" is too long
    // for a day, so it is the year, and "10:18:14" is the time; "Wed" and "GMT" fit nothing.
    while (pos < text.size()) {
        while (pos < text.size() && isDelimiter(text[pos]))
            ++pos;
        const qsizetype start = pos;
        while (pos < text.size() && !isDelimiter(text[pos]))
            ++pos;
        const QByteArrayView token = text.sliced(start, pos - start);
        if (token.isEmpty())
            continue;
        // Each kind is taken from the first token that fits it; a token
        // fits one kind at most, tried in this order.
        if (!foundTime && readTime(token, hour, minute, second))
            foundTime = true;
        else if (!foundDay && readLeadingNumber(token, 1, 2, day))
            foundDay = true;
        else if (!foundMonth && readMonth(token, month))
            foundMonth = true;
        else if (!foundYear && readLeadingNumber(token, 2, 4, year))
            foundYear = true;
    }
    if (!foundTime || !foundDay || !foundMonth || !foundYear)
        return std::nullopt;

    // Years 70 to 99 go into the 1900s and 0 to 69 into the 2000s, so "94" gives 1994 and "05"
    // gives 2005.
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    // Time parts have at most two digits, so only their upper bounds are checked, and readMonth
    // only yields 1 to 12.
    if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(hour, minute, second), QTimeZone::utc());
}
