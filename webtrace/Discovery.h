#pragma once
#include "platform/NoFollow.h"
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// A folder found below a drive root: its path relative to the root (ending in '/') and
// the folder it was when found.
struct FoundFolder {
    std::string relative;
    FileIdentity id;
};

// Every existing cookie folder of the Windows layouts below the drive root, in byte order
// of their paths: Documents and Settings/*/Cookies/,
// Users/*/AppData/Roaming/Microsoft/Windows/Cookies/ and
// Users/*/AppData/Local/Microsoft/Windows/INetCookies/. No link is followed below the root.
std::vector<FoundFolder> FindCookieFolders(int driveRootFd);

// The table and column a browser store keeps its hosts or URLs in.
enum class StoreKind { FirefoxCookies, FirefoxPlaces, ChromiumCookies, ChromiumHistory };

struct StoreSchema {
    const char* table;
    const char* column;
    bool urls;   // the column holds URLs, not hosts
    // Visit counts of a history table: a row counts only when one of them is above 0.
    const char* visits = nullptr;
    const char* typed = nullptr;
};
StoreSchema SchemaOf(StoreKind kind);

struct FoundStore {
    std::string relative;   // below the drive root
    StoreKind kind;
    FileIdentity id;
};

// Finds cookie folders or browser stores below a drive root in steps, so that a drive
// with many thousands of user or profile folders never holds the window: each Step works
// until its deadline and goes on from there. What it finds is what the functions below
// return.
class DiscoveryWalk {
public:
    enum class What { CookieFolders, BrowserStores };
    DiscoveryWalk(int driveRootFd, What what);
    ~DiscoveryWalk();
    DiscoveryWalk(const DiscoveryWalk&) = delete;
    DiscoveryWalk& operator=(const DiscoveryWalk&) = delete;

    // True when the walk is finished.
    bool Step(std::chrono::steady_clock::time_point deadline);
    // Once finished: in byte order of their paths (stores each once).
    std::vector<FoundFolder> TakeFolders();
    std::vector<FoundStore> TakeStores();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Every cookie and history store of Firefox and of the Chromium family (Chrome, Chromium,
// Edge, Brave) in the profile folders of Linux homes (home/*/, root/) and Windows users
// (Users/*/AppData/), in byte order of their paths, each file once. Only regular files are
// stores; no link is followed below the root.
std::vector<FoundStore> FindBrowserStores(int driveRootFd);

} // namespace vx
