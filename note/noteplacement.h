// Where a note goes on the screen: the single note's corner and the stack of
// notes that grows from it.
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

// The space between two notes of the stack, in both directions.
constexpr int noteStackGap = 6;

// How many notes fit in the stack: columns rising from the first place, each
// next note directly above the one before, then a new column to the left.
// Always at least one, however small the work area.
int notePlacesInWorkArea(const QRect &workArea, const QSize &outerSize);

// How many notes one column of the stack holds; at least one.
int notePlacesInColumn(const QRect &workArea, const QSize &outerSize);

// The outer top-left corner of a place in the stack; place 0 is the single
// note's place above. A place beyond what the work area holds (the work area
// shrank while notes were shown) wraps round to the first column again rather
// than leaving the screen.
QPoint notePlacement(const QRect &workArea, const QSize &outerSize, int place);
