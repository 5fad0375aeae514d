#pragma once

// The status log: one line per status report of the Start handler and the
// worker. It is emptied before an append once it holds more than 1000 lines,
// so it never holds more than 1001 and the clearing costs one emptying per
// thousand lines.

#include "main/ui/memobox.h"

class StatusLog : public MemoBox {
    Q_OBJECT

public:
    static constexpr int maxLinesBeforeClearing = 1000;

    explicit StatusLog(QWidget *parent = nullptr);

    // Appends one line and scrolls it into view. Window thread only.
    void appendLine(const QString &line);
};
