// Moving and copying without ever replacing an existing file or losing the source.
#include "platform/FileServices.h"
#include "platform/FileServicesTesting.h"
#include "platform/SafePath.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vx {

namespace testing {

namespace {
std::atomic<CopyFault> g_fault{CopyFault::None};
std::atomic<std::uint64_t> g_faultAfter{0};
} // namespace

void InjectCopyFault(CopyFault fault, std::uint64_t afterBytes)
{
    g_faultAfter = afterBytes;
    g_fault = fault;
}

void ClearCopyFault()
{
    g_fault = CopyFault::None;
}

// True (once) when the armed fault is `f`.
static bool Fires(CopyFault f)
{
    CopyFault expected = f;
    return g_fault.compare_exchange_strong(expected, CopyFault::None);
}

} // namespace testing

namespace {

using Fd = UniqueFd;

void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// Opens a new, unique temporary file in the folder; its name is short and independent of
// the final name, so a 255-byte final name still leaves room for it.
int CreateTempFile(int dirFd, std::string& tempName)
{
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char buf[64];
        std::snprintf(buf, sizeof buf, ".vexilo-%ld-%016llx.tmp", static_cast<long>(getpid()),
                      static_cast<unsigned long long>(rng()));
        const int fd = openat(dirFd, buf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            tempName = buf;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

bool WriteAll(int fd, const char* data, std::size_t len, std::uint64_t& written)
{
    while (len > 0) {
        std::size_t chunk = len;
        if (testing::g_fault == testing::CopyFault::Write) {
            const std::uint64_t after = testing::g_faultAfter;
            if (written >= after) {
                if (testing::Fires(testing::CopyFault::Write)) {
                    errno = EIO;
                    return false;
                }
            } else if (after - written < chunk) {
                chunk = static_cast<std::size_t>(after - written);
            }
        }
        const ssize_t n = write(fd, data, chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
        written += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool CopyData(int from, int to, std::uint64_t& written)
{
    std::vector<char> buf(256 * 1024);
    for (;;) {
        const ssize_t n = read(from, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (!WriteAll(to, buf.data(), static_cast<std::size_t>(n), written))
            return false;
    }
}

// Gives the finished temporary file its final name without replacing anything.
bool Publish(int dirFd, const std::string& tempName, const std::string& name, bool& tempGone)
{
    tempGone = false;
    if (testing::Fires(testing::CopyFault::Publish)) {
        errno = EIO;
        return false;
    }
    if (linkat(dirFd, tempName.c_str(), dirFd, name.c_str(), 0) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // File systems without hard links (FAT, exFAT) still offer a rename that never replaces.
    if (renameat2(dirFd, tempName.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) == 0) {
        tempGone = true;
        return true;
    }
    return false;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why the entry `name` of `dirFd` cannot be opened as the regular file to act on.
ActionFailure WhyNotOpened(int dirFd, const std::string& name, int openError)
{
    struct stat st {};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return FailureOfErrno(errno);
    if (!S_ISREG(st.st_mode))
        return ActionFailure::NotRegular;
    return FailureOfErrno(openError);
}

// Copies the regular file `name` of `fromDir` to the new name `toName` in `toDir`. With
// removeSource (a move to another volume) the source is removed only once the copy is
// complete, synced and published; if it cannot be removed the copy is withdrawn and the
// move fails. With `expected`, only that very file is copied.
bool CopyNoReplace(int fromDir, const std::string& name, int toDir, const std::string& toName,
                   const FileIdentity* expected, bool removeSource, ActionFailure* why)
{
    if (name.empty() || toName.empty() || toName.find('/') != std::string::npos)
        return Fail(why, ActionFailure::Other);
    // Only a regular file is ever opened: no link is followed, no FIFO or device opened.
    struct stat st {};
    Fd src = OpenRegularFileAt(fromDir, name.c_str(), &st);
    if (!src.ok())
        return Fail(why, WhyNotOpened(fromDir, name, errno));
    if (expected && IdentityOf(st) != *expected)
        return Fail(why, ActionFailure::Changed);

    const int dir = toDir;
    struct stat existing {};
    if (fstatat(dir, toName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return Fail(why, ActionFailure::NameTaken);   // taken: fail before copying anything

    std::string tempName;
    Fd tmp(CreateTempFile(dir, tempName));
    if (!tmp.ok())
        return Fail(why, FailureOfErrno(errno));
    bool tempGone = false;
    auto fail = [&](ActionFailure reason) {
        if (!tempGone)
            unlinkat(dir, tempName.c_str(), 0);
        return Fail(why, reason);
    };

    std::uint64_t written = 0;
    if (!CopyData(src.get(), tmp.get(), written))
        return fail(FailureOfErrno(errno));
    struct stat copied {};
    if (fstat(tmp.get(), &copied) != 0 || copied.st_size != st.st_size ||
        written != static_cast<std::uint64_t>(st.st_size))
        return fail(ActionFailure::Changed);   // the source changed while it was read, or the copy fell short
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(tmp.get(), times);
    fchmod(tmp.get(), st.st_mode & 0777);
    if (testing::Fires(testing::CopyFault::Sync)) {
        errno = EIO;
        return fail(ActionFailure::Io);
    }
    if (fsync(tmp.get()) != 0)
        return fail(FailureOfErrno(errno));
    if (!Publish(dir, tempName, toName, tempGone))
        return fail(FailureOfErrno(errno));
    if (!tempGone)
        unlinkat(dir, tempName.c_str(), 0);
    fsync(dir);

    if (!removeSource)
        return true;
    // Only the file that was copied is removed: the name may lead elsewhere by now.
    struct stat still {};
    ActionFailure reason = ActionFailure::Other;
    if (testing::Fires(testing::CopyFault::RemoveSource)) {
        reason = ActionFailure::Io;
    } else if (fstatat(fromDir, name.c_str(), &still, AT_SYMLINK_NOFOLLOW) != 0) {
        reason = FailureOfErrno(errno);
    } else if (!SameFile(still, st)) {
        reason = ActionFailure::Changed;
    } else if (unlinkat(fromDir, name.c_str(), 0) == 0) {
        return true;
    } else {
        reason = FailureOfErrno(errno);
    }
    // The source stays; take back the copy so the failed move changed nothing.
    struct stat published {};
    if (fstatat(dir, toName.c_str(), &published, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(published, copied)) {
        unlinkat(dir, toName.c_str(), 0);
        fsync(dir);
    }
    return Fail(why, reason);
}

// The folder of `path` for acting in it, and the name in it.
Fd OpenParent(const std::string& path, std::string& name)
{
    std::string folder;
    SplitPath(path, folder, name);
    if (name.empty())
        return Fd();
    return Fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// A refusal told apart by the folder or file that refused, so the person knows where to
// look; as it was when no one side can be named (root, or a sticky folder).
ActionFailure PermissionSide(ActionFailure reason, int fromDir, const std::string& name, int toDir,
                             bool move)
{
    if (reason != ActionFailure::Permission)
        return reason;
    if (faccessat(toDir, ".", W_OK | X_OK, AT_EACCESS) != 0 && errno == EACCES)
        return ActionFailure::DestinationPermission;
    if (move && faccessat(fromDir, ".", W_OK | X_OK, AT_EACCESS) != 0 && errno == EACCES)
        return ActionFailure::SourcePermission;
    if (!move && faccessat(fromDir, name.c_str(), R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == EACCES)
        return ActionFailure::SourceReadPermission;
    return reason;
}

bool MoveNoReplace(int fromDir, const std::string& name, int toDir, const std::string& toName,
                   const FileIdentity* expected, ActionFailure* why)
{
    if (name.empty() || toName.empty() || toName.find('/') != std::string::npos ||
        name.find('/') != std::string::npos)
        return Fail(why, ActionFailure::Other);
    struct stat st {};
    if (fstatat(fromDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(why, FailureOfErrno(errno));
    if (S_ISDIR(st.st_mode))
        return Fail(why, ActionFailure::NotRegular);
    if (expected && (static_cast<std::uint64_t>(st.st_dev) != expected->device ||
                     static_cast<std::uint64_t>(st.st_ino) != expected->inode))
        return Fail(why, ActionFailure::Changed);
    if (renameat2(fromDir, name.c_str(), toDir, toName.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL) {
        // No RENAME_NOREPLACE on this file system: a hard link never replaces either.
        if (linkat(fromDir, name.c_str(), toDir, toName.c_str(), 0) != 0) {
            if (errno != EXDEV)
                return Fail(why, FailureOfErrno(errno));
        } else {
            if (unlinkat(fromDir, name.c_str(), 0) == 0)
                return true;
            const int error = errno;
            unlinkat(toDir, toName.c_str(), 0);
            return Fail(why, FailureOfErrno(error));
        }
    } else if (errno != EXDEV) {
        return Fail(why, FailureOfErrno(errno));
    }
    return CopyNoReplace(fromDir, name, toDir, toName, expected, true, why);
}

} // namespace

bool MoveFileNoReplaceAt(int fromDir, const std::string& name, int toDir,
                         const std::string& toName, const FileIdentity* expected,
                         ActionFailure* why)
{
    ActionFailure reason = ActionFailure::Other;
    if (MoveNoReplace(fromDir, name, toDir, toName, expected, &reason))
        return true;
    return Fail(why, PermissionSide(reason, fromDir, name, toDir, true));
}

bool CopyFileNoReplaceAt(int fromDir, const std::string& name, int toDir,
                         const std::string& toName, const FileIdentity* expected,
                         ActionFailure* why)
{
    if (name.find('/') != std::string::npos)
        return Fail(why, ActionFailure::Other);
    ActionFailure reason = ActionFailure::Other;
    if (CopyNoReplace(fromDir, name, toDir, toName, expected, false, &reason))
        return true;
    return Fail(why, PermissionSide(reason, fromDir, name, toDir, false));
}

bool MoveFileNoReplace(const std::string& from, const std::string& to)
{
    std::string name, toName;
    const Fd fromDir = OpenParent(from, name);
    const Fd toDir = OpenParent(to, toName);
    if (!fromDir.ok() || !toDir.ok())
        return false;
    return MoveFileNoReplaceAt(fromDir.get(), name, toDir.get(), toName, nullptr);
}

bool CopyFileNoReplace(const std::string& from, const std::string& to)
{
    std::string name, toName;
    const Fd fromDir = OpenParent(from, name);
    const Fd toDir = OpenParent(to, toName);
    if (!fromDir.ok() || !toDir.ok())
        return false;
    return CopyFileNoReplaceAt(fromDir.get(), name, toDir.get(), toName, nullptr);
}

} // namespace vx
