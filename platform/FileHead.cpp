/*
 * Opens and reads the start of files that a walk reports, reusing one open folder descriptor
 * across consecutive files of the same folder. Reach caches that descriptor together with the
 * root, folder and walk-root generation it was opened for, and Open and Read both go through it.
 * OpenRegularFileBeneath and ReadFileHead each use a fresh reader, so they keep nothing between
 * calls. ReadAt is the loop for a full read at an offset.
 */
#include "platform/FileHead.h"
#include "platform/ListedFiles.h"
#include "platform/NoFollow.h"
#include <algorithm>
#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

// Clears the cached fields so that the next Reach reopens. generation_ is left as it is, since
// Reach trusts it only together with an open folderFd_.
void FileHeadReader::Forget()
{
    root_.clear();
    folder_.clear();
    folderFd_ = UniqueFd();
    device_ = 0;
}

// Leaves folderFd_ open on the folder listed for `folder`.
bool FileHeadReader::Reach(const std::string& root, const std::string& folder)
{
    // A new generation means the walk root changed, so a descriptor reached through the old one is
    // dropped even when the names match.
    const std::uint64_t generation = WalkRootGeneration();
    if (folderFd_.ok() && folder_ == folder && root_ == root && generation_ == generation)
        return true;
    Forget();
    // device_ receives a device number from OpenListedFolder and is passed to every
    // OpenRegularFileAt for files in this folder.
    UniqueFd dir = OpenListedFolder(root, folder, &device_);
    if (!dir.ok())
        return false;
    // The cache is filled only after a successful open; on failure Forget has already emptied it,
    // so the next call tries again.
    folderFd_ = std::move(dir);
    root_ = root;
    folder_ = folder;
    generation_ = generation;
    return true;
}

UniqueFd FileHeadReader::Open(const std::string& root, const std::string& folder,
                             const std::string& name)
{
    if (!Reach(root, folder))
        return UniqueFd();
    return OpenRegularFileAt(folderFd_.get(), name.c_str(), nullptr, device_);
}

std::optional<std::size_t> FileHeadReader::Read(const std::string& root,
                                                const std::string& folder,
                                                const std::string& name,
                                                std::span<unsigned char> out)
{
    const UniqueFd file = Open(root, folder, name);
    if (!file.ok())
        return std::nullopt;
    ssize_t n;
    // A single pread at offset 0 whose short result is returned as is; only EINTR is retried, and
    // the file closes when it goes out of scope.
    do
        n = ::pread(file.get(), out.data(), out.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return std::nullopt;
    return static_cast<std::size_t>(n);
}

UniqueFd OpenRegularFileBeneath(const std::string& root, const std::string& folder,
                               const std::string& name)
{
    return FileHeadReader().Open(root, folder, name);
}

std::optional<std::size_t> ReadFileHead(const std::string& root, const std::string& folder,
                                        const std::string& name, std::span<unsigned char> out)
{
    return FileHeadReader().Read(root, folder, name, out);
}

std::size_t ReadAt(int fd, void* out, std::size_t size, std::uint64_t offset)
{
    auto* p = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < size) {
        // Reads by absolute offset, leaving the descriptor's own file position untouched.
        const ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means end of file, and any other error stops with the count so far, so callers
        // compare the result with size.
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

} // namespace vx
