// The freedesktop.org trash: a record in info/ first, then a rename into files/.
#include "platform/Trash.h"
#include "platform/SafePath.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vx {

namespace {

constexpr std::size_t kNameMax = 255;
constexpr const char kInfoSuffix[] = ".trashinfo";
constexpr std::size_t kInfoSuffixLen = sizeof kInfoSuffix - 1;

using Fd = UniqueFd;

std::string Parent(const std::string& absolute)
{
    const std::size_t slash = absolute.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : absolute.substr(0, slash);
}

std::string Join(const std::string& folder, std::string_view name)
{
    std::string out = folder;
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return out;
}

std::string DataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')   // a relative value is to be ignored
        return xdg;
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else {
        std::vector<char> buf(16384);
        passwd pw{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
            found->pw_dir && found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    if (home.empty())
        return {};
    return Join(home, ".local/share");
}

// The device a path is on, or will be on once created: that of its nearest existing
// ancestor (links followed, as the path will be used).
bool DeviceOf(std::string path, dev_t& dev)
{
    for (;;) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) {
            dev = st.st_dev;
            return true;
        }
        if (errno != ENOENT || path == "/")
            return false;
        path = Parent(path);
    }
}

// mkdir -p, each created level with mode 0700.
bool MakePath(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (path != "/" && !MakePath(Parent(path)))
        return false;
    return mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && stat(path.c_str(), &st) == 0 &&
                                              S_ISDIR(st.st_mode));
}

// The mount point of the volume holding `folder` (a real path): the last ancestor still
// on the same device.
std::string TopDir(const std::string& folder, dev_t dev)
{
    std::string top = folder;
    while (top != "/") {
        const std::string up = Parent(top);
        struct stat st {};
        if (lstat(up.c_str(), &st) != 0 || st.st_dev != dev)
            break;
        top = up;
    }
    return top;
}

// A folder of ours on a shared volume: created 0700 when missing, never a link, owned by us.
bool OwnPrivateDir(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

std::string PercentEncode(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string DeletionDate()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

// Cuts `s` to at most `max` bytes without splitting a UTF-8 sequence.
std::string CutTo(std::string_view s, std::size_t max)
{
    if (s.size() <= max)
        return std::string(s);
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return std::string(s.substr(0, n));
}

// The k-th candidate name in the trash for `name`: the name itself, then "stem.k.ext",
// always short enough to leave room for the ".trashinfo" record name.
std::string Candidate(const std::string& name, int k)
{
    const std::size_t room = kNameMax - kInfoSuffixLen;
    std::string_view stem = name;
    std::string_view ext;
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
        stem = std::string_view(name).substr(0, dot);
        ext = std::string_view(name).substr(dot);
    }
    // Built in steps: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + std::to_string(k).
    std::string number;
    if (k != 1) {
        number = '.';
        number += std::to_string(k);
    }
    if (ext.size() + number.size() + 1 > room)
        ext = {};
    if (k == 1 && ext.empty())
        return CutTo(name, room);
    return CutTo(stem, room - number.size() - ext.size()) + number + std::string(ext);
}

bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Moves the entry `name` of the folder `dirFd` into the trash folder `trash` (which
// exists), recording `pathField`. Only the user's own home trash may be a link (to a folder
// of the user's choice).
bool TrashInto(const std::string& trash, int dirFd, const std::string& name,
               const std::string& pathField, bool mayBeLink, bool* renameTried,
               TrashedFile* where)
{
    *renameTried = false;
    Fd top(open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (mayBeLink ? 0 : O_NOFOLLOW)));
    if (!top.ok())
        return false;
    for (const char* sub : {"files", "info"})
        if (mkdirat(top.get(), sub, 0700) != 0 && errno != EEXIST)
            return false;
    Fd files(openat(top.get(), "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    Fd info(openat(top.get(), "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!files.ok() || !info.ok())
        return false;

    const std::string record = "[Trash Info]\nPath=" + PercentEncode(pathField) +
                               "\nDeletionDate=" + DeletionDate() + "\n";
    for (int k = 1; k <= 10000; ++k) {
        const std::string trashName = Candidate(name, k);
        const std::string infoName = trashName + kInfoSuffix;
        const int fd = openat(info.get(), infoName.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;   // taken by an earlier entry: never overwrite it
            return false;
        }
        const bool written = WriteAll(fd, record) && fsync(fd) == 0;
        int err = written ? 0 : errno;
        const bool closed = close(fd) == 0;
        if (!written || !closed) {
            if (err == 0)
                err = errno;
            unlinkat(info.get(), infoName.c_str(), 0);
            errno = err;
            return false;
        }
        if (renameat2(dirFd, name.c_str(), files.get(), trashName.c_str(),
                      RENAME_NOREPLACE) == 0) {
            fsync(files.get());
            if (where) {
                where->trash = trash;
                where->name = trashName;
                where->homeTrash = mayBeLink;
            }
            return true;
        }
        const int renameError = errno;
        unlinkat(info.get(), infoName.c_str(), 0);
        if (renameError != EEXIST) {   // a stray files/ entry without a record: try the next name
            *renameTried = true;
            errno = renameError;
            return false;
        }
    }
    return false;
}

// Where the open folder `dirFd` is now, as a path: so the record names the file wherever it
// is restored from, and the volume's mount point is found by walking real parents.
bool FolderPathOf(int dirFd, std::string& out)
{
    struct stat dir {};
    if (fstat(dirFd, &dir) != 0)
        return false;
    char buf[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(dirFd);
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0 || buf[0] != '/')
        return false;
    buf[n] = '\0';
    // A folder removed meanwhile, or a path that no longer names it, has no place to restore to.
    struct stat named {};
    if (stat(buf, &named) != 0 || named.st_dev != dir.st_dev || named.st_ino != dir.st_ino)
        return false;
    out = buf;
    return true;
}

} // namespace

bool MoveToTrashAt(int dirFd, const std::string& name, const FileIdentity* expected,
                   ActionFailure* why, TrashedFile* where)
{
    if (dirFd < 0 || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return Fail(why, ActionFailure::Gone);
    struct stat st {};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(why, FailureOfErrno(errno));
    if (expected && (static_cast<std::uint64_t>(st.st_dev) != expected->device ||
                     static_cast<std::uint64_t>(st.st_ino) != expected->inode))
        return Fail(why, ActionFailure::Changed);
    std::string absFolder;
    if (!FolderPathOf(dirFd, absFolder))
        return Fail(why, ActionFailure::Gone);
    const std::string absPath = Join(absFolder, name);
    // The file is renamed into the trash last: a failure of that rename says why; any
    // earlier one means no trash could be made ready.
    auto failed = [&](bool renamed, int error) {
        if (renamed)
            return Fail(why, FailureOfErrno(error));
        const ActionFailure reason = FailureOfErrno(error);
        return Fail(why, reason == ActionFailure::NoSpace || reason == ActionFailure::ReadOnly
                             ? reason
                             : ActionFailure::NoTrash);
    };

    bool renameTried = false;
    if (const std::string dataHome = DataHome(); !dataHome.empty()) {
        const std::string homeTrash = Join(dataHome, "Trash");
        dev_t homeDev{};
        if (DeviceOf(homeTrash, homeDev) && homeDev == st.st_dev) {
            if (!MakePath(homeTrash))
                return failed(false, errno);
            if (TrashInto(homeTrash, dirFd, name, absPath, true, &renameTried, where))
                return true;
            return failed(renameTried, errno);
        }
    }

    const std::string top = TopDir(absFolder, st.st_dev);
    const std::string relative = absPath.substr(top == "/" ? 1 : top.size() + 1);
    const std::string uid = std::to_string(getuid());

    // $topdir/.Trash/$uid only under an administrator-made sticky .Trash that is no link.
    const std::string shared = Join(top, ".Trash");
    struct stat sst {};
    if (lstat(shared.c_str(), &sst) == 0 && S_ISDIR(sst.st_mode) && (sst.st_mode & S_ISVTX)) {
        const std::string mine = Join(shared, uid);
        if (OwnPrivateDir(mine) && TrashInto(mine, dirFd, name, relative, false, &renameTried, where))
            return true;
        if (renameTried)
            return failed(true, errno);
    }
    const std::string own = Join(top, ".Trash-" + uid);
    if (!OwnPrivateDir(own))
        return failed(false, errno);
    if (TrashInto(own, dirFd, name, relative, false, &renameTried, where))
        return true;
    return failed(renameTried, errno);
}

bool RestoreFromTrash(const TrashedFile& trashed, const FileStamp& expected, int toDir,
                      const std::string& toName, ActionFailure* why)
{
    if (trashed.name.empty() || trashed.name.find('/') != std::string::npos || toName.empty() ||
        toName.find('/') != std::string::npos)
        return Fail(why, ActionFailure::Gone);
    Fd top(open(trashed.trash.c_str(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC | (trashed.homeTrash ? 0 : O_NOFOLLOW)));
    if (!top.ok())
        return Fail(why, ActionFailure::Gone);
    Fd files(openat(top.get(), "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!files.ok())
        return Fail(why, ActionFailure::Gone);
    FileStamp now;
    if (!StampAt(files.get(), trashed.name, now)) {
        struct stat st {};
        return Fail(why, fstatat(files.get(), trashed.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                             ? ActionFailure::Changed
                             : ActionFailure::Gone);
    }
    if (!(now == expected))
        return Fail(why, ActionFailure::Changed);
    if (renameat2(files.get(), trashed.name.c_str(), toDir, toName.c_str(), RENAME_NOREPLACE) != 0)
        return Fail(why, FailureOfErrno(errno));
    Fd info(openat(top.get(), "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (info.ok())
        unlinkat(info.get(), (trashed.name + kInfoSuffix).c_str(), 0);
    fsync(toDir);
    return true;
}

bool MoveToTrash(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p.empty())
        return false;
    const std::size_t slash = p.rfind('/');
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    const Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.ok() && MoveToTrashAt(dir.get(), name, nullptr);
}

} // namespace vx
