// The date of a cookie's Expires attribute, on any bytes. A date that is read
// must be a real moment in UTC from 1601 on, and written back in the form
// servers use most (RFC 1123) it must read as the same moment.

#include "fuzz/fuzzcheck.h"
#include "net/cookiedate.h"

#include <QTimeZone>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const std::optional<QDateTime> date = parseCookieDate(bytes);
    if (!date)
        return 0;
    FUZZ_CHECK(date->isValid());
    FUZZ_CHECK(date->timeSpec() == Qt::UTC || date->timeZone() == QTimeZone::utc());
    FUZZ_CHECK(date->date().year() >= 1601 && date->date().year() <= 9999);

    static const QStringList months { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
        "Nov", "Dec" };
    const QString written = QStringLiteral("Mon, %1 %2 %3 %4 GMT")
                                .arg(date->date().day(), 2, 10, QLatin1Char('0'))
                                .arg(months.at(date->date().month() - 1))
                                .arg(date->date().year(), 4, 10, QLatin1Char('0'))
                                .arg(date->time().toString(QStringLiteral("HH:mm:ss")));
    const std::optional<QDateTime> again = parseCookieDate(written.toLatin1());
    FUZZ_CHECK(again && *again == *date);
    return 0;
}
