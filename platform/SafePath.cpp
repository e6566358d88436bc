// Reaching a file below the walk root without following a link.
#include "platform/SafePath.h"
#include "platform/FileServicesTesting.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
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

bool Matches(const struct stat& st, const FileIdentity& id)
{
    return static_cast<std::uint64_t>(st.st_dev) == id.device &&
           static_cast<std::uint64_t>(st.st_ino) == id.inode;
}

// The part of a walk-root path that names a folder: up to its last '/'.
std::string FolderPart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// One folder at a time, none of them a link, all on `device`.
UniqueFd WalkComponents(UniqueFd dir, const std::string& rest, std::uint64_t device)
{
    std::size_t pos = 0;
    while (pos < rest.size()) {
        std::size_t end = rest.find('/', pos);
        if (end == std::string::npos)
            end = rest.size();
        const std::string part = rest.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty())
            continue;
        if (part == "." || part == "..")
            return UniqueFd();
        UniqueFd next(openat(dir.get(), part.c_str(), kDirFlags | O_NOFOLLOW));
        struct stat st {};
        if (!next.ok() || fstat(next.get(), &st) != 0 ||
            static_cast<std::uint64_t>(st.st_dev) != device)
            return UniqueFd();
        dir = std::move(next);
    }
    return dir;
}

// The same in one call where the kernel has openat2; -2 when it cannot be used here.
int ResolveBeneath(int dir, const std::string& rest)
{
    if (testing::g_componentWalk)
        return -2;
    open_how how{};
    how.flags = kDirFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const long fd = syscall(SYS_openat2, dir, rest.c_str(), &how, sizeof how);
        if (fd >= 0)
            return static_cast<int>(fd);
        if (errno == EAGAIN)
            continue;   // a rename elsewhere raced the lookup: try again
        if (errno == ENOSYS || errno == EPERM || errno == E2BIG || errno == EINVAL)
            return -2;
        return -1;
    }
    return -2;
}

} // namespace

UniqueFd OpenFolderBelowRoot(const TreeRoot& root, const std::string& folder)
{
    std::string base;
    bool checkRoot = false;
    if (root.known && folder.starts_with(root.path)) {
        base = FolderPart(root.path);
        checkRoot = true;
    } else {
        base = !folder.empty() && folder[0] == '/' ? "/" : "";
    }
    const std::string rest = folder.substr(base.size());

    UniqueFd start(open(base.empty() ? "." : base.c_str(), kDirFlags));
    struct stat st {};
    if (!start.ok() || fstat(start.get(), &st) != 0)
        return UniqueFd();
    if (checkRoot && !Matches(st, root.id))
        return UniqueFd();   // the root was renamed or replaced since the walk opened it
    const auto device = static_cast<std::uint64_t>(st.st_dev);
    if (rest.find_first_not_of('/') == std::string::npos)
        return start;

    const int fd = ResolveBeneath(start.get(), rest);
    if (fd == -2)
        return WalkComponents(std::move(start), rest, device);
    UniqueFd dir(fd);
    struct stat dst {};
    if (!dir.ok() || fstat(dir.get(), &dst) != 0 || static_cast<std::uint64_t>(dst.st_dev) != device)
        return UniqueFd();
    return dir;
}

UniqueFd OpenCollectFolder(const std::string& collectFolder)
{
    std::string path = collectFolder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..")
        return UniqueFd();

    UniqueFd drive(open(parent.c_str(), kDirFlags));
    if (!drive.ok())
        return UniqueFd();
    mkdirat(drive.get(), leaf.c_str(), 0777);
    UniqueFd dir(openat(drive.get(), leaf.c_str(), kDirFlags | O_NOFOLLOW));
    struct stat st {};
    if (!dir.ok() || fstat(dir.get(), &st) != 0 || !S_ISDIR(st.st_mode))
        return UniqueFd();
    // A folder someone else owns could lead our files wherever its owner likes.
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return UniqueFd();
    return dir;
}

bool IsListedFile(int dirFd, const std::string& name, const FileIdentity* expected)
{
    struct stat st {};
    if (dirFd < 0 || name.empty() || fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(st.st_mode))
        return false;
    return !expected || Matches(st, *expected);
}

} // namespace vx
