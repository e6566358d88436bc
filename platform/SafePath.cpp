// The collect folder and the listed file an action works on.
#include "platform/SafePath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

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

    UniqueFd drive = OpenFolderByPath(parent);
    if (!drive.ok())
        return UniqueFd();
    mkdirat(drive.get(), leaf.c_str(), 0777);
    UniqueFd dir = OpenFolderAt(drive.get(), leaf.c_str());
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
    return !expected || IdentityOf(st) == *expected;
}

} // namespace vx
