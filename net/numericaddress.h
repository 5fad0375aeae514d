#pragma once

// A host written as numbers needs no lookup, goes to a SOCKS proxy as an
// address, is checked against a certificate's IP entries and is matched by
// no_proxy's address ranges; one rule says which hosts those are.

#include <QByteArray>

#include <boost/asio/ip/address.hpp>

#include <optional>

// The IPv4 or IPv6 address the host is written as (IPv6 without brackets, as
// Origin keeps it); nullopt for a name.
std::optional<boost::asio::ip::address> numericAddress(const QByteArray &host);
