#include "webtrace/Discovery.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string_view>
#include <unistd.h>

namespace vx {

namespace {

// The folders of one level, never through a link; "." and ".." left out.
std::vector<std::string> SubfolderNames(int dirFd)
{
    std::vector<std::string> names;
    const int fd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return names;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return names;
    }
    while (const dirent* e = readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            names.emplace_back(name);
    }
    closedir(dir);
    return names;
}

// Expands a '/'-separated pattern whose "*" components stand for one folder level each,
// from an open folder; calls `found` with the relative path (ending in '/') and the open
// folder of every match.
template <class Found>
void Expand(int dirFd, std::string_view pattern, const std::string& relative, Found&& found)
{
    if (pattern.empty()) {
        found(relative, dirFd);
        return;
    }
    const std::size_t slash = pattern.find('/');
    const std::string_view part = pattern.substr(0, slash);
    const std::string_view rest =
        slash == std::string_view::npos ? std::string_view() : pattern.substr(slash + 1);
    auto descend = [&](const std::string& name) {
        UniqueFd sub = OpenFolderAt(dirFd, name.c_str());
        if (sub.ok())
            Expand(sub.get(), rest, relative + name + "/", found);
    };
    if (part == "*") {
        for (const std::string& name : SubfolderNames(dirFd))
            descend(name);
    } else {
        descend(std::string(part));
    }
}

constexpr const char* kCookieFolderPatterns[] = {
    "Documents and Settings/*/Cookies",
    "Users/*/AppData/Roaming/Microsoft/Windows/Cookies",
    "Users/*/AppData/Local/Microsoft/Windows/INetCookies",
};

enum class Family { Firefox, Chromium };

struct ProfilePattern {
    const char* base;
    const char* profiles;
    Family family;
};

constexpr const char* kLinuxHomes[] = {"home/*", "root"};
constexpr ProfilePattern kLinuxProfiles[] = {
    {nullptr, ".mozilla/firefox/*", Family::Firefox},
    {nullptr, ".config/mozilla/firefox/*", Family::Firefox},
    {nullptr, "snap/firefox/common/.mozilla/firefox/*", Family::Firefox},
    {nullptr, ".var/app/org.mozilla.firefox/.mozilla/firefox/*", Family::Firefox},
    {nullptr, ".config/google-chrome/*", Family::Chromium},
    {nullptr, ".config/chromium/*", Family::Chromium},
    {nullptr, ".config/microsoft-edge/*", Family::Chromium},
    {nullptr, ".config/BraveSoftware/Brave-Browser/*", Family::Chromium},
    {nullptr, "snap/chromium/common/chromium/*", Family::Chromium},
};
constexpr ProfilePattern kWindowsProfiles[] = {
    {"Users/*/AppData", "Roaming/Mozilla/Firefox/Profiles/*", Family::Firefox},
    {"Users/*/AppData", "Local/Google/Chrome/User Data/*", Family::Chromium},
    {"Users/*/AppData", "Local/Microsoft/Edge/User Data/*", Family::Chromium},
    {"Users/*/AppData", "Local/Chromium/User Data/*", Family::Chromium},
    {"Users/*/AppData", "Local/BraveSoftware/Brave-Browser/User Data/*", Family::Chromium},
};

struct StoreName {
    const char* relative;
    StoreKind kind;
};
constexpr StoreName kFirefoxStores[] = {
    {"cookies.sqlite", StoreKind::FirefoxCookies},
    {"places.sqlite", StoreKind::FirefoxPlaces},
};
constexpr StoreName kChromiumStores[] = {
    {"Network/Cookies", StoreKind::ChromiumCookies},
    {"Cookies", StoreKind::ChromiumCookies},
    {"History", StoreKind::ChromiumHistory},
};

void CollectStores(int profileFd, const std::string& profile, Family family,
                   std::vector<FoundStore>& out)
{
    auto take = [&](const StoreName& s) {
        struct stat st {};
        UniqueFd f = OpenRegularFileBelow(profileFd, s.relative, &st);
        if (f.ok())
            out.push_back({profile + s.relative, s.kind, IdentityOf(st)});
    };
    if (family == Family::Firefox)
        std::for_each(std::begin(kFirefoxStores), std::end(kFirefoxStores), take);
    else
        std::for_each(std::begin(kChromiumStores), std::end(kChromiumStores), take);
}

} // namespace

StoreSchema SchemaOf(StoreKind kind)
{
    switch (kind) {
    case StoreKind::FirefoxCookies:
        return {"moz_cookies", "host", false};
    case StoreKind::FirefoxPlaces:
        return {"moz_places", "url", true, "visit_count"};
    case StoreKind::ChromiumCookies:
        return {"cookies", "host_key", false};
    case StoreKind::ChromiumHistory:
    default:
        return {"urls", "url", true, "visit_count", "typed_count"};
    }
}

std::vector<FoundFolder> FindCookieFolders(int driveRootFd)
{
    std::vector<FoundFolder> out;
    for (const char* pattern : kCookieFolderPatterns) {
        Expand(driveRootFd, pattern, std::string(), [&](const std::string& rel, int fd) {
            struct stat st {};
            if (fstat(fd, &st) == 0)
                out.push_back({rel, IdentityOf(st)});
        });
    }
    std::sort(out.begin(), out.end(),
              [](const FoundFolder& a, const FoundFolder& b) { return a.relative < b.relative; });
    return out;
}

std::vector<FoundStore> FindBrowserStores(int driveRootFd)
{
    std::vector<FoundStore> all;
    auto profiles = [&](std::string_view pattern, Family family) {
        Expand(driveRootFd, pattern, std::string(), [&](const std::string& rel, int fd) {
            CollectStores(fd, rel, family, all);
        });
    };
    for (const char* home : kLinuxHomes)
        for (const ProfilePattern& p : kLinuxProfiles)
            profiles(std::string(home) + "/" + p.profiles, p.family);
    for (const ProfilePattern& p : kWindowsProfiles)
        profiles(std::string(p.base) + "/" + p.profiles, p.family);

    // std::string compares as unsigned bytes: byte order of the paths.
    std::sort(all.begin(), all.end(),
              [](const FoundStore& a, const FoundStore& b) { return a.relative < b.relative; });
    std::vector<FoundStore> out;
    std::set<FileIdentity> seen;
    for (FoundStore& s : all)
        if (seen.insert(s.id).second)
            out.push_back(std::move(s));
    return out;
}

} // namespace vx
