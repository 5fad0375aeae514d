#pragma once

// The plain text of a piece of HTML, as a feed's escaped html titles need it:
// markup removed, character references resolved.

#include <QString>
#include <QStringView>

// Tags, comments and declarations go; numeric references and the named
// references that titles use resolve; anything that is not markup (a lone
// "<" or "&", an unknown name) stays as written. Linear in the input.
QString plainTextOfHtml(QStringView html);
