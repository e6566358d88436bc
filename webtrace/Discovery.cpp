/*
 * Finds cookie folders or browser profile stores below a drive root by matching '/'-separated
 * patterns one folder level at a time, where "*" stands for any folder at that level. The walk
 * keeps an explicit stack of Frames, each an open folder holding the pattern remainders still to
 * match below it. Work does one small unit at a time (opening the root, expanding a frame, or
 * reading one listing entry), so Step can stop at a deadline and resume on the next call. A
 * pattern that runs out records the frame's folder or, for stores, the known store files inside
 * it. Finish runs once, after Work has nothing left: it sorts results by path and drops stores
 * already seen by file identity.
 */
#include "webtrace/Discovery.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string_view>
#include <unistd.h>

namespace vx {

namespace {

// Each "*" is one user folder, and a match is the cookie folder itself rather than a place to look
// for store files.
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
// Tried in each matched Chromium profile; both cookie paths are kept when both are regular files
// there.
constexpr StoreName kChromiumStores[] = {
    {"Network/Cookies", StoreKind::ChromiumCookies},
    {"Cookies", StoreKind::ChromiumCookies},
    {"History", StoreKind::ChromiumHistory},
};

// Opens each store name below the profile folder without following links and records only regular
// files; a missing name is skipped. `profile` ends in '/', so the store's path is a plain
// concatenation.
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

// An unknown kind falls to the default and gets the Chromium history schema.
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
    // What is still to be matched below a folder, and for which browser family.
    struct Rest {
        std::string_view text;
        Family family;
    };
    // One folder being expanded: the patterns left below it, and for their "*" level its
    // listing, read an entry a step. Patterns that share a level share its listing, so
    // every user folder is listed once however many profile places it may hold.
    struct Frame {
        UniqueFd fd;
        std::string relative;
        std::vector<Rest> rests;
        // Owns its own duplicate of fd (see Expand), so closedir here never closes `fd`.
        DIR* listing = nullptr;
        bool expanded = false;
        Frame(UniqueFd f, std::string r, std::vector<Rest> p)
            : fd(std::move(f)), relative(std::move(r)), rests(std::move(p)) {}
        ~Frame()
        {
            if (listing)
                closedir(listing);
        }
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;
    };

    // Borrowed from the caller and duplicated on the first Work, so it must stay open until the
    // first Step.
    int rootFd;
    What what;
    // Parallel to families: families[i] belongs to patterns[i]. Each Rest views these strings, so
    // they must not change once the walk has started.
    std::vector<std::string> patterns;
    std::vector<Family> families;
    // Tells the empty stack before the first step apart from the empty stack at the end.
    bool started = false;
    std::vector<std::unique_ptr<Frame>> stack;
    std::vector<FoundFolder> folders;
    std::vector<FoundStore> stores;
    bool finished = false;

    // A frame whose pattern ran out. For stores, its folder is searched for store files; otherwise
    // its identity is recorded, and a folder that cannot be stat'ed is left out.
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

    // Splits a frame's patterns by their next level: matches here, a "*" level (listed),
    // and named folders (opened now, walked as frames of their own).
    void Expand(Frame& top)
    {
        // Set first, so the next Work on a frame kept for its listing reads entries instead of
        // expanding again.
        top.expanded = true;
        std::vector<Rest> star;
        std::vector<std::pair<std::string_view, std::vector<Rest>>> named;
        for (const Rest& r : top.rests) {
            if (r.text.empty()) {
                Found(top, r.family);
                continue;
            }
            const std::size_t slash = r.text.find('/');
            const std::string_view part = r.text.substr(0, slash);
            // A last level leaves an empty rest, which matches in the folder it opens.
            const Rest after{slash == std::string_view::npos ? std::string_view() : r.text.substr(slash + 1),
                             r.family};
            if (part == "*") {
                star.push_back(after);
                continue;
            }
            auto it = std::find_if(named.begin(), named.end(), [&](const auto& n) { return n.first == part; });
            if (it == named.end())
                named.emplace_back(part, std::vector<Rest>{after});
            else
                it->second.push_back(after);
        }
        std::vector<std::unique_ptr<Frame>> children;
        for (auto& [part, rests] : named) {
            const std::string name(part);
            // A named folder that is missing or is a link yields no child, which drops every
            // pattern that runs through it.
            UniqueFd sub = OpenFolderAt(top.fd.get(), name.c_str());
            if (sub.ok())
                children.push_back(std::make_unique<Frame>(std::move(sub), top.relative + name + "/",
                                                           std::move(rests)));
        }
        top.rests = std::move(star);
        if (!top.rests.empty()) {
            // fdopendir takes ownership of its descriptor and closedir closes it. The listing
            // therefore gets a duplicate, which keeps the frame's own fd open for openat and
            // fstatat.
            const int fd = fcntl(top.fd.get(), F_DUPFD_CLOEXEC, 0);
            top.listing = fd >= 0 ? fdopendir(fd) : nullptr;
            // When fdopendir fails it has not taken the duplicate, so the duplicate is closed
            // here.
            if (!top.listing && fd >= 0)
                close(fd);
        }
        if (!top.listing)
            stack.pop_back();   // `top` is gone from here on
        // Children go above the frame and are walked to the end before its listing is read, so the
        // stack grows with depth, not with the number of entries.
        for (auto& child : children)
            stack.push_back(std::move(child));
    }

    // One small piece of work; false when there is none left.
    bool Work()
    {
        if (stack.empty()) {
            if (started)
                return false;
            started = true;
            // The root frame owns a duplicate, so popping it never closes the caller's descriptor.
            // If duplication fails, the walk ends with nothing found.
            const int fd = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
            if (fd < 0)
                return false;
            std::vector<Rest> all;
            for (std::size_t i = 0; i < patterns.size(); ++i)
                all.push_back({patterns[i], families[i]});
            stack.push_back(std::make_unique<Frame>(UniqueFd(fd), std::string(), std::move(all)));
            // Returns without expanding, so the caller can check its deadline between the two
            // steps.
            return true;
        }
        Frame& top = *stack.back();
        if (!top.expanded) {
            Expand(top);
            return true;
        }
        // Reached only with a listing, since Expand pops every frame that has none.
        const dirent* e = readdir(top.listing);
        if (!e) {
            stack.pop_back();
            return true;
        }
        const std::string_view name(e->d_name);
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW skips links to folders here, and OpenFolderAt refuses one that
        // appears in between.
        if (name == "." || name == ".." ||
            fstatat(top.fd.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            return true;
        UniqueFd sub = OpenFolderAt(top.fd.get(), e->d_name);
        if (sub.ok())
            stack.push_back(std::make_unique<Frame>(std::move(sub), top.relative + std::string(name) + "/",
                                                    top.rests));
        return true;
    }

    void Finish()
    {
        // std::string compares as unsigned bytes: byte order of the paths.
        std::sort(folders.begin(), folders.end(),
                  [](const FoundFolder& a, const FoundFolder& b) { return a.relative < b.relative; });
        std::sort(stores.begin(), stores.end(),
                  [](const FoundStore& a, const FoundStore& b) { return a.relative < b.relative; });
        // Because the sort runs first, the store kept for each file identity is the one with the
        // smallest path, and a file reached by two paths appears once.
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
    const auto add = [this](std::string pattern, Family family) {
        state_->patterns.push_back(std::move(pattern));
        state_->families.push_back(family);
    };
    // The family given here is never read, since Found ignores it outside BrowserStores.
    if (what == What::CookieFolders) {
        for (const char* pattern : kCookieFolderPatterns)
            add(pattern, Family::Firefox);
        return;
    }
    for (const char* home : kLinuxHomes)
        for (const ProfilePattern& p : kLinuxProfiles)
            add(std::string(home) + "/" + p.profiles, p.family);
    for (const ProfilePattern& p : kWindowsProfiles)
        add(std::string(p.base) + "/" + p.profiles, p.family);
}

DiscoveryWalk::~DiscoveryWalk() = default;

// Each call does at least one Work before reading the clock, so a deadline that has already passed
// still makes progress. Once the walk is finished, later calls return true at once and Finish is
// not run again.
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
    // The deadline is the largest time point, which now() never reaches, so the first Step runs
    // the whole walk.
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
