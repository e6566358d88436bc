/*
 * Finds the installed data folder from a program's folder and a relative or absolute data path,
 * confirmed by a marker file; the running program counts as installed when that folder is found
 * from bin/.
 */
#include "platform/InstallLayout.h"
#include "platform/FileServices.h"
#include <sys/stat.h>

#ifndef VX_DATA_FROM_BINDIR
#define VX_DATA_FROM_BINDIR "../share/vexilo"
#endif
#ifndef VX_DATA_FROM_LIBEXECDIR
#define VX_DATA_FROM_LIBEXECDIR "../../share/vexilo"
#endif

namespace vx {

const char* const kDataFromBinDir = VX_DATA_FROM_BINDIR;
const char* const kDataFromLibexecDir = VX_DATA_FROM_LIBEXECDIR;
const char* const kInstalledMarker = "installed";

std::string InstalledDataFolder(const std::string& programFolder,
                                const std::string& dataFromProgram)
{
    if (programFolder.empty() || dataFromProgram.empty())
        return {};
    // An absolute data path stands alone; a relative one joins the program folder, so "/opt/x/bin"
    // and "../share/vexilo" give "/opt/x/bin/../share/vexilo/".
    std::string data = dataFromProgram[0] == '/'
                           ? dataFromProgram
                           : programFolder + (programFolder.back() == '/' ? "" : "/") +
                                 dataFromProgram;
    if (data.back() != '/')
        data += '/';
    struct stat st{};
    if (::lstat((data + kInstalledMarker).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return data;
}

bool ThisProgramIsInstalled()
{
    return !InstalledDataFolder(ProgramFolder(), kDataFromBinDir).empty();
}

} // namespace vx
