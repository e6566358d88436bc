/*
 * Builds the program's icon in several sizes from the bundled resources and installs it on the
 * running GUI application, together with the desktop entry name.
 */
#include "app/AppIdentity.h"
#include <QGuiApplication>

static void InitIconResources() { Q_INIT_RESOURCE(resources); }

namespace vx {

QIcon ApplicationIcon()
{
    InitIconResources();
    QIcon icon;
    // Each size gets its own PNG, so Qt can choose a drawn size instead of scaling one image.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/app/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}

void InstallApplicationIdentity()
{
    QGuiApplication::setWindowIcon(ApplicationIcon());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kApplicationId));
}

} // namespace vx
