#pragma once

// The program's main icon: the window's icon and the notification icon.

#include <QIcon>

QIcon programIcon();
