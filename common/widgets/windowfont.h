#pragma once

#include <QFont>
#include <QStringList>

// The font of both programs' windows: Tahoma at 11 pixels (8 points at 96
// dots per inch) where the desktop has it, with a CJK family behind it so the
// Chinese texts never fall to boxes. The layouts are in pixels, so the size
// is given in pixels too.
inline QFont windowFont()
{
    QFont font;
    font.setFamilies({ QStringLiteral("Tahoma"), QStringLiteral("Noto Sans CJK SC") });
    font.setPixelSize(11);
    return font;
}
