// Where a note goes on the screen: the single note's corner and the stack of
// notes that grows from it.

#include "note/noteplacement.h"

#include <QtGlobal>

namespace {

// How many steps of `step` fit from `first` down to `lowest`, the first one
// included; at least one, so a note always has somewhere to go.
int stepsDownTo(int first, int lowest, int step)
{
    if (first < lowest)
        return 1;
    return (first - lowest) / step + 1;
}

} // namespace

QPoint notePlacement(const QRect &workArea, const QSize &outerSize)
{
    const int top = workArea.height() - outerSize.height();
    const int left = workArea.width() - outerSize.width();
    return { left, top };
}

int notePlacesInWorkArea(const QRect &workArea, const QSize &outerSize)
{
    const QPoint first = notePlacement(workArea, outerSize);
    const int rows = notePlacesInColumn(workArea, outerSize);
    const int columns = stepsDownTo(first.x(), workArea.left(), outerSize.width() + noteStackGap);
    return rows * columns;
}

int notePlacesInColumn(const QRect &workArea, const QSize &outerSize)
{
    const QPoint first = notePlacement(workArea, outerSize);
    return stepsDownTo(first.y(), workArea.top(), outerSize.height() + noteStackGap);
}

QPoint notePlacement(const QRect &workArea, const QSize &outerSize, int place)
{
    const QPoint first = notePlacement(workArea, outerSize);
    const int rows = notePlacesInColumn(workArea, outerSize);
    const int index = qMax(0, place) % notePlacesInWorkArea(workArea, outerSize);
    const int column = index / rows;
    const int row = index % rows;
    return { first.x() - column * (outerSize.width() + noteStackGap),
        first.y() - row * (outerSize.height() + noteStackGap) };
}
