/*
 * Loads Qt's Japanese base translation from Qt's own translations folder and installs it on the
 * running application.
 */
#include "app/QtTexts.h"
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace vx {

bool InstallJapaneseQtTexts()
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // A translator that failed to load is deleted, not left as the application's child.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace vx
