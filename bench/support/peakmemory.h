#pragma once

// The high-water mark of this process's resident memory, as the kernel keeps
// it in /proc/self/status (VmHWM). Resetting it first lets a benchmark see
// the peak of one step alone, not of whatever ran before it.

#include <QtGlobal>

// Sets the mark back to the current resident size; false where the kernel
// does not allow it (then the mark still holds earlier peaks).
bool resetPeakResident();

// VmHWM in KiB, or -1 when it cannot be read.
qint64 peakResidentKiB();
