/*
 * Reads the command line into a single start request and builds the console texts for help, the
 * version and a missing desktop. It also checks the environment for a display. Arguments are
 * scanned left to right, the first recognised option decides, and unknown ones are skipped. The
 * environment lookup is passed in as a function, so a caller can supply values without touching
 * the process environment.
 */
#include "app/CommandLine.h"
#include <cstring>

#ifndef VX_VERSION
// Used when the build defines no version, so the version line then reads "Vexilo 0".
#define VX_VERSION "0"
#endif

namespace vx {

StartRequest ReadCommandLine(int argc, const char* const* argv, std::vector<std::string>* lookFiles)
{
    // A null entry ends the scan even before argc is reached.
    for (int i = 1; i < argc && argv[i]; ++i) {
        if (std::strcmp(argv[i], "--look") == 0) {
            // Everything after --look is taken as a file, options included. "--look a --help"
            // gives Look with the files a and --help, while "--help --look a" gives Help and
            // collects nothing.
            if (lookFiles)
                for (int j = i + 1; j < argc && argv[j]; ++j)
                    lookFiles->emplace_back(argv[j]);
            return StartRequest::Look;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return StartRequest::Help;
        if (std::strcmp(argv[i], "--version") == 0)
            return StartRequest::Version;
    }
    return StartRequest::Window;
}

std::string HelpText(const std::string& resultsFolder)
{
    return "使い方: vexilo [--help | --version | --look ファイル...]\n"
           "Usage: vexilo [--help | --version | --look FILE...]\n"
           "\n"
           "ドライブの動画・画像ファイルと、アダルトサイト・出会い系サイト・不明なWEBサイトへの\n"
           "アクセスの痕跡を調査するウィンドウを開きます。\n"
           "Opens a window that looks through a drive for video and image files and for traces\n"
           "of visits to adult, dating or unknown web sites.\n"
           "\n"
           "  -h, --help   この説明を表示して終了します / show this help and exit\n"
           "  --version    バージョンを表示して終了します / show the version and exit\n"
           "  --look FILE...\n"
           "               ウィンドウを開かずに、各ファイルが成人向けに見えるかを調査と同じ方法で\n"
           "               判定し、1 ファイル 1 行で表示します / judge each file by its look as a\n"
           "               scan does, without a window; one line a file:\n"
           "               PATH<TAB>SCORE<TAB>drawing<TAB>hentai<TAB>neutral<TAB>porn<TAB>sexy\n"
           "               (SCORE = hentai + porn + sexy, four decimals), or\n"
           "               PATH<TAB>not-judged<TAB>REASON. Links are not followed; only\n"
           "               regular files are read; nothing is written. Exit status 0 when\n"
           "               every file was judged, 1 otherwise, 2 when no file is named\n"
           "\n"
           "検出結果の保存先 / detection lists are saved in:\n"
           "  " + resultsFolder + "\n";
}

// String-literal concatenation joins the version into one literal at compile time.
std::string VersionText() { return "Vexilo " VX_VERSION "\n"; }

std::string NoDesktopText()
{
    return "Vexilo: 起動するにはデスクトップ環境（X11 または Wayland）が必要です。\n"
           "Vexilo: a desktop session (X11 or Wayland) is needed to open its window.\n";
}

bool DesktopSessionNamed(const std::function<const char*(const char*)>& getenv)
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = getenv(name);
        // A variable that is set but empty counts as unset.
        if (value && *value)
            return true;
    }
    return false;
}

} // namespace vx
