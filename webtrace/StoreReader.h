#pragma once
#include "webtrace/Discovery.h"
#include "platform/NoFollow.h"

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace vx {

// A private folder (mode 0700) under $TMPDIR or /tmp, removed with its contents on
// destruction. Stores are copied into it before SQLite sees them.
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

private:
    std::string path_;
};

// Reads the hosts of one browser store in steps: copies the store and its "-wal" file
// into a private folder, opens the copy read-only and reads the host or URL column row by
// row. The store itself is never written, locked or changed. A store that cannot be
// copied, is not a database or lacks the table or column is passed over.
class StoreReader {
public:
    using Clock = std::chrono::steady_clock;

    // Distinct hosts kept per store; further new hosts are not kept.
    static constexpr std::size_t kHostLimit = 2000000;

    StoreReader(const PrivateTempFolder& temp, int driveRootFd, const FoundStore& store);
    ~StoreReader();
    StoreReader(const StoreReader&) = delete;
    StoreReader& operator=(const StoreReader&) = delete;

    // Works until `deadline` (at least one small step). True when the store is finished:
    // read whole, or passed over.
    bool Step(Clock::time_point deadline);
    bool Finished() const { return phase_ == Phase::Done || phase_ == Phase::PassedOver; }
    bool PassedOver() const { return phase_ == Phase::PassedOver || outcome_ == Phase::PassedOver; }
    // Rows read so far.
    std::uint64_t Rows() const { return rows_; }
    // The distinct hosts met, in ascending byte order; the caller may take them away as
    // it goes through them.
    std::set<std::string, std::less<>>& Hosts() { return hosts_; }

private:
    enum class Phase { Start, CopyMain, CopyWal, Open, Read, Removing, Done, PassedOver };

    bool StartCopy();
    bool CopySome(Clock::time_point deadline);   // true when the current copy is complete
    bool OpenCopy();
    void ReadSome(Clock::time_point deadline);
    void PassOver();
    void ReadToEnd();
    void Close();
    static int Progress(void* self);

    const PrivateTempFolder& temp_;
    int rootFd_;
    FoundStore store_;
    Phase phase_ = Phase::Start;
    Phase outcome_ = Phase::Start;   // Done or PassedOver, once the copies are removed
    UniqueFd source_;
    UniqueFd target_;
    UniqueFd walSource_;    // the "-wal" beside the store, when there is one
    std::string copyPath_;
    std::uint64_t left_ = 0;      // bytes still to copy of the current file
    std::uint64_t walSize_ = 0;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* rows_stmt_ = nullptr;
    bool urls_ = false;
    std::uint64_t rows_ = 0;
    std::string host_;      // reused for every row
    std::set<std::string, std::less<>> hosts_;
    Clock::time_point stepLimit_{};
};

} // namespace vx
