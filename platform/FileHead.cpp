#include "platform/FileHead.h"
#include "platform/NoFollow.h"
#include <algorithm>
#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

void FileHeadReader::Forget()
{
    root_.clear();
    folder_.clear();
    rootFd_ = UniqueFd();
    folderFd_ = UniqueFd();
    rootDevice_ = 0;
}

// Leaves folderFd_ open on `folder`, reached from `root` with no link followed.
bool FileHeadReader::Reach(const std::string& root, const std::string& folder)
{
    if (folder.compare(0, root.size(), root) != 0)
        return false;
    // A root typed without its final '/' lists its parent by name prefix, and the files
    // met there carry the root text as their folder: what is listed is always the part of
    // a path up to its last '/'.
    const std::size_t rootSlash = root.rfind('/');
    const std::string base = rootSlash == std::string::npos ? std::string() : root.substr(0, rootSlash + 1);
    const std::size_t folderSlash = folder.rfind('/');
    const std::string_view listed =
        std::string_view(folder).substr(0, folderSlash == std::string::npos ? 0 : folderSlash + 1);
    if (!rootFd_.ok() || root_ != root) {
        Forget();
        // The walk root is taken by its path, as the walk itself takes it.
        UniqueFd fd = OpenFolderByPath(base);
        struct stat st {};
        if (!fd.ok() || ::fstat(fd.get(), &st) != 0)
            return false;
        rootFd_ = std::move(fd);
        root_ = root;
        rootDevice_ = st.st_dev;
    }
    if (folderFd_.ok() && folder_ == folder)
        return true;
    folderFd_ = UniqueFd();
    folder_.clear();

    UniqueFd dir = OpenFolderBelow(rootFd_.get(), listed.substr(std::min(base.size(), listed.size())));
    if (!dir.ok())
        return false;
    folderFd_ = std::move(dir);
    folder_ = folder;
    return true;
}

UniqueFd FileHeadReader::Open(const std::string& root, const std::string& folder,
                             const std::string& name)
{
    if (!Reach(root, folder))
        return UniqueFd();
    return OpenRegularFileAt(folderFd_.get(), name.c_str(), nullptr, rootDevice_);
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

} // namespace vx
