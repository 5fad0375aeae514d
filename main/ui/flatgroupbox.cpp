/*
 * Paints a group box itself: a frame that starts half a text line down, with the caption drawn
 * over it on a window-coloured patch so that the line seems to pass behind the caption.
 */
#include "main/ui/flatgroupbox.h"

#include <QPainter>
#include <QStyle>

namespace {

constexpr int captionIndent = 7;
constexpr int captionPadding = 2;

} // namespace

FlatGroupBox::FlatGroupBox(const QString &title, QWidget *parent) : QGroupBox(title, parent)
{
}

void FlatGroupBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const int lineY = metrics.height() / 2;
    painter.setPen(palette().color(QPalette::Mid));
    // The minus ones keep the right and bottom edges inside the widget.
    painter.drawRect(QRect(0, lineY, width() - 1, height() - lineY - 1));

    if (title().isEmpty())
        return;
    const QRect caption(
        captionIndent, 0, metrics.horizontalAdvance(title()) + 2 * captionPadding, metrics.height());
    painter.fillRect(caption, palette().color(QPalette::Window));
    style()->drawItemText(&painter, caption, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(),
        title(), QPalette::WindowText);
}
