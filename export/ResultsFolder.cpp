/*
 * Decides where results are saved and, for the user's own results folder, creates its whole chain
 * of folders before a save.
 */
#include "export/ResultsFolder.h"
#include "export/SaveFailure.h"
#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

} // namespace

std::string ChooseResultsFolder(const std::string& programFolder, bool installed,
                                const DataHome& where)
{
    // A run from the build folder keeps its results in Data/ beside the program.
    if (!installed)
        return WithSlash(programFolder) + "Data/";
    return UserResultsFolder(where);
}

std::string UserResultsFolder(const DataHome& where)
{
    std::string base;
    if (UsableUserFolder(where.xdgDataHome, where)) {
        base = *where.xdgDataHome;
    } else {
        const std::string home = UserHomeFolder(where);
        if (home.empty())
            return {};
        base = home + ".local/share";
    }
    return WithSlash(base) + "vexilo/Data/";
}

void PrepareResultsFolder(const std::string& folder)
{
    if (folder.empty())
        throw std::runtime_error(SaveFailureText("~/.local/share/vexilo/Data/", ENOENT));
    // Only this process's default user folder is built with its parents; any other is left to
    // EnsureFolder at save time.
    if (folder != UserResultsFolder())
        return;
    // Each level in turn from the root; levels that exist are used as they are.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string level = folder.substr(0, slash + 1);
        if (::mkdir(level.c_str(), 0700) == 0)
            continue;
        const int error = errno;
        // An existing folder may answer with another error first (a read-only volume).
        struct stat st{};
        if (::stat(level.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        // EEXIST here means the name exists but is no folder, so it is reported as ENOTDIR.
        throw std::runtime_error(SaveFailureText(level, error == EEXIST ? ENOTDIR : error));
    }
}

} // namespace vx
