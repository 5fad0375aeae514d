#include "noteplacement.h"

QPoint notePlacement(const QRect &workArea, const QSize &outerSize)
{
    const int top = workArea.height() - outerSize.height();
    const int left = workArea.width() - outerSize.width();
    return { left, top };
}
