#include "platform/NoFollow.h"
#include "platform/FileServicesTesting.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vx {

namespace testing {

namespace {
std::atomic<bool> g_componentWalk{false};
} // namespace

void ForceComponentWalk(bool on)
{
    g_componentWalk = on;
}

} // namespace testing

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool OnDevice(int fd, std::optional<std::uint64_t> device)
{
    if (!device)
        return true;
    struct stat st {};
    return fstat(fd, &st) == 0 && std::uint64_t(st.st_dev) == *device;
}

// ".." could climb out of the tree; "." and ".." are refused before either way down so
// that both ways agree.
bool PlainComponents(std::string_view relative)
{
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string_view part = relative.substr(0, slash);
        if (part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        relative.remove_prefix(slash + 1);
    }
    return true;
}

// One folder at a time.
UniqueFd WalkComponents(int rootFd, std::string_view relative, std::optional<std::uint64_t> device)
{
    UniqueFd dir(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    while (dir.ok() && !relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string part(relative.substr(0, slash));
        relative = slash == std::string_view::npos ? std::string_view{} : relative.substr(slash + 1);
        if (part.empty())
            continue;
        dir = OpenFolderAt(dir.get(), part.c_str());
        if (dir.ok() && !OnDevice(dir.get(), device))
            return UniqueFd();
    }
    return dir;
}

// The same in one call where the kernel has openat2; -2 when it cannot be used here.
int ResolveBeneath(int rootFd, const std::string& relative, bool sameMount)
{
    if (testing::g_componentWalk)
        return -2;
    open_how how{};
    how.flags = kDirFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS |
                  (sameMount ? RESOLVE_NO_XDEV : 0);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const long fd = syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        if (errno == EAGAIN)
            continue;   // a rename elsewhere raced the lookup: try again
        // Any mount crossed, a bind mount of the same file system too: the folders are
        // then looked at one by one for their file system.
        if (errno == EXDEV && sameMount)
            return -2;
        if (errno == ENOSYS || errno == EPERM || errno == E2BIG || errno == EINVAL)
            return -2;
        return -1;
    }
    return -2;
}

// Splits off the last component and opens the folders before it.
UniqueFd OpenParentBelow(int rootFd, std::string_view relative, std::string& last,
                         std::optional<std::uint64_t> device)
{
    const std::size_t slash = relative.rfind('/');
    last.assign(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
    return OpenFolderBelow(rootFd, slash == std::string_view::npos ? std::string_view{}
                                                                   : relative.substr(0, slash),
                           device);
}

int OpenFileNoAtime(int dirFd, const char* name, int flags, bool mayUseNoAtime)
{
    int fd = -1;
    if (mayUseNoAtime) {
        do
            fd = openat(dirFd, name, flags | O_NOATIME);
        while (fd < 0 && errno == EINTR);
        // Refused for files of other owners without the capability: open it plainly.
        if (fd >= 0 || errno != EPERM)
            return fd;
    }
    do
        fd = openat(dirFd, name, flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

UniqueFd OpenFolderByPath(const std::string& path)
{
    return UniqueFd(open(path.empty() ? "." : path.c_str(), kDirFlags));
}

UniqueFd OpenFolderAt(int dirFd, const char* name)
{
    return UniqueFd(openat(dirFd, name, kDirFlags | O_NOFOLLOW));
}

UniqueFd OpenFolderBelow(int rootFd, std::string_view relative, std::optional<std::uint64_t> device)
{
    if (!PlainComponents(relative))
        return UniqueFd();
    if (relative.find_first_not_of('/') == std::string_view::npos)
        return UniqueFd(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    // A leading '/' would make the one-call lookup refuse what the walk takes as relative.
    while (relative.front() == '/')
        relative.remove_prefix(1);
    const int fd = ResolveBeneath(rootFd, std::string(relative), device.has_value());
    if (fd == -2)
        return WalkComponents(rootFd, relative, device);
    UniqueFd dir(fd);
    if (dir.ok() && !OnDevice(dir.get(), device))
        return UniqueFd();
    return dir;
}

UniqueFd OpenRegularFileAt(int dirFd, const char* name, struct stat* st,
                           std::optional<std::uint64_t> device)
{
    const std::string_view plain(name);
    if (plain.empty() || plain == "." || plain == ".." || plain.find('/') != std::string_view::npos)
        return UniqueFd();
    // Looked at before it is opened: opening a FIFO would wake its writer, opening a device
    // may act on it.
    struct stat before {};
    if (fstatat(dirFd, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode) ||
        (device && std::uint64_t(before.st_dev) != *device))
        return UniqueFd();
    static const uid_t self = geteuid();
    const bool mayUseNoAtime = before.st_uid == self || self == 0;
    UniqueFd file(OpenFileNoAtime(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                  mayUseNoAtime));
    // Something else may have taken the name between the look and the open.
    struct stat after {};
    if (!file.ok() || fstat(file.get(), &after) != 0 || !S_ISREG(after.st_mode) ||
        IdentityOf(after) != IdentityOf(before))
        return UniqueFd();
    if (st)
        *st = after;
    return file;
}

UniqueFd OpenRegularFileBelow(int rootFd, std::string_view relative, struct stat* st,
                              std::optional<std::uint64_t> device)
{
    std::string last;
    UniqueFd parent = OpenParentBelow(rootFd, relative, last, device);
    if (!parent.ok() || last.empty())
        return UniqueFd();
    return OpenRegularFileAt(parent.get(), last.c_str(), st, device);
}

} // namespace vx
