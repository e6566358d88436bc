#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace vx {

// Opens the walk root `ScanState.pathPrefix[0]` by its path into level 0 and reads its
// first entry into `findData[0]`. This is the only folder of a walk opened by path (a
// root that is a link is followed, as `find link/` does); every folder below it is opened
// relative to its parent's descriptor. Remembers the root's identity for the device check,
// and holds the folder open for every later reach of a listed file (HoldWalkRoot) until
// the walk ends or CloseOpenLevels. False when the root cannot be listed, or when a
// further root (BeginNextWalkRoot with an identity) is no longer that folder. Call it
// again, with a new `pathPrefix[0]` and `depth` 0, to start a walk of another root.
bool OpenWalkRoot();

// A file as the walk listed it.
struct ListedFile {
    std::string folder;
    std::string name;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
};

// `folder` + `name` as listed, when that is the entry the walk is on right now (the file
// handed to the per-file step); nothing otherwise.
std::optional<ListedFile> CurrentListedFile(const std::string& folder, const std::string& name);

// The identity the walk listed `folder` + `name` with, when that is the entry the walk is
// on right now or the one a ListedFileStandIn names; false otherwise.
bool ListedFileIdentity(const std::string& folder, const std::string& name,
                        std::uint64_t& device, std::uint64_t& inode);

// While it lives, `file` counts as the entry the walk is on: a finding whose verdict came
// in after the walk moved on is listed and acted on with the identity it was listed with,
// never with none.
class ListedFileStandIn {
public:
    explicit ListedFileStandIn(const ListedFile& file);
    ~ListedFileStandIn();
    ListedFileStandIn(const ListedFileStandIn&) = delete;
    ListedFileStandIn& operator=(const ListedFileStandIn&) = delete;

private:
    const ListedFile* previous_;
};

} // namespace vx
