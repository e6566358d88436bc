/*
 * Stamps a regular file named within an open folder, never through a link.
 */
#include "platform/FileStamp.h"
#include <fcntl.h>

namespace vx {

bool StampAt(int dirFd, const std::string& name, FileStamp& out)
{
    struct stat st {};
    // On any failure out is left unchanged.
    if (dirFd < 0 || name.empty() || fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    out = StampOf(st);
    return true;
}

} // namespace vx
