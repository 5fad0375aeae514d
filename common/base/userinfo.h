#pragma once

// Where an address carries its user name and password: the one rule for
// every place that takes them off, the log lines (a scan of free text,
// diagnostics.h) as well as the links, targets and keys the client's
// address reading gives (net/addressresolution.h). Two readings of the same
// thing would drift apart, and a password that one of them misses is shown
// or kept.

#include <QStringView>

// An authority in a text: [begin, end), whose user info, its "@" included,
// is [begin, userInfoEnd); userInfoEnd == begin when it has none.
struct AuthorityInText {
    qsizetype begin = 0;
    qsizetype userInfoEnd = 0;
    qsizetype end = 0;

    bool hasUserInfo() const { return userInfoEnd > begin; }
};

// The authority of the address whose scheme ends at the colon at `colon` in
// text. It follows the colon and any slashes or backslashes (browsers take
// both, and take none, alike); it ends where a path, query or fragment
// begins, or at a character no address holds unescaped (a blank, a control
// character, a double quote, an angle bracket), which in free text ends the
// address itself. Its last "@" ends the user info, as browsers read it.
AuthorityInText authorityAfterScheme(QStringView text, qsizetype colon);
