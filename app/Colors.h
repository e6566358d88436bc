#pragma once
#include <QColor>
#include <cstdint>

namespace vx {

// Colour values are kept in the 0x00BBGGRR form the window layout is written in.
QColor VclColor(std::uint32_t bbggrr);
std::uint32_t ToVclColor(const QColor& c);

// The "system" colours of the layout, taken from the application palette so they follow
// the desktop theme.
QColor SystemButtonFace();
QColor SystemWindow();
QColor SystemScrollBar();
QColor SystemWindowText();

} // namespace vx
