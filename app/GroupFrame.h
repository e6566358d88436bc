#pragma once
#include <QColor>
#include <QString>

class QPainter;
class QWidget;

namespace vx {

// Caption and items of a framed group start this far from its left edge.
constexpr int kGroupSideMargin = 8;

// Paints a captioned group's background, its etched frame (a dark line with a light one
// just inside it, visible on any background colour) and its caption, which interrupts the
// frame's top line. The frame's top runs through the middle of the caption's line.
void PaintGroupFrame(QPainter& painter, const QWidget& group, const QString& caption,
                     const QColor& background, const QColor& captionColor);

} // namespace vx
