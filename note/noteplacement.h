#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the note's outer top-left corner goes: the work area's width and
// height minus the note's outer size (frame included). The work area's size is
// used, not its right and bottom edges, so a panel at the top or left of the
// screen lifts the note or moves it left by the panel's size; with the panel at
// the bottom or right the note sits exactly in the work area's corner.
QPoint notePlacement(const QRect &workArea, const QSize &outerSize);
