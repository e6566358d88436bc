#pragma once
#include "scan/Findings.h"
#include "scan/Walk.h"
#include "webtrace/Discovery.h"
#include "platform/NoFollow.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vx {

class PrivateTempFolder;
class StoreReader;

// The three boxes of the web-survey panel, read when a web-site scan starts.
struct WebTraceOptions {
    bool users = false;      // every user's cookie folder, Windows layouts
    bool content = false;    // the sites inside cookie files
    bool browsers = false;   // Firefox and Chromium-family cookie and history stores
};

// The part of a web-site scan beyond the designed cookie folder: once the walk of one
// root has ended, the next cookie folder is walked, then the browser stores are read in
// steps. Drives the walk from outside: the walk itself is unchanged.
class WebTraceScan {
public:
    // Work one store tick may do before it hands the window back.
    static constexpr std::chrono::milliseconds kTickBudget{4};

    WebTraceScan();
    ~WebTraceScan();
    WebTraceScan(const WebTraceScan&) = delete;
    WebTraceScan& operator=(const WebTraceScan&) = delete;

    // At the start of a scan, after the walk root is fixed. Stays inactive unless the
    // target is a web-site target and a further root or the stores are asked for.
    void Start(int target, const WebTraceOptions& options, const std::string& driveRoot,
               const std::string& firstRoot);
    // Whether ticks go through Tick instead of the plain walk step.
    bool Active() const { return active_; }
    // One tick: a walk step (and the move to the next root when one has ended) or a step
    // of store reading. True when the whole scan has ended.
    bool Tick(ScanView& view, FileReporter& reporter, const Clock& clock,
              const std::function<void(std::uint32_t)>& showFoundCount);
    // The scan was ended early or the program ends: reading stops, copies are removed.
    void End();

    // The store being read, while one is (the full path), for the displays and tests.
    const std::string& CurrentStore() const { return storePath_; }

    // What the last scan Start made active walked and read, kept after it ends until the
    // next Start, for a report: whether it was widened at all, every cookie folder begun
    // (the designed one first) and, when stores were looked for, how many were read.
    bool Widened() const { return widened_; }
    const std::vector<WalkedFolder>& WalkedFolders() const { return walkedFolders_; }
    const std::optional<StoreTally>& Stores() const { return storeTally_; }

private:
    class HoldBackView;

    bool AfterWalk(ScanView& view, const Clock& clock);
    // Whether a folder found below the drive root is still that folder, reached with no
    // link followed.
    bool StillThere(const FoundFolder& folder) const;
    bool StoreTick(ScanView& view, const Clock& clock,
                   const std::function<void(std::uint32_t)>& showFoundCount);

    bool active_ = false;
    bool readingStores_ = false;
    int target_ = 0;
    WebTraceOptions options_;
    std::string driveRoot_;
    UniqueFd rootFd_;
    std::unique_ptr<HoldBackView> holdBack_;

    bool afterWalk_ = false;   // the walk of the current root has ended
    std::unique_ptr<DiscoveryWalk> discovery_;
    bool foldersFound_ = false;
    std::vector<FoundFolder> folders_;
    std::size_t nextFolder_ = 0;
    std::set<FileIdentity> walked_;
    const FoundFolder* nextRoot_ = nullptr;   // begun, not yet opened by the walk

    std::vector<FoundStore> stores_;
    std::size_t nextStore_ = 0;
    std::unique_ptr<PrivateTempFolder> temp_;
    std::unique_ptr<StoreReader> reader_;
    std::string storePath_;
    bool judging_ = false;

    bool widened_ = false;
    std::vector<WalkedFolder> walkedFolders_;
    std::optional<StoreTally> storeTally_;
};

} // namespace vx
