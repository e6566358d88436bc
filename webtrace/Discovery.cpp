#include "webtrace/Discovery.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string_view>
#include <unistd.h>

namespace vx {

namespace {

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

struct DiscoveryWalk::State {
    // One folder of the pattern being expanded: the part of the pattern left below it,
    // and, for a "*" level, its listing, read a few entries a step.
    struct Frame {
        UniqueFd fd;
        std::string relative;
        std::string_view rest;
        DIR* listing = nullptr;
        ~Frame()
        {
            if (listing)
                closedir(listing);
        }
        Frame(UniqueFd f, std::string r, std::string_view p) : fd(std::move(f)), relative(std::move(r)), rest(p) {}
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;
    };
    struct Pattern {
        std::string text;
        Family family;
    };

    int rootFd;
    What what;
    std::vector<Pattern> patterns;
    std::size_t nextPattern = 0;
    std::vector<std::unique_ptr<Frame>> stack;
    std::vector<FoundFolder> folders;
    std::vector<FoundStore> stores;
    bool finished = false;

    void Found(const Frame& f, Family family)
    {
        if (what == What::BrowserStores) {
            CollectStores(f.fd.get(), f.relative, family, stores);
            return;
        }
        struct stat st {};
        if (fstat(f.fd.get(), &st) == 0)
            folders.push_back({f.relative, IdentityOf(st)});
    }

    // One small piece of work; false when there is none left.
    bool Work()
    {
        if (stack.empty()) {
            if (nextPattern >= patterns.size())
                return false;
            const int fd = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
            ++nextPattern;
            if (fd >= 0)
                stack.push_back(std::make_unique<Frame>(UniqueFd(fd), std::string(),
                                                        patterns[nextPattern - 1].text));
            return true;
        }
        const Family family = patterns[nextPattern - 1].family;
        Frame& top = *stack.back();
        if (top.listing) {
            const dirent* e = readdir(top.listing);
            if (!e) {
                stack.pop_back();
                return true;
            }
            const std::string_view name(e->d_name);
            struct stat st {};
            if (name == "." || name == ".." ||
                fstatat(top.fd.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISDIR(st.st_mode))
                return true;
            UniqueFd sub = OpenFolderAt(top.fd.get(), e->d_name);
            if (sub.ok())
                stack.push_back(std::make_unique<Frame>(std::move(sub), top.relative + std::string(name) + "/", top.rest));
            return true;
        }
        if (top.rest.empty()) {
            Found(top, family);
            stack.pop_back();
            return true;
        }
        const std::size_t slash = top.rest.find('/');
        const std::string_view part = top.rest.substr(0, slash);
        const std::string_view rest =
            slash == std::string_view::npos ? std::string_view() : top.rest.substr(slash + 1);
        if (part == "*") {
            const int fd = fcntl(top.fd.get(), F_DUPFD_CLOEXEC, 0);
            top.listing = fd >= 0 ? fdopendir(fd) : nullptr;
            if (!top.listing) {
                if (fd >= 0)
                    close(fd);
                stack.pop_back();
                return true;
            }
            top.rest = rest;
            return true;
        }
        UniqueFd sub = OpenFolderAt(top.fd.get(), std::string(part).c_str());
        std::string relative = top.relative + std::string(part) + "/";
        stack.pop_back();
        if (sub.ok())
            stack.push_back(std::make_unique<Frame>(std::move(sub), std::move(relative), rest));
        return true;
    }

    void Finish()
    {
        // std::string compares as unsigned bytes: byte order of the paths.
        std::sort(folders.begin(), folders.end(),
                  [](const FoundFolder& a, const FoundFolder& b) { return a.relative < b.relative; });
        std::sort(stores.begin(), stores.end(),
                  [](const FoundStore& a, const FoundStore& b) { return a.relative < b.relative; });
        std::vector<FoundStore> once;
        std::set<FileIdentity> seen;
        for (FoundStore& s : stores)
            if (seen.insert(s.id).second)
                once.push_back(std::move(s));
        stores = std::move(once);
        finished = true;
    }
};

DiscoveryWalk::DiscoveryWalk(int driveRootFd, What what) : state_(std::make_unique<State>())
{
    state_->rootFd = driveRootFd;
    state_->what = what;
    if (what == What::CookieFolders) {
        for (const char* pattern : kCookieFolderPatterns)
            state_->patterns.push_back({pattern, Family::Firefox});
        return;
    }
    for (const char* home : kLinuxHomes)
        for (const ProfilePattern& p : kLinuxProfiles)
            state_->patterns.push_back({std::string(home) + "/" + p.profiles, p.family});
    for (const ProfilePattern& p : kWindowsProfiles)
        state_->patterns.push_back({std::string(p.base) + "/" + p.profiles, p.family});
}

DiscoveryWalk::~DiscoveryWalk() = default;

bool DiscoveryWalk::Step(std::chrono::steady_clock::time_point deadline)
{
    State& s = *state_;
    if (s.finished)
        return true;
    // A listing entry or a folder opened is a few microseconds; the clock is read after
    // each, as a slow disk may make one take far longer.
    while (s.Work())
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    s.Finish();
    return true;
}

std::vector<FoundFolder> DiscoveryWalk::TakeFolders() { return std::move(state_->folders); }
std::vector<FoundStore> DiscoveryWalk::TakeStores() { return std::move(state_->stores); }

std::vector<FoundFolder> FindCookieFolders(int driveRootFd)
{
    DiscoveryWalk walk(driveRootFd, DiscoveryWalk::What::CookieFolders);
    while (!walk.Step(std::chrono::steady_clock::time_point::max())) {
    }
    return walk.TakeFolders();
}

std::vector<FoundStore> FindBrowserStores(int driveRootFd)
{
    DiscoveryWalk walk(driveRootFd, DiscoveryWalk::What::BrowserStores);
    while (!walk.Step(std::chrono::steady_clock::time_point::max())) {
    }
    return walk.TakeStores();
}

} // namespace vx
