#pragma once

// The window's multi-line text box: editable, long lines wrapped at the box's
// width, no scroll bars. Its lines are the paragraphs of its text, so a
// wrapped phrase stays one line.

#include <QPlainTextEdit>
#include <QStringList>

class MemoBox : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit MemoBox(QWidget *parent = nullptr);

    // An empty box has no lines, not one empty line.
    QStringList lines() const;
    int lineCount() const;
};
