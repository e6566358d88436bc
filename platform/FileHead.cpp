#include "platform/FileHead.h"
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

bool IsPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos;
}

int OpenNoAtime(int dirFd, const char* name, int flags, bool mayUseNoAtime)
{
    int fd = -1;
    if (mayUseNoAtime) {
        do
            fd = ::openat(dirFd, name, flags | O_NOATIME);
        while (fd < 0 && errno == EINTR);
        // Refused for files of other owners without the capability: open it plainly.
        if (fd >= 0 || errno != EPERM)
            return fd;
    }
    do
        fd = ::openat(dirFd, name, flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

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
    if (!rootFd_.ok() || root_ != root) {
        Forget();
        // The walk root is taken by its path, as the walk itself takes it.
        UniqueFd fd(::open(root.empty() ? "." : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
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

    UniqueFd dir;
    int at = rootFd_.get();
    std::string_view rest = std::string_view(folder).substr(root.size());
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string part(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty())
            continue;
        if (!IsPlainName(part))
            return false;
        UniqueFd child(::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.ok())
            return false;
        dir = std::move(child);
        at = dir.get();
    }
    if (!dir.ok()) {   // the root itself
        dir = UniqueFd(::fcntl(rootFd_.get(), F_DUPFD_CLOEXEC, 0));
        if (!dir.ok())
            return false;
    }
    folderFd_ = std::move(dir);
    folder_ = folder;
    return true;
}

UniqueFd FileHeadReader::Open(const std::string& root, const std::string& folder,
                             const std::string& name)
{
    if (!IsPlainName(name) || !Reach(root, folder))
        return UniqueFd();

    // Looked at before it is opened: opening a FIFO would wake its writer, opening a device
    // may act on it.
    struct stat before {};
    if (::fstatat(folderFd_.get(), name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(before.st_mode) || before.st_dev != rootDevice_)
        return UniqueFd();

    static const uid_t self = ::geteuid();
    const bool mayUseNoAtime = before.st_uid == self || self == 0;
    UniqueFd file(OpenNoAtime(folderFd_.get(), name.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mayUseNoAtime));
    if (!file.ok())
        return UniqueFd();
    // Something else may have taken the name between the look and the open.
    struct stat after {};
    if (::fstat(file.get(), &after) != 0 || !S_ISREG(after.st_mode) ||
        after.st_dev != before.st_dev || after.st_ino != before.st_ino)
        return UniqueFd();
    return file;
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
