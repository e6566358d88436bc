// The collect folder and the listed file an action works on.
#include "platform/SafePath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

UniqueFd OpenCollectFolder(const std::string& collectFolder, ActionFailure* why)
{
    // Trailing slashes are dropped before the split, keeping a lone "/": "/data/collect/" gives
    // parent "/data" and leaf "collect", "/x" gives parent "/", and "col" gives parent ".".
    std::string path = collectFolder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    // The path "/" leaves an empty leaf, so it is refused here too.
    if (leaf.empty() || leaf == "." || leaf == "..") {
        Fail(why, ActionFailure::CollectNotFolder);
        return UniqueFd();
    }

    // The parent is opened by its path, links included; only the leaf itself is reached without
    // following one.
    UniqueFd drive = OpenFolderByPath(parent);
    if (!drive.ok()) {
        const int error = errno;
        Fail(why, error == ENOENT || error == ENOTDIR ? ActionFailure::CollectMissing
                                                      : FailureOfErrno(error));
        return UniqueFd();
    }
    // The mkdir error is kept rather than acted on, so that a failed open below can still report
    // why the folder could not be made.
    const int made = mkdirat(drive.get(), leaf.c_str(), 0777) == 0 ? 0 : errno;
    UniqueFd dir = OpenFolderAt(drive.get(), leaf.c_str());
    struct stat st {};
    if (!dir.ok() || fstat(dir.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (why) {
            struct stat there {};
            if (fstatat(drive.get(), leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
                // When the name is still missing, the mkdir error is reported unless mkdir
                // succeeded or found the name taken; then the lookup's own error is used.
                const int error = made != 0 && made != EEXIST ? made : errno;
                // Not allowed to make the collect folder: the destination refused.
                *why = error == EACCES ? ActionFailure::DestinationPermission : FailureOfErrno(error);
            }
            else if (S_ISLNK(there.st_mode))
                *why = ActionFailure::CollectLink;
            else if (!S_ISDIR(there.st_mode))
                *why = ActionFailure::CollectNotFolder;
            else
                *why = FailureOfErrno(errno);
        }
        return UniqueFd();
    }
    // A folder someone else owns could lead our files wherever its owner likes.
    if (st.st_uid != geteuid() && st.st_uid != 0) {
        Fail(why, ActionFailure::CollectNotOwned);
        return UniqueFd();
    }
    return dir;
}

bool IsListedFile(int dirFd, const std::string& name, const FileIdentity* expected,
                  ActionFailure* why)
{
    struct stat st {};
    if (dirFd < 0 || name.empty())
        return Fail(why, ActionFailure::Gone);
    // The entry itself is looked at, so a link, FIFO or device passes the folder test below, and
    // only the identity check tells a swapped entry.
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(why, FailureOfErrno(errno));
    if (S_ISDIR(st.st_mode))
        return Fail(why, ActionFailure::NotRegular);
    if (expected && IdentityOf(st) != *expected)
        return Fail(why, ActionFailure::Changed);
    return true;
}

} // namespace vx
