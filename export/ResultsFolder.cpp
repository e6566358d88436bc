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

std::optional<std::string> Env(const char* name)
{
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

// The owner of the path's nearest part that exists (the folder a save would create in).
std::optional<uid_t> NearestOwner(std::string path)
{
    while (!path.empty()) {
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0)
            return st.st_uid;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return std::nullopt;
        path.resize(slash == 0 ? 1 : slash);
    }
    return std::nullopt;
}

bool Usable(const std::optional<std::string>& base, const DataHome& where)
{
    if (!base || base->empty() || (*base)[0] != '/')
        return false;
    if (where.user != 0)
        return true;
    const std::optional<uid_t> owner = NearestOwner(*base);
    return owner && *owner == 0;
}

} // namespace

DataHome DataHome::OfThisProcess()
{
    DataHome d;
    d.xdgDataHome = Env("XDG_DATA_HOME");
    d.home = Env("HOME");
    d.user = ::geteuid();
    if (const passwd* pw = ::getpwuid(d.user); pw && pw->pw_dir)
        d.accountHome = pw->pw_dir;
    return d;
}

std::string ChooseResultsFolder(const std::string& programFolder, bool installed,
                                const DataHome& where)
{
    if (!installed)
        return WithSlash(programFolder) + "Data/";
    return UserResultsFolder(where);
}

std::string UserResultsFolder(const DataHome& where)
{
    std::string base;
    if (Usable(where.xdgDataHome, where)) {
        base = *where.xdgDataHome;
    } else {
        std::optional<std::string> home = where.home;
        if (!Usable(home, where))
            home = where.accountHome;
        if (!home || home->empty() || (*home)[0] != '/')
            return {};
        base = WithSlash(*home) + ".local/share";
    }
    return WithSlash(base) + "vexilo/Data/";
}

void PrepareResultsFolder(const std::string& folder)
{
    if (folder.empty())
        throw std::runtime_error(SaveFailureText("~/.local/share/vexilo/Data/", ENOENT));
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
        throw std::runtime_error(SaveFailureText(level, error == EEXIST ? ENOTDIR : error));
    }
}

} // namespace vx
