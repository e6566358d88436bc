#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "app/SignalExit.h"
#include "app/VersionForm.h"
#include "export/ResultsFolder.h"
#include "app/LookCommand.h"
#include "look/LookJudgeClient.h"
#include "look/LookJudgeGroup.h"
#include "look/LookJudgePool.h"
#include "platform/Clock.h"
#include "platform/DriveMap.h"
#include "platform/FileServices.h"
#include "platform/InstallLayout.h"
#include "webtrace/StoreReader.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <unistd.h>

namespace {

// While the application object is made: Qt stops the process when no window system can be
// reached; say why in both languages instead, and exit with an error.
void StartupMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    std::fprintf(stderr, "%s(%s)\n", vx::NoDesktopText().c_str(), message.toLocal8Bit().constData());
    std::fflush(stderr);
    _exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> lookFiles;
    switch (vx::ReadCommandLine(argc, argv, &lookFiles)) {
    case vx::StartRequest::Look: {
        // No more helpers than files.
        const int workers = std::max(1, std::min(vx::DefaultLookWorkers(), int(lookFiles.size())));
        vx::LookJudgePool judge(vx::LookJudgeFactory(workers), workers);
        return vx::RunLookCommand(lookFiles, judge, stdout, stderr);
    }
    case vx::StartRequest::Help: {
        const std::string folder =
            vx::ChooseResultsFolder(vx::ProgramFolder(), vx::ThisProgramIsInstalled());
        std::fputs(vx::HelpText(folder.empty() ? "~/.local/share/vexilo/Data/" : folder).c_str(),
                   stdout);
        return 0;
    }
    case vx::StartRequest::Version:
        std::fputs(vx::VersionText().c_str(), stdout);
        return 0;
    case vx::StartRequest::Window:
        break;
    }
    if (!vx::DesktopSessionNamed(std::getenv)) {
        std::fputs(vx::NoDesktopText().c_str(), stderr);
        return 1;
    }

    // The command line is otherwise ignored: Qt sees only the program's name.
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    std::unique_ptr<vx::Application> app;
    const QtMessageHandler previous = qInstallMessageHandler(StartupMessage);
    try {
        app = std::make_unique<vx::Application>(qtArgc, qtArgv);
    } catch (const std::exception& e) {
        // Without an application object there is no box to show it in.
        std::fprintf(stderr, "Vexilo: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "Vexilo: start-up failed\n");
        return 1;
    }
    qInstallMessageHandler(previous);

    return vx::RunEntry(app->dialogs(), [&app] {
        static const vx::DriveMap drives = vx::DriveMap::System();
        static const vx::SystemClock clock;
        // Copies of browser stores left by a run that was killed.
        vx::PrivateTempFolder::RemoveStale();
        // Starts nothing until a scan with a look box checked needs it; then a worker for
        // each processor (at most 8), each judging one file at a time.
        vx::LookJudgePool judge(vx::LookJudgeFactory(vx::DefaultLookWorkers()), vx::DefaultLookWorkers());
        vx::TForm1 form1(drives, app->dialogs(), clock);
        form1.SetLookJudge(&judge);
        // Ended from outside, the program leaves as File > 終了 does, and its copies go
        // with the window.
        vx::SignalExit signalExit([&form1] { form1.N5Click(); });
        vx::TForm2 form2(&form1);
        form1.SetVersionForm(&form2);
        form1.show();
        app->exec();
    });
}
