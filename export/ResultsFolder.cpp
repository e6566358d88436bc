#include "export/ResultsFolder.h"
#include "export/SaveFailure.h"
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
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

bool WritableFolder(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return {};
}

} // namespace

std::string ChooseResultsFolder(const std::string& programFolder)
{
    const std::string beside = WithSlash(programFolder) + "Data/";
    if (WritableFolder(WithSlash(programFolder)) || WritableFolder(beside))
        return beside;
    const std::string user = UserResultsFolder();
    return user.empty() ? beside : user;
}

std::string UserResultsFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const std::string home = HomeFolder();
        if (home.empty())
            return {};
        base = WithSlash(home) + ".local/share";
    }
    return WithSlash(base) + "vexilo/Data/";
}

void PrepareResultsFolder(const std::string& folder)
{
    if (folder.empty() || folder != UserResultsFolder())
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
        throw std::runtime_error(SaveFailureText(level, error == EEXIST ? ENOTDIR : error));
    }
}

} // namespace vx
