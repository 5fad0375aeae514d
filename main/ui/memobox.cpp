#include "main/ui/memobox.h"

#include <QTextBlock>

MemoBox::MemoBox(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QStringList MemoBox::lines() const
{
    // Read block by block rather than through toPlainText(), which turns a
    // no-break space into a blank that trimming would then remove. Shift+Enter
    // puts a line separator inside a block; it breaks the line all the same.
    QStringList result;
    if (document()->isEmpty())
        return result;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next())
        result += block.text().split(QChar::LineSeparator);
    return result;
}

int MemoBox::lineCount() const
{
    return document()->isEmpty() ? 0 : document()->blockCount();
}
