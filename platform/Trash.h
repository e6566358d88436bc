#pragma once
#include "platform/FileStamp.h"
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
// file is moved. On failure `why`, when given, says why.
// `where`, when given, receives where the file went, for taking it back.
struct TrashedFile {
    std::string trash;   // the trash folder (holding files/ and info/)
    std::string name;    // the file's name in files/, its record's in info/ + ".trashinfo"
    bool homeTrash = false;
};
bool MoveToTrashAt(int dirFd, const std::string& name, const FileIdentity* expected,
                   ActionFailure* why = nullptr, TrashedFile* where = nullptr);

// Takes a file back out of the trash to `toName` in `toDir`, only while it is still
// exactly `expected` there, never replacing anything; its record is removed after.
bool RestoreFromTrash(const TrashedFile& trashed, const FileStamp& expected, int toDir,
                      const std::string& toName, ActionFailure* why = nullptr);

} // namespace vx
