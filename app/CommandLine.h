#pragma once
#include <functional>
#include <string>

namespace vx {

// What the command line asks for. Anything else on it is ignored, as the window has no
// options: the program opens its window.
enum class StartRequest { Window, Help, Version };
StartRequest ReadCommandLine(int argc, const char* const* argv);

// Texts printed on the console, in Japanese and in English (the console's locale may not
// show Japanese). Each ends with a newline.
std::string HelpText(const std::string& resultsFolder);
std::string VersionText();
std::string NoDesktopText();

// Whether a window can be opened at all: a display is named, or Qt is told which platform
// to use. Checked before the application object exists, since Qt aborts without one.
bool DesktopSessionNamed(const std::function<const char*(const char*)>& getenv);

} // namespace vx
