#include "app/Application.h"
#include "app/MainForm.h"
#include "app/VersionForm.h"
#include "look/LookJudgeClient.h"
#include "platform/Clock.h"
#include "platform/DriveMap.h"
#include <cstdio>
#include <exception>
#include <memory>

int main(int /*argc*/, char** argv)
{
    // The layout is in pixels and is not scaled with the screen.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

    // The command line is ignored: Qt sees only the program's name.
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    std::unique_ptr<vx::Application> app;
    try {
        app = std::make_unique<vx::Application>(qtArgc, qtArgv);
    } catch (const std::exception& e) {
        // Without an application object there is no box to show it in.
        std::fprintf(stderr, "Vexilo: %s\n", e.what());
        return 0;
    } catch (...) {
        std::fprintf(stderr, "Vexilo: start-up failed\n");
        return 0;
    }

    return vx::RunEntry(app->dialogs(), [&app] {
        static const vx::DriveMap drives = vx::DriveMap::System();
        static const vx::SystemClock clock;
        // Starts nothing until a scan with a look box checked needs it.
        vx::LookJudgeClient judge;
        vx::TForm1 form1(drives, app->dialogs(), clock);
        form1.SetLookJudge(&judge);
        vx::TForm2 form2(&form1);
        form1.SetVersionForm(&form2);
        form1.show();
        app->exec();
    });
}
