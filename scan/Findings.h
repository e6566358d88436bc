#pragma once
#include "platform/Clock.h"
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// How a finding was found.
enum class FindingKind : std::uint8_t {
    Extension,   // the extension filter
    Name,        // a cookie file, by its name (or the sites inside it)
    Content,     // the file's first bytes
    Look,        // the picture model
    Host,        // a host in a browser store
};

// One finding as the list shows it, kept beside its two lines so that a report says
// exactly what the list says without reading the list back. Texts are the file system's
// own bytes.
struct Finding {
    std::string root;     // the walk root it was found under (a file is reached from there)
    std::string folder;   // ends in '/'
    std::string name;
    std::uint64_t size = 0;
    std::string sizeText;
    FindingKind kind = FindingKind::Extension;
    std::string contentType;          // "JPEG", "MP4" ... when found by content
    std::optional<float> lookScore;   // the adult score, once judged by look
    // A film judged by look: when the frame that scored highest comes, in seconds from its
    // start (its picture shows that frame); below 0 when not known.
    float lookFrameSeconds = -1;
    bool lookNotJudged = false;       // the look box was checked and it could not be judged
    std::string status;               // the status line written after it
    std::string storePath;            // a browser-store finding: the store ...
    std::string host;                 // ... and the host
    // The latest visit to the host the store keeps (seconds since 1970, UTC); 0 when the
    // store keeps none or none that can be a real one.
    std::int64_t lastVisit = 0;
    // Which file the walk listed (0 when not known), so a later action on the finding
    // acts only on that very file.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtimeSec = 0;   // its last write, as the walk listed it
    std::int64_t mtimeNsec = 0;
};

// A folder a scan walked, and whether it could be listed.
struct WalkedFolder {
    std::string path;
    bool listed = false;
};

// The browser stores a web-site scan looked for.
struct StoreTally {
    std::uint32_t found = 0;
    std::uint32_t readWhole = 0;
    std::uint32_t readInPart = 0;   // the rest were not read
    std::uint64_t rows = 0;         // rows read over all of them
};

// What a report says about the scan itself.
struct ScanSummary {
    std::string target;        // the target's caption
    std::string drive;         // the drive box's text; empty when a folder was typed
    std::string root;          // the folder walked first
    LocalDateTime started;
    std::string elapsed;       // as the window shows it
    std::uint32_t entriesVisited = 0;
    std::uint32_t findings = 0;
    std::vector<std::string> optIns;   // captions of the opt-in boxes checked at the start
    // Every folder walked, the first one first; when empty, `root` alone.
    std::vector<WalkedFolder> folders;
    // Browser stores, when the scan looked for them.
    std::optional<StoreTally> stores;
};

// The findings of the current scan, in list order; emptied when a scan starts.
// A deque: growing never moves the findings already kept, so no tick pays for copying a
// long list (a vector's growth past 16,384 web findings took one tick 18 ms).
using FindingList = std::deque<Finding>;

class FindingLog {
public:
    using List = FindingList;

    // A new list: one handed out by Snapshot stays as it was.
    void Clear()
    {
        items_ = std::make_shared<List>();
        ++generation_;
    }
    // Changes whenever a new list begins, so a window showing the findings starts afresh.
    std::uint64_t Generation() const { return generation_; }
    void Add(Finding finding)
    {
        Own();
        items_->push_back(std::move(finding));
    }
    // The status line just written belongs to the last finding.
    void SetLastStatus(std::string_view status)
    {
        Own();
        if (!items_->empty())
            items_->back().status = std::string(status);
    }
    // A later action on the finding at `index` (list order) changed what became of it;
    // the list's own lines stay as they were written.
    void SetStatus(std::size_t index, std::string_view status)
    {
        Own();
        if (index < items_->size())
            (*items_)[index].status = std::string(status);
    }
    // The file of a finding is another one now (taken back from another volume).
    void SetIdentity(std::size_t index, std::uint64_t device, std::uint64_t inode,
                     std::int64_t mtimeSec, std::int64_t mtimeNsec)
    {
        Own();
        if (index < items_->size()) {
            Finding& f = (*items_)[index];
            f.device = device;
            f.inode = inode;
            f.mtimeSec = mtimeSec;
            f.mtimeNsec = mtimeNsec;
        }
    }
    const List& Items() const { return *items_; }
    // The list as it is now, for a report written meanwhile; costs no copy unless the list
    // changes while the report still holds it.
    std::shared_ptr<const List> Snapshot() const { return items_; }

private:
    void Own()
    {
        if (items_.use_count() > 1)
            items_ = std::make_shared<List>(*items_);
    }
    std::shared_ptr<List> items_ = std::make_shared<List>();
    std::uint64_t generation_ = 0;
};

extern FindingLog ScanFindings;

} // namespace vx
