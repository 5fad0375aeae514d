#pragma once

// The three settings of the main window that the worker reads anew in every
// cycle. The window keeps one copy up to date on every change of the controls,
// so the worker thread can take it at any moment without touching a widget.

#include <QString>
#include <QStringList>

struct WorkerSettings {
    // The lines of the filter list as the box holds them: untrimmed, blank
    // lines included, a wrapped line still one line.
    QStringList filterLines;
    // -1 nothing selected, 0 "两者", 1 "中文", 2 "英文".
    int languageIndex = 0;
    // The interval box's text as it stands; a value loaded from config.xml
    // stays raw (say "0") until the box is stepped or loses the focus.
    QString requestIntervalText = QStringLiteral("1");
};
