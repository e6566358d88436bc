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
    bool lookNotJudged = false;       // the look box was checked and it could not be judged
    std::string status;               // the status line written after it
    std::string storePath;            // a browser-store finding: the store ...
    std::string host;                 // ... and the host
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
};

// The findings of the current scan, in list order; emptied when a scan starts.
// A deque: growing never moves the findings already kept, so no tick pays for copying a
// long list (a vector's growth past 16,384 web findings took one tick 18 ms).
using FindingList = std::deque<Finding>;

class FindingLog {
public:
    using List = FindingList;

    // A new list: one handed out by Snapshot stays as it was.
    void Clear() { items_ = std::make_shared<List>(); }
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
};

extern FindingLog ScanFindings;

} // namespace vx
