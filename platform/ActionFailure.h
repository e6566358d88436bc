#pragma once
#include <string>

namespace vx {

// Why an action on a file (trash, move, copy, and taking them back) did not happen, so the
// person is told what to do about it.
enum class ActionFailure : unsigned char {
    None,
    Gone,               // the file (or a folder on its path) is no longer there
    Changed,            // the name leads to another file than the one listed, or it changed
    NotRegular,         // a folder, link, FIFO, socket or device under the name
    NameTaken,          // the destination name is taken
    Permission,
    NoSpace,
    ReadOnly,
    OtherFileSystem,
    CollectLink,        // the collect folder is a link
    CollectNotFolder,   // something else than a folder under the collect folder's name
    CollectNotOwned,    // the collect folder belongs to another user
    CollectMissing,     // the collect folder cannot be made: its parent is missing
    NoTrash,            // no trash can take a file of that volume
    NameTooLong,
    Busy,
    TooLarge,
    Io,
    // Permission, told apart by which folder refused: the one the file is in (moving it out
    // needs writing there), the file itself (copying needs reading it), the destination.
    SourcePermission,
    SourceReadPermission,
    DestinationPermission,
    Other,
};

// The reason in Japanese, one sentence ending in "。".
std::string ActionFailureText(ActionFailure why);

// The usual reading of an errno value from a file operation.
ActionFailure FailureOfErrno(int error);

// Records `why` where the caller asked for it; returns false, for `return Fail(...)`.
inline bool Fail(ActionFailure* out, ActionFailure why)
{
    if (out)
        *out = why;
    return false;
}

} // namespace vx
