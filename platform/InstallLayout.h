#pragma once
#include <string>

namespace vx {

// Where the install rules put the program's data (share/vexilo), relative to the folder of
// an installed program in bin/ and in libexec/vexilo/. Set by the build from its install
// folders, so a relocated prefix (`cmake --install --prefix`) keeps them right.
extern const char* const kDataFromBinDir;
extern const char* const kDataFromLibexecDir;
// The file the install rules put into the data folder to mark an installed program.
extern const char* const kInstalledMarker;

// The installed data folder (ending in '/') of a program whose folder is `programFolder`,
// `dataFromProgram` away: found by the marker, a regular file (a link is not followed).
// Empty for a program that runs from its build folder, which has no marker there.
std::string InstalledDataFolder(const std::string& programFolder,
                                const std::string& dataFromProgram);

// The running program, from bin/: installed (by the package or `cmake --install`) or not.
bool ThisProgramIsInstalled();

} // namespace vx
