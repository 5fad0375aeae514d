// The rule for an address's user info.

#include "common/base/userinfo.h"

namespace {

bool isSlash(QChar c)
{
    return c == u'/' || c == u'\\';
}

bool endsAuthority(QChar c)
{
    return isSlash(c) || c == u'?' || c == u'#' || c.unicode() <= 0x20 || c == u'\x7f' || c.isSpace()
        || c == u'"' || c == u'<' || c == u'>';
}

} // namespace

AuthorityInText authorityAfterScheme(QStringView text, qsizetype colon)
{
    AuthorityInText authority;
    authority.begin = colon + 1;
    while (authority.begin < text.size() && isSlash(text[authority.begin]))
        ++authority.begin;
    authority.userInfoEnd = authority.begin;
    authority.end = authority.begin;
    for (; authority.end < text.size() && !endsAuthority(text[authority.end]); ++authority.end) {
        if (text[authority.end] == u'@')
            authority.userInfoEnd = authority.end + 1;
    }
    return authority;
}
