#pragma once
#include <QIcon>

namespace vx {

// The application id: the name of the desktop entry, the AppStream component and the icon.
inline constexpr char kApplicationId[] = "io.github.vexilo.Vexilo";

// The application icon in every size drawn (16 to 256 px; 32 px is the 16-colour design).
QIcon ApplicationIcon();
// Gives every window the icon and tells the desktop which entry the program belongs to.
void InstallApplicationIdentity();

} // namespace vx
