#pragma once
#include "platform/UniqueFd.h"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

// Reaching folders and files below a folder already held open, without following a link
// at any level: any of these names may be swapped for a link by someone else meanwhile.
namespace vx {

// Which file or folder something is.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
    auto operator<=>(const FileIdentity&) const = default;
};

inline FileIdentity IdentityOf(const struct stat& st)
{
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

// A folder by its path, following whatever the path itself holds (a walk root, a drive).
UniqueFd OpenFolderByPath(const std::string& path);

// One folder level below `dirFd`, never through a link.
UniqueFd OpenFolderAt(int dirFd, const char* name);

// A folder below `rootFd` by a '/'-separated relative path (empty: `rootFd` itself), no
// link followed at any level and no "." or ".." taken. With `device`, every folder on the
// way must be on that file system.
UniqueFd OpenFolderBelow(int rootFd, std::string_view relative,
                         std::optional<std::uint64_t> device = std::nullopt);

// A regular file in `dirFd`, never through a link and never anything but a regular file:
// the entry is looked at before it is opened, so a FIFO, device or socket under the name
// is never opened, and the opened file must be the one looked at. Read-only, never waits,
// and leaves the access time alone where the system allows. With `device`, the file must
// be on that file system. `st`, when given, receives the file's status.
UniqueFd OpenRegularFileAt(int dirFd, const char* name, struct stat* st = nullptr,
                           std::optional<std::uint64_t> device = std::nullopt);

// The same for a '/'-separated relative path below `rootFd`.
UniqueFd OpenRegularFileBelow(int rootFd, std::string_view relative, struct stat* st = nullptr,
                              std::optional<std::uint64_t> device = std::nullopt);

} // namespace vx
