#pragma once
#include "platform/NoFollow.h"
#include "platform/UniqueFd.h"
#include <string>

namespace vx {

// Where a file action's descent starts: the walk root as the walk uses it (a folder path,
// possibly without its final '/', as typed) and, once a walk has opened it, which folder
// it must still be.
struct TreeRoot {
    std::string path;
    FileIdentity id;
    bool known = false;
};

// Opens `folder` (a path ending in '/') for acting inside it. Below the walk root no link
// is followed and every folder must be on the root's file system; the root itself is
// opened by its path, as the walk opened it, and must still be the folder the walk
// opened. A folder outside the root (or any folder when no root is known) is reached from
// "/" (or the current folder) with no link followed at all. -1 when the path no longer
// leads there through real folders.
UniqueFd OpenFolderBelowRoot(const TreeRoot& root, const std::string& folder);

// The collect folder, for writing into: created (one level, outcome ignored) when
// missing, then opened without following a link. It must be a real folder owned by the
// user or by root; -1 for anything else under that name.
UniqueFd OpenCollectFolder(const std::string& collectFolder);

// The entry `name` of the folder `dirFd` when it is there, is not a folder, and (when
// `expected` is given) is that very file. Links are not followed.
bool IsListedFile(int dirFd, const std::string& name, const FileIdentity* expected);

} // namespace vx
