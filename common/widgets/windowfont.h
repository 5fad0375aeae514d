#pragma once

// The font both programs' windows are drawn in.

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace WindowFontFamily {
inline const QString preferred = QStringLiteral("Tahoma");
inline const QString chinese = QStringLiteral("Noto Sans CJK SC");
} // namespace WindowFontFamily

// Tahoma at 11 pixels (8 points at 96 dots per inch) where the desktop has
// it, with a CJK family behind it so the Chinese texts never fall to boxes.
// The layouts are in pixels, so the size is given in pixels too.
//
// Where the desktop has the CJK family but no Tahoma, only the CJK family is
// named: it is the font Qt ends up with there anyway, but a missing family
// named first is Qt's first try for every script the window draws, and each
// failed try has fontconfig sort every font on the system into stand-ins for
// it: a tenth of the instructions a note runs before its first paint, though
// only a millisecond or so of its time. Either family missing, both are named
// as ever, so the fallbacks are those Qt has always taken. Needs the
// application object.
inline QFont windowFont()
{
    const auto installed = [](const QString &family) { return !QFontDatabase::styles(family).isEmpty(); };
    QFont font;
    if (!installed(WindowFontFamily::preferred) && installed(WindowFontFamily::chinese))
        font.setFamilies({ WindowFontFamily::chinese });
    else
        font.setFamilies({ WindowFontFamily::preferred, WindowFontFamily::chinese });
    font.setPixelSize(11);
    return font;
}
