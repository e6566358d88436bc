/*
 * Builds the program's Japanese-capable interface font and makes it the application default.
 */
#include "app/Fonts.h"

#include <QApplication>
#include <QStringList>

namespace vx {

QFont DesignFont(int pixelSize, bool bold)
{
    QFont f;
    f.setFamilies(QStringList{QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                              QStringLiteral("Noto Sans CJK JP")});
    f.setStyleHint(QFont::SansSerif);
    // A zero or negative size becomes 1 px, as Qt does not accept pixel sizes below 1.
    f.setPixelSize(pixelSize > 0 ? pixelSize : 1);
    f.setBold(bold);
    return f;
}

void InstallInterfaceFont() { QApplication::setFont(DesignFont(12)); }

} // namespace vx
