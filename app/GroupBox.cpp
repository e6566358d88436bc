/*
 * Replaces Qt's group box painting with the shared etched frame, on the window colour, using the
 * disabled caption colour while the box is disabled.
 */
#include "app/GroupBox.h"
#include "app/GroupFrame.h"
#include <QPainter>

namespace vx {

void GroupBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintGroupFrame(p, *this, title(), palette().color(QPalette::Window),
                    palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                    QPalette::WindowText));
}

} // namespace vx
