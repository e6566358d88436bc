#pragma once
#include "platform/UniqueFd.h"
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace vx {

struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
    auto operator<=>(const FileId&) const = default;
};

inline FileId IdOf(const struct stat& st)
{
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

// A folder by its path, following whatever the path itself holds (a drive root).
UniqueFd OpenFolderByPath(const std::string& path);
// One folder level below `dirFd`, never through a link.
UniqueFd OpenFolderAt(int dirFd, const char* name);
// A folder below `rootFd` by a '/'-separated relative path, no link followed at any level.
UniqueFd OpenFolderBelow(int rootFd, std::string_view relative);
// A regular file below `dirFd`, never through a link and never anything but a regular
// file (a FIFO, device or socket named like it is not opened). Read-only; the access
// time is left alone where the system allows it. `st` receives the file's status.
UniqueFd OpenRegularFileAt(int dirFd, const char* name, struct stat& st);
// The same for a '/'-separated relative path below `rootFd`.
UniqueFd OpenRegularFileBelow(int rootFd, std::string_view relative, struct stat& st);

} // namespace vx
