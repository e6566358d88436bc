/*
 * Converts between Qt colours and the layout's 0x00BBGGRR integers. It also reads the layout's
 * system colours from the active group of the application palette.
 */
#include "app/Colors.h"

#include <QGuiApplication>
#include <QPalette>

namespace vx {

QColor VclColor(std::uint32_t bbggrr)
{
    // Red sits in the low byte: 0x0000FF gives (255, 0, 0) and 0xFF0000 gives (0, 0, 255).
    return QColor(int(bbggrr & 0xFF), int((bbggrr >> 8) & 0xFF), int((bbggrr >> 16) & 0xFF));
}

std::uint32_t ToVclColor(const QColor& c)
{
    // The colour is converted to RGB first, so an HSV or CMYK colour yields its RGB components.
    // The top byte is always 0.
    const QColor rgb = c.toRgb();
    return std::uint32_t(rgb.red()) | (std::uint32_t(rgb.green()) << 8) |
           (std::uint32_t(rgb.blue()) << 16);
}

QColor SystemButtonFace()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
}

QColor SystemWindow()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
}

QColor SystemScrollBar()
{
    // Qt has no scroll-bar role; the mid-light shade is the grey a scroll-bar track shows.
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Midlight);
}

QColor SystemWindowText()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

} // namespace vx
