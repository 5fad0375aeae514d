// Builds without LayerShellQt: a note is a window like any other.

#include "platform/desktop.h"

namespace platform {

bool chooseLayerSurfaceForNote()
{
    return false;
}

bool noteIsLayerSurface()
{
    return false;
}

void placeLayerSurface(QWindow *, int, int, bool)
{
}

} // namespace platform
