#pragma once
#include <functional>
#include <string>
#include <vector>

namespace vx {

// What the command line asks for. Anything else on it is ignored, as the window has no
// options: the program opens its window. "--look" takes every argument after it as a file
// to judge (`lookFiles`), "--help" among them included.
enum class StartRequest { Window, Help, Version, Look };
StartRequest ReadCommandLine(int argc, const char* const* argv,
                             std::vector<std::string>* lookFiles = nullptr);

// Texts printed on the console, in Japanese and in English (the console's locale may not
// show Japanese). Each ends with a newline.
std::string HelpText(const std::string& resultsFolder);
std::string VersionText();
std::string NoDesktopText();

// Whether a window can be opened at all: a display is named, or Qt is told which platform
// to use. Checked before the application object exists, since Qt aborts without one.
bool DesktopSessionNamed(const std::function<const char*(const char*)>& getenv);

} // namespace vx
