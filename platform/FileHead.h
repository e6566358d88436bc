#pragma once
#include "platform/UniqueFd.h"
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vx {

// Reads the first bytes of the files a walk reports, one after another. It keeps the folder
// of the last file open between calls, so the files of one folder cost one look, one open
// and one read each; like the walk's own open folders, a folder held open stays the folder
// it was when it was first reached. Folders are reached as OpenListedFolder reaches them.
// Forget() at the start and the end of every scan.
class FileHeadReader {
public:
    // As OpenRegularFileBeneath below.
    UniqueFd Open(const std::string& root, const std::string& folder, const std::string& name);
    // As ReadFileHead below.
    std::optional<std::size_t> Read(const std::string& root, const std::string& folder,
                                    const std::string& name, std::span<unsigned char> out);
    void Forget();

private:
    bool Reach(const std::string& root, const std::string& folder);

    std::string root_, folder_;
    UniqueFd folderFd_;
    std::uint64_t device_ = 0;
    std::uint64_t generation_ = 0;
};

// Opens the file `name` of the folder the walk listed for `folder`, below the walk root
// `root`, for reading (OpenListedFile): only a regular file on the root's file system,
// reached from the held walk root (or from `root` by its path when no walk holds it) with
// no link followed below it. The entry is looked at before it is opened, so a FIFO, socket,
// device or link is never opened, and the opened file must be the inode that was looked
// at. Opening never waits (O_NONBLOCK) and does not change the file's access time where the
// system allows. Invalid when any of this does not hold.
UniqueFd OpenRegularFileBeneath(const std::string& root, const std::string& folder,
                               const std::string& name);

// The file's first bytes, with one read of at most `out.size()` bytes into `out`; how many
// were read (0 for an empty file), or nothing when the file cannot be opened as above or
// the read fails.
std::optional<std::size_t> ReadFileHead(const std::string& root, const std::string& folder,
                                        const std::string& name, std::span<unsigned char> out);

// Reads up to `size` bytes at `offset` of an open file, going on after short reads and
// interruptions; the number read (less only at the end of the file or on an error).
std::size_t ReadAt(int fd, void* out, std::size_t size, std::uint64_t offset);

} // namespace vx
