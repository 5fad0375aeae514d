/*
 * Parses the host with asio's make_address, which accepts only an IPv4 or IPv6 literal; any parse
 * error yields nullopt.
 */
#include "net/numericaddress.h"

std::optional<boost::asio::ip::address> numericAddress(const QByteArray &host)
{
    boost::system::error_code notNumeric;
    const boost::asio::ip::address address = boost::asio::ip::make_address(host.toStdString(), notNumeric);
    if (notNumeric)
        return std::nullopt;
    return address;
}
