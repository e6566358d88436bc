#include "webtrace/WebScan.h"
#include "scan/Findings.h"
#include "scan/RootSequence.h"
#include "scan/ScanState.h"
#include "webtrace/Hosts.h"
#include "webtrace/StoreReader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <sys/stat.h>

namespace vx {

namespace {

const char kNoFiles[] = "ファイルが存在しません。";
const char kHeld[] = "保留";

// The line after a store's hosts when it was not read whole.
const char* NoteText(StoreNote note)
{
    switch (note) {
    case StoreNote::Partial:
        return "(一部のみ読み取り)";
    case StoreNote::NoSpace:
        return "(一時フォルダの空きが足りないため読み取らず)";
    case StoreNote::TooLarge:
        return "(ブラウザの記録としては大きすぎるため読み取らず)";
    case StoreNote::Unreadable:
        return "(通常の形式でないため読み取らず)";
    case StoreNote::None:
    default:
        return nullptr;
    }
}

} // namespace

// Forwards the walk's displays to the window, but holds back the line that says a root
// was empty: with several roots it is written once, only when none held anything.
class WebTraceScan::HoldBackView final : public ScanView {
public:
    ScanView* window = nullptr;
    bool held = false;        // some root held a file or folder
    bool emptyRoot = false;   // some root could be listed and was empty

    void AddFolderLine(std::string_view name) override
    {
        held = true;
        window->AddFolderLine(name);
    }
    void AddFileLine(std::string_view name) override
    {
        held = true;
        window->AddFileLine(name);
    }
    void AddResultLine(std::string_view text) override
    {
        if (text == kNoFiles)
            emptyRoot = true;
        else
            window->AddResultLine(text);
    }
    void ShowDepth(unsigned depth) override { window->ShowDepth(depth); }
    void ShowAccessCount(std::uint32_t count) override { window->ShowAccessCount(count); }
    void ShowElapsed(std::string_view text) override { window->ShowElapsed(text); }
    void RepaintNow() override { window->RepaintNow(); }
    int TargetIndex() const override { return window->TargetIndex(); }
};

WebTraceScan::WebTraceScan() : holdBack_(std::make_unique<HoldBackView>()) {}

WebTraceScan::~WebTraceScan()
{
    End();
}

void WebTraceScan::End()
{
    reader_.reset();
    temp_.reset();
    discovery_.reset();
    afterWalk_ = false;
    rootFd_.Reset();
    active_ = false;
    readingStores_ = false;
    judging_ = false;
    storePath_.clear();
}

void WebTraceScan::Start(int target, const WebTraceOptions& options,
                         const std::string& driveRoot, const std::string& firstRoot)
{
    End();
    *holdBack_ = HoldBackView();
    foldersFound_ = false;
    folders_.clear();
    nextFolder_ = 0;
    walked_.clear();
    nextRoot_ = nullptr;
    stores_.clear();
    nextStore_ = 0;
    widened_ = false;
    walkedFolders_.clear();
    storeTally_.reset();

    const bool webTarget = target == tmAdultSites || target == tmDatingSites || target == tmUnknownWeb;
    if (!webTarget || !(options.users || options.browsers))
        return;
    active_ = true;
    widened_ = true;
    walkedFolders_.push_back({firstRoot, false});
    if (options.browsers)
        storeTally_ = StoreTally{};
    target_ = target;
    options_ = options;
    driveRoot_ = driveRoot;
    rootFd_ = OpenFolderByPath(driveRoot);
    // The designed folder is walked by its path; it counts as walked whatever it is.
    struct stat st {};
    if (stat(firstRoot.c_str(), &st) == 0)
        walked_.insert(IdentityOf(st));
}

bool WebTraceScan::Tick(ScanView& view, FileReporter& reporter, const Clock& clock,
                        const std::function<void(std::uint32_t)>& showFoundCount)
{
    if (readingStores_)
        return StoreTick(view, clock, showFoundCount);
    holdBack_->window = &view;
    if (!afterWalk_) {
        // Checked again in the tick whose walk step opens it: a pause may lie between.
        if (nextRoot_ && !StillThere(*std::exchange(nextRoot_, nullptr))) {
            afterWalk_ = true;
        } else {
            nextRoot_ = nullptr;
            ScanView& walkView = options_.users ? static_cast<ScanView&>(*holdBack_) : view;
            const bool ended = HddCheck(walkView, reporter, clock);
            walkedFolders_.back().listed = ScanState.rootOpened;
            if (!ended)
                return false;
            afterWalk_ = true;
        }
    }
    return AfterWalk(view, clock);
}

bool WebTraceScan::StillThere(const FoundFolder& folder) const
{
    UniqueFd fd = OpenFolderBelow(rootFd_.get(), folder.relative);
    struct stat st {};
    return fd.ok() && fstat(fd.get(), &st) == 0 && IdentityOf(st) == folder.id;
}

bool WebTraceScan::AfterWalk(ScanView& view, const Clock& clock)
{
    const auto deadline = std::chrono::steady_clock::now() + kTickBudget;
    // Finding folders and stores takes steps of its own: a drive may hold many thousands
    // of user and profile folders.
    const auto discover = [&](DiscoveryWalk::What what) {
        if (!discovery_)
            discovery_ = std::make_unique<DiscoveryWalk>(rootFd_.get(), what);
        if (discovery_->Step(deadline))
            return true;
        const TScanState& s = ScanState;
        ShowElapsedTime(view, clock, s.startHour, s.startMinute, s.startSecond);
        return false;
    };
    if (options_.users) {
        if (!foldersFound_) {
            if (rootFd_.ok()) {
                if (!discover(DiscoveryWalk::What::CookieFolders))
                    return false;
                folders_ = discovery_->TakeFolders();
                discovery_.reset();
            }
            foldersFound_ = true;
        }
        while (nextFolder_ < folders_.size()) {
            const FoundFolder& f = folders_[nextFolder_++];
            if (!walked_.insert(f.id).second)
                continue;
            BeginNextWalkRoot(driveRoot_ + f.relative, &f.id);
            walkedFolders_.push_back({driveRoot_ + f.relative, false});
            nextRoot_ = &f;
            afterWalk_ = false;
            return false;
        }
        if (!holdBack_->held && holdBack_->emptyRoot) {
            view.AddResultLine(kNoFiles);
            holdBack_->emptyRoot = false;
        }
    }
    if (options_.browsers && rootFd_.ok()) {
        if (!discover(DiscoveryWalk::What::BrowserStores))
            return false;
        stores_ = discovery_->TakeStores();
        discovery_.reset();
        storeTally_->found = std::uint32_t(std::min<std::size_t>(stores_.size(), UINT32_MAX));
        nextStore_ = 0;
        if (!stores_.empty()) {
            temp_ = std::make_unique<PrivateTempFolder>();
            readingStores_ = true;
            return false;
        }
    }
    End();
    return true;
}

bool WebTraceScan::StoreTick(ScanView& view, const Clock& clock,
                             const std::function<void(std::uint32_t)>& showFoundCount)
{
    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + kTickBudget;
    TScanState& s = ScanState;
    const std::uint32_t foundBefore = s.foundCount;
    bool ended = false;
    do {
        if (!reader_) {
            if (nextStore_ >= stores_.size()) {
                ended = true;
                break;
            }
            const FoundStore& store = stores_[nextStore_];
            reader_ = std::make_unique<StoreReader>(*temp_, rootFd_.get(), store);
            storePath_ = driveRoot_ + store.relative;
            judging_ = false;
            view.AddFileLine(storePath_);
        }
        if (!judging_) {
            if (!reader_->Step(deadline))
                continue;
            judging_ = true;
        }
        // Hosts in ascending byte order, each taken away once judged, so that neither
        // judging nor freeing a large store's hosts falls into one tick.
        auto& hosts = reader_->Hosts();
        auto it = hosts.begin();
        for (int n = 1; it != hosts.end(); ++n) {
            if (IsTargetHost(target_, it->first)) {
                view.AddResultLine(ControlsAsQuestionMarks(storePath_ + "   " + it->first));
                if (s.foundCount < std::numeric_limits<std::uint32_t>::max())
                    ++s.foundCount;
                // No file action ever runs on a browser store, and nothing is asked.
                view.AddResultLine(kHeld);
                Finding finding;
                finding.root = driveRoot_;
                finding.kind = FindingKind::Host;
                finding.storePath = storePath_;
                finding.host = it->first;
                finding.lastVisit = it->second;
                finding.status = kHeld;
                ScanFindings.Add(std::move(finding));
            }
            ++it;
            if ((n & 15) == 0 && SteadyClock::now() >= deadline)
                break;
        }
        hosts.erase(hosts.begin(), it);
        if (!hosts.empty())
            break;
        storeTally_->rows += reader_->Rows();
        if (!reader_->PassedOver())
            ++(reader_->Note() == StoreNote::Partial ? storeTally_->readInPart : storeTally_->readWhole);
        if (const char* note = NoteText(reader_->Note())) {
            // Not a finding: it says what the list above could not hold.
            view.AddResultLine(ControlsAsQuestionMarks(storePath_ + "   " + note));
            view.AddResultLine(kHeld);
        }
        reader_.reset();
        storePath_.clear();
        ++nextStore_;
    } while (SteadyClock::now() < deadline);
    // The count is painted once a tick, so showing it once a tick shows the same.
    if (s.foundCount != foundBefore)
        showFoundCount(s.foundCount);
    if (ended) {
        End();
        return true;
    }
    ShowElapsedTime(view, clock, s.startHour, s.startMinute, s.startSecond);
    return false;
}

} // namespace vx
