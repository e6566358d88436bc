/*
 * Opens folders and regular files below a root descriptor one path level at a time, refusing a
 * link at every level so a relative path stays below that root. OpenParentBelow walks the folder
 * part of a path and returns its last component. The Below functions then open that component as a
 * folder or as a checked regular file.
 */
#include "webtrace/NoFollow.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vx {

UniqueFd OpenFolderByPath(const std::string& path)
{
    // Follows links, unlike the other functions here; an empty path opens the current folder.
    return UniqueFd(open(path.empty() ? "." : path.c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

UniqueFd OpenFolderAt(int dirFd, const char* name)
{
    return UniqueFd(openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

namespace {

// Splits off the last component; the folder part is opened level by level.
UniqueFd OpenParentBelow(int rootFd, std::string_view relative, std::string& last)
{
    // Works on a duplicate, so the returned descriptor is owned apart from rootFd. A failed level
    // leaves an invalid descriptor, which callers test with ok().
    UniqueFd dir(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    for (;;) {
        const std::size_t slash = relative.find('/');
        if (slash == std::string_view::npos) {
            last.assign(relative);
            return dir;
        }
        const std::string part(relative.substr(0, slash));
        relative.remove_prefix(slash + 1);
        // Empty components from a leading '/' or "//" are skipped, so "/a//b" opens as "a/b".
        if (part.empty())
            continue;
        if (!dir.ok())
            return dir;
        dir = OpenFolderAt(dir.get(), part.c_str());
    }
}

} // namespace

UniqueFd OpenFolderBelow(int rootFd, std::string_view relative)
{
    // Trailing slashes are removed so the last component is a name. An empty path returns a
    // duplicate of the root.
    while (!relative.empty() && relative.back() == '/')
        relative.remove_suffix(1);
    std::string last;
    UniqueFd parent = OpenParentBelow(rootFd, relative, last);
    if (!parent.ok() || last.empty())
        return parent;
    return OpenFolderAt(parent.get(), last.c_str());
}

UniqueFd OpenRegularFileAt(int dirFd, const char* name, struct stat& st)
{
    struct stat before {};
    // Device and inode are taken before opening and compared after, so a file swapped in between
    // is refused.
    if (fstatat(dirFd, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode))
        return UniqueFd();
    // Non-blocking, so that a FIFO put there since the check cannot hold the open.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = openat(dirFd, name, flags | O_NOATIME);
    if (fd < 0 && errno == EPERM)   // not the owner: the access time cannot be spared
        fd = openat(dirFd, name, flags);
    UniqueFd file(fd);
    if (!file.ok() || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        IdOf(st) != IdOf(before))
        return UniqueFd();
    return file;
}

UniqueFd OpenRegularFileBelow(int rootFd, std::string_view relative, struct stat& st)
{
    std::string last;
    UniqueFd parent = OpenParentBelow(rootFd, relative, last);
    // A path ending in '/' has no file name and opens nothing.
    if (!parent.ok() || last.empty())
        return UniqueFd();
    return OpenRegularFileAt(parent.get(), last.c_str(), st);
}

} // namespace vx
