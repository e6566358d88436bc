#pragma once
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace vx {

// A file as an action left it: which file, how long, when last written. Taking an action
// back goes ahead only while the file is still exactly this.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
    bool operator==(const FileStamp&) const = default;
};

inline FileStamp StampOf(const struct stat& st)
{
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec)};
}

// The stamp of the entry `name` of `dirFd` (never through a link); false when it is not
// there or is not a regular file.
bool StampAt(int dirFd, const std::string& name, FileStamp& out);

} // namespace vx
