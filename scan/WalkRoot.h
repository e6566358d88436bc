#pragma once
#include <cstdint>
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

// The identity the walk listed `folder` + `name` with, when that is the entry the walk is
// on right now (the file handed to the per-file step); false otherwise.
bool ListedFileIdentity(const std::string& folder, const std::string& name,
                        std::uint64_t& device, std::uint64_t& inode);

} // namespace vx
