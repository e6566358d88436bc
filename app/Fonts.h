#pragma once
#include <QFont>

namespace vx {

// The interface font at a pixel size: "ＭＳ Ｐゴシック" where installed, otherwise its
// metric-alike IPA P Gothic, then Noto Sans CJK JP.
QFont DesignFont(int pixelSize, bool bold = false);

} // namespace vx
