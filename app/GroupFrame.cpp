/*
 * Paints a group's etched frame and caption with a painter, measured from the group's own font and
 * palette.
 */
#include "app/GroupFrame.h"
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

namespace vx {

void PaintGroupFrame(QPainter& p, const QWidget& group, const QString& caption,
                     const QColor& background, const QColor& captionColor)
{
    const QRect all = group.rect();
    p.fillRect(all, background);
    const QFontMetrics fm = group.fontMetrics();
    // This is half the caption's line height: with a 14 px line, the frame's top edge lies at y 7.
    const int frameTop = fm.height() / 2;
    const QRect outer(0, frameTop, all.width() - 1, all.height() - frameTop - 1);
    const QPalette& pal = group.palette();
    p.setPen(pal.color(QPalette::Active, QPalette::Dark));
    // The light rectangle is the dark one moved one pixel right and down, which gives the etched
    // double line.
    p.drawRect(outer.adjusted(0, 0, -1, -1));
    p.setPen(pal.color(QPalette::Active, QPalette::Light));
    p.drawRect(outer.adjusted(1, 1, 0, 0));
    if (caption.isEmpty())
        return;
    const QRect textRect(kGroupSideMargin, 0, fm.horizontalAdvance(caption), fm.height());
    // The caption's backing is one pixel wider on each side, so the frame line stops just short of
    // the text.
    p.fillRect(textRect.adjusted(-1, 0, 1, 0), background);
    p.setPen(captionColor);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
}

} // namespace vx
