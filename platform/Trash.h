#pragma once
#include "platform/SafePath.h"
#include <string>

namespace vx {

// Sends a file to the freedesktop.org trash so any desktop can restore it: the home trash
// ($XDG_DATA_HOME/Trash, default ~/.local/share/Trash) for a file on the data home's
// device, otherwise $topdir/.Trash/$uid (a real sticky folder) or $topdir/.Trash-$uid on
// the file's own volume. The .trashinfo record is written first with O_EXCL; nothing is
// ever overwritten. False (and the file untouched) when no trash can take it.
bool MoveToTrash(const std::string& path);
// The same for the entry `name` of the open folder `dirFd`, which is renamed relative to
// that folder (a link is moved itself, never followed). With `expected`, only that very
// file is moved.
bool MoveToTrashAt(int dirFd, const std::string& name, const FileIdentity* expected);

} // namespace vx
