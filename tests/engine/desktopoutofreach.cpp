// Built only by the test engine_desktopoutofreach, which expects it not to
// compile: the engine links the system's platform library but not the
// desktop's, so the desktop's header must be out of its reach.

#include "platform/desktop.h"
