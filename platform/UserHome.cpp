/*
 * Finds the current user's home folder from $HOME and the password database. For the root user, it
 * refuses an environment folder whose nearest existing part belongs to someone else. DataHome
 * gathers the inputs once, UsableUserFolder judges a candidate, and UserHomeFolder picks one and
 * makes it end in '/'.
 */
#include "platform/UserHome.h"
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

std::optional<std::string> Env(const char* name)
{
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

// The owner of the path's nearest part that exists (the folder something would be created in).
std::optional<uid_t> NearestOwner(std::string path)
{
    while (!path.empty()) {
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0)
            return st.st_uid;
        // Trailing slashes go first, then the last part: a missing "/a/b/" becomes "/a", and "/x"
        // becomes "/" because its slash is at 0, so an absolute path ends at the root at worst; a
        // relative one with no slash gives nothing.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return std::nullopt;
        path.resize(slash == 0 ? 1 : slash);
    }
    return std::nullopt;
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

bool UsableUserFolder(const std::optional<std::string>& base, const DataHome& where)
{
    if (!base || base->empty() || (*base)[0] != '/')
        return false;
    if (where.user != 0)
        return true;
    const std::optional<uid_t> owner = NearestOwner(*base);
    return owner && *owner == 0;
}

std::string UserHomeFolder(const DataHome& where)
{
    std::optional<std::string> home = where.home;
    if (!UsableUserFolder(home, where))
        home = where.accountHome;
    if (!home || home->empty() || (*home)[0] != '/')
        return {};
    std::string out = *home;
    if (out.back() != '/')
        out += '/';
    return out;
}

} // namespace vx
