#pragma once
#include "webtrace/Discovery.h"
#include "platform/NoFollow.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vx {

// A private folder (mode 0700) under $TMPDIR or /tmp, removed with its contents on
// destruction. Stores are copied into it before SQLite sees them. Its name holds the
// process id, so a folder left by a program that was killed can be told apart.
class PrivateTempFolder {
public:
    PrivateTempFolder();
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    bool Valid() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }   // ends in '/'
    // Removes every file in the folder (the folder itself stays).
    void Empty() const;
    // The same in steps until `deadline`: freeing a large file's blocks takes time, so
    // files are shortened a slice at a time before they are removed. True when empty.
    bool EmptySome(std::chrono::steady_clock::time_point deadline) const;

    // Removes the private folders of this user under $TMPDIR or /tmp whose process is no
    // longer a running copy of this program. Returns how many were removed.
    static int RemoveStale();

private:
    std::string path_;
};

// Why a store was not read whole, for the line written after its hosts.
enum class StoreNote {
    None,
    Partial,      // read in part: rows that could not be read, or too many hosts
    NoSpace,      // the temporary folder has no room for the copy
    TooLarge,     // larger than any browser store
    Unreadable,   // a database whose table is not an ordinary one, or that stays corrupt
};

// Reads the hosts of one browser store in steps: copies the store (only the pages SQLite
// uses) into a private folder, folds a "-wal" file into the copy, opens the copy read-only
// and reads the host or URL column row by row. The store itself is never written, locked
// or changed. A store that cannot be copied, is not a database or lacks the table or
// column is passed over; whatever the file holds, no step takes much longer than its
// deadline and memory stays bounded.
class StoreReader {
public:
    using Clock = std::chrono::steady_clock;

    // Room kept for the distinct hosts of one store (their bytes and bookkeeping); hosts
    // beyond it are not kept and the store counts as read in part.
    static constexpr std::size_t kHostBytes = 24u << 20;

    StoreReader(const PrivateTempFolder& temp, int driveRootFd, const FoundStore& store);
    ~StoreReader();
    StoreReader(const StoreReader&) = delete;
    StoreReader& operator=(const StoreReader&) = delete;

    // Works until `deadline` (at least one small step). True when the store is finished:
    // read whole or in part, or passed over.
    bool Step(Clock::time_point deadline);
    bool Finished() const { return phase_ == Phase::Done || phase_ == Phase::PassedOver; }
    bool PassedOver() const { return phase_ == Phase::PassedOver || outcome_ == Phase::PassedOver; }
    StoreNote Note() const { return note_; }
    // Every read step gets at least this long (normally a millisecond); zero lets a test
    // cut every step short at its deadline.
    void SetLeastStep(std::chrono::microseconds least) { leastStep_ = least; }
    // Rows read so far.
    std::uint64_t Rows() const { return rows_; }
    // The distinct hosts met, in ascending byte order, each with the latest visit time its
    // rows keep (seconds since 1970, UTC; 0 when none of them keeps one that can be real);
    // the caller may take them away as it goes through them.
    using HostMap = std::map<std::string, std::int64_t, std::less<>>;
    HostMap& Hosts() { return hosts_; }

    // A time as a store keeps it (microseconds since 1970, or since 1601 for the Chromium
    // family) in seconds since 1970; 0 when it cannot be a visit: 0 or below, before
    // 1990, or later than `latest` (the reading's own time and a day).
    static std::int64_t VisitSeconds(std::int64_t stored, bool since1601, std::int64_t latest);

private:
    enum class Phase { Start, CopyMain, ScanWal, ApplyWal, Open, Read, Removing, Done, PassedOver };
    enum class OpenResult { Ready, Again, Missing, Unusual, Corrupt };

    bool StartCopy();
    bool CopySome(Clock::time_point deadline);   // true when the copy is complete
    bool StartWal();
    bool ScanWalSome(Clock::time_point deadline);
    bool ApplyWalSome(Clock::time_point deadline);
    bool FinishCopy();
    OpenResult OpenCopy();
    void ReadSome(Clock::time_point deadline);
    void TakeRow();
    bool SkipTooBigRow();
    void Failed(bool corrupt);
    void PassOver(StoreNote note = StoreNote::None);
    void ReadToEnd();
    void Close();
    static int Progress(void* self);

    const PrivateTempFolder& temp_;
    int rootFd_;
    FoundStore store_;
    Phase phase_ = Phase::Start;
    Phase outcome_ = Phase::Start;   // what follows the removal of the copies
    StoreNote note_ = StoreNote::None;
    UniqueFd source_;
    UniqueFd target_;
    UniqueFd walSource_;    // the "-wal" beside the store, when there is one
    std::string copyPath_;
    std::vector<char> buffer_;
    std::uint32_t pageSize_ = 0;
    std::uint64_t copySize_ = 0;   // bytes of the store SQLite uses
    std::uint64_t offset_ = 0;     // of the copy, or of the "-wal" file
    std::uint64_t dataEnd_ = 0;    // end of the source's data extent at offset_
    std::uint64_t walSize_ = 0;
    bool walBigEndian_ = false;
    std::uint32_t walSalt_[2] = {0, 0};
    std::uint32_t walSum_[2] = {0, 0};
    std::uint64_t walFrames_ = 0;        // frames up to the last whole transaction
    std::uint64_t walScanned_ = 0;
    std::uint32_t walPages_ = 0;         // the store's size in pages after that transaction
    bool recopied_ = false;
    int openTries_ = 0;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* rows_stmt_ = nullptr;
    std::string rowid_;      // the name the rowid goes by in the table
    bool urls_ = false;
    int visitColumns_ = 0;   // visit counts read beside the URL
    int timeColumns_ = 0;    // visit or access times read after them
    bool since1601_ = false;
    std::int64_t latestTime_ = 0;   // later times are no visits
    std::int64_t next_ = INT64_MIN;   // the rowid the read goes on from
    bool atEnd_ = false;
    std::uint64_t rows_ = 0;
    std::size_t hostBytes_ = 0;
    std::string host_;      // reused for every row
    HostMap hosts_;
    Clock::time_point stepLimit_{};
    std::chrono::nanoseconds cpuLimit_{};   // of this thread's processor time
    std::chrono::microseconds leastStep_{1000};
};

} // namespace vx
