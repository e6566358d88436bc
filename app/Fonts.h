#pragma once
#include <QFont>

namespace vx {

// The interface font at a pixel size: "ＭＳ Ｐゴシック" where installed, otherwise its
// metric-alike IPA P Gothic, then Noto Sans CJK JP.
QFont DesignFont(int pixelSize, bool bold = false);
// Makes the 12 px interface font the application's font, so the windows the program does
// not build itself (menus, pop-up lists, message boxes, tool tips) use it too instead of
// the desktop's default, which may be a fixed-width face.
void InstallInterfaceFont();

} // namespace vx
