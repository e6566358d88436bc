/*
 * A panel-style button: it fills its rectangle with one colour, draws up to two one-pixel bevels
 * inside it, and centres a caption in what is left. Mouse presses become mouseDown, mouseUp and
 * clicked signals, which the main form uses for the pressed look and for the action. Each setter
 * repaints only when its value really changes. Colours are held as QColor and converted from and
 * to packed integers through VclColor and ToVclColor. Held buttons are tracked in pressed_, which
 * is cleared on hide or disable.
 */
#include "app/PanelButton.h"

#include "app/Colors.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace vx {

PanelButton::PanelButton(QWidget* parent)
    : QWidget(parent), color_(SystemButtonFace()), fontColor_(SystemWindowText())
{
    // paintEvent fills the whole rectangle, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PanelButton::setCaption(const QString& caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    update();
}

void PanelButton::setColor(std::uint32_t vcl) { setColorQ(VclColor(vcl)); }

std::uint32_t PanelButton::color() const { return ToVclColor(color_); }

void PanelButton::setColorQ(const QColor& c)
{
    if (c == color_)
        return;
    color_ = c;
    update();
}

void PanelButton::setFontColor(std::uint32_t vcl) { setFontColorQ(VclColor(vcl)); }

std::uint32_t PanelButton::fontColor() const { return ToVclColor(fontColor_); }

void PanelButton::setFontColorQ(const QColor& c)
{
    if (c == fontColor_)
        return;
    fontColor_ = c;
    update();
}

void PanelButton::setBevelOuter(Bevel b)
{
    if (b == outer_)
        return;
    outer_ = b;
    update();
}

void PanelButton::setBevelInner(Bevel b)
{
    if (b == inner_)
        return;
    inner_ = b;
    update();
}

namespace {

// One pixel of bevel along the edges of r; returns r shrunk by that pixel.
QRect DrawBevel(QPainter& p, const QRect& r, Bevel b, const QPalette& pal)
{
    // None, or no room left, draws nothing and keeps the whole rectangle.
    if (b == Bevel::None || r.width() <= 0 || r.height() <= 0)
        return r;
    const QColor light = pal.color(QPalette::Active, QPalette::Light);
    const QColor dark = pal.color(QPalette::Active, QPalette::Dark);
    // Raised puts the light edge top-left; Lowered swaps the two colours.
    const QColor& topLeft = b == Bevel::Raised ? light : dark;
    const QColor& bottomRight = b == Bevel::Raised ? dark : light;
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    // Two bevels on a 75×25 button leave 71×21 for the caption.
    return r.adjusted(1, 1, -1, -1);
}

} // namespace

void PanelButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), color_);
    QRect r = DrawBevel(p, rect(), outer_, palette());
    r = DrawBevel(p, r, inner_, palette());
    // A button too small for its bevels has no room left for text.
    if (!caption_.isEmpty() && r.isValid()) {
        p.setPen(fontColor_);
        p.setFont(font());
        p.setClipRect(r);
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, caption_);
    }
}

void PanelButton::press(QMouseEvent* event, bool doubleClick)
{
    const Qt::MouseButton b = event->button();
    if (b == Qt::NoButton)
        return;
    pressed_ |= b;
    if (b == Qt::LeftButton)
        leftPressIsDoubleClick_ = doubleClick;
    event->accept();
    emit mouseDown(b);
}

void PanelButton::mousePressEvent(QMouseEvent* event) { press(event, false); }

void PanelButton::mouseDoubleClickEvent(QMouseEvent* event) { press(event, true); }

void PanelButton::mouseReleaseEvent(QMouseEvent* event)
{
    const Qt::MouseButton b = event->button();
    if (!(pressed_ & b))
        return;
    pressed_ &= ~Qt::MouseButtons(b);
    event->accept();
    // Releasing the left button outside the panel still emits mouseUp, to restore the look, but no
    // clicked.
    const bool over = rect().contains(event->position().toPoint());
    if (b == Qt::LeftButton) {
        const bool click = over && !leftPressIsDoubleClick_;
        leftPressIsDoubleClick_ = false;
        if (click)
            emit clicked();
        emit mouseUp(b);
        return;
    }
    // Only the left button keeps the mouse; another button released elsewhere belongs to
    // whatever is under the pointer.
    if (over || (pressed_ & Qt::LeftButton))
        emit mouseUp(b);
}

void PanelButton::changeEvent(QEvent* event)
{
    // A panel disabled or hidden while a button is held never sees that release; forget
    // the press so the next one starts clean.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        pressed_ = {};
    QWidget::changeEvent(event);
}

void PanelButton::hideEvent(QHideEvent* event)
{
    // Forgets held buttons; a release that arrives after the hide is then ignored because pressed_
    // no longer holds that button.
    pressed_ = {};
    QWidget::hideEvent(event);
}

} // namespace vx
