/*
 * Appends status lines, clearing the log past the cap, and keeps the newest line in view.
 */
#include "main/ui/statuslog.h"

#include <QScrollBar>

StatusLog::StatusLog(QWidget *parent) : MemoBox(parent)
{
}

void StatusLog::appendLine(const QString &line)
{
    if (lineCount() > maxLinesBeforeClearing)
        clear();
    appendPlainText(line);
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}
