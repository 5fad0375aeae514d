#pragma once

// Where an address leads: its scheme, host and port. Requests to one origin
// share a kept connection, a proxy answer and a Retry-After hold, and a
// redirected form post may stay within one; so an origin is read by one rule,
// compared as a whole and written out in one form.

#include <QByteArray>
#include <QUrl>

struct Origin {
    QByteArray scheme; // lower case
    // Lower case, international names in their ASCII form, IPv6 without
    // brackets: as it goes to the resolver, a proxy and the certificate check.
    QByteArray host;
    quint16 port = 0; // the scheme's default when the address names none

    // The origin of an address as QUrl has read it.
    static Origin of(const QUrl &address);

    bool usesTls() const { return scheme == "https"; }
    bool hasDefaultPort() const;
    // The host as an address writes it: an IPv6 address in brackets.
    QByteArray hostInAddress() const;
    // "host:port", as CONNECT names its target.
    QByteArray hostAndPort() const;
    // "scheme://host:port", the port always written out: for messages and as
    // a key. Never user info, a path or a query.
    QByteArray text() const;

    bool operator==(const Origin &) const = default;
};
