#include "platform/FileHead.h"
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

OwnedFd::~OwnedFd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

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

OwnedFd OpenRegularFileBeneath(const std::string& root, const std::string& folder,
                               const std::string& name)
{
    if (folder.compare(0, root.size(), root) != 0 || !IsPlainName(name))
        return {};

    // The walk root is taken by its path, as the walk itself takes it.
    OwnedFd dir(::open(root.empty() ? "." : root.c_str(),
                       O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return {};
    struct stat rootSt {};
    if (::fstat(dir.get(), &rootSt) != 0)
        return {};

    std::string_view rest = std::string_view(folder).substr(root.size());
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string part(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty())
            continue;
        if (!IsPlainName(part))
            return {};
        OwnedFd child(::openat(dir.get(), part.c_str(),
                               O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.valid())
            return {};
        dir = std::move(child);
    }

    // Looked at before it is opened: opening a FIFO would wake its writer, opening a device
    // may act on it.
    struct stat before {};
    if (::fstatat(dir.get(), name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(before.st_mode) || before.st_dev != rootSt.st_dev)
        return {};

    const bool mayUseNoAtime = before.st_uid == ::geteuid() || ::geteuid() == 0;
    OwnedFd file(OpenNoAtime(dir.get(), name.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mayUseNoAtime));
    if (!file.valid())
        return {};
    // Something else may have taken the name between the look and the open.
    struct stat after {};
    if (::fstat(file.get(), &after) != 0 || !S_ISREG(after.st_mode) ||
        after.st_dev != before.st_dev || after.st_ino != before.st_ino)
        return {};
    return file;
}

std::optional<std::size_t> ReadFileHead(const std::string& root, const std::string& folder,
                                        const std::string& name, std::span<unsigned char> out)
{
    const OwnedFd file = OpenRegularFileBeneath(root, folder, name);
    if (!file.valid())
        return std::nullopt;
    ssize_t n;
    do
        n = ::pread(file.get(), out.data(), out.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return std::nullopt;
    return static_cast<std::size_t>(n);
}

} // namespace vx
