#include "platform/FileServices.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

// What Windows reports for a plain file with no other attribute.
constexpr std::uint32_t kAttrNormal = 0x80;

enum class DotStage { Dot, DotDot, Entries };

} // namespace

struct FindContext {
    DIR* dir = nullptr;
    std::string prefix;         // names must begin with it
    bool exact = false;         // pattern had no final '*': the name must equal prefix
    DotStage stage = DotStage::Dot;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

namespace {

bool Matches(const FindContext& ctx, std::string_view name)
{
    if (ctx.exact)
        return name == ctx.prefix;
    return name.substr(0, ctx.prefix.size()) == ctx.prefix;
}

void FillDot(FindData& out, const char* name)
{
    out = FindData{};
    out.attributes = kAttrDirectory;
    std::strcpy(out.name, name);
}

// Reads the next matching entry into `out`; false at the end or on a read error.
bool ReadEntry(FindContext& ctx, FindData& out)
{
    // The dot entries come first everywhere, the root included, so that a level's first
    // entry is never a real file or folder.
    if (ctx.stage == DotStage::Dot) {
        ctx.stage = DotStage::DotDot;
        if (Matches(ctx, ".")) {
            FillDot(out, ".");
            return true;
        }
    }
    if (ctx.stage == DotStage::DotDot) {
        ctx.stage = DotStage::Entries;
        if (Matches(ctx, "..")) {
            FillDot(out, "..");
            return true;
        }
    }
    const int dfd = dirfd(ctx.dir);
    for (;;) {
        errno = 0;
        const dirent* e = readdir(ctx.dir);
        if (!e)
            return false;   // end of the folder, or a read error: both end the level
        const std::string_view name(e->d_name);
        if (name == "." || name == "..")
            continue;
        if (!Matches(ctx, name))
            continue;
        // A name the record cannot hold whole would name another file; leave it out.
        if (name.size() >= static_cast<std::size_t>(kLongNameSize))
            continue;

        FindData d{};
        struct stat st {};
        if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            d.device = static_cast<std::uint64_t>(st.st_dev);
            d.inode = static_cast<std::uint64_t>(st.st_ino);
            d.mtimeSec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
            d.mtimeNsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
            if (S_ISDIR(st.st_mode)) {
                d.attributes = kAttrDirectory;
            } else {
                d.attributes = kAttrNormal;
                const auto size = static_cast<std::uint64_t>(st.st_size);
                d.sizeHigh = static_cast<std::uint32_t>(size >> 32);
                d.sizeLow = static_cast<std::uint32_t>(size & 0xffffffffu);
            }
        } else if (errno == ENOENT) {
            continue;   // removed since the folder was read: nothing left to report
        } else {
            // Listed but not searchable (a folder without 'x'): the type is still known.
            d.attributes = e->d_type == DT_DIR ? kAttrDirectory : kAttrNormal;
        }
        std::memcpy(d.name, name.data(), name.size());
        out = d;
        return true;
    }
}

// Takes over the folder descriptor `fd` (closed on failure) and reads the first entry.
FindHandle OpenEnumeration(int fd, std::string prefix, bool exact, FindData& data)
{
    struct stat st {};
    if (fd < 0)
        return kInvalidFindHandle;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        close(fd);
        return kInvalidFindHandle;
    }
    auto* ctx = new FindContext;
    ctx->prefix = std::move(prefix);
    ctx->exact = exact;
    ctx->device = static_cast<std::uint64_t>(st.st_dev);
    ctx->inode = static_cast<std::uint64_t>(st.st_ino);
    ctx->dir = fdopendir(fd);
    if (!ctx->dir) {
        close(fd);
        delete ctx;
        return kInvalidFindHandle;
    }

    FindData first;
    if (!ReadEntry(*ctx, first)) {
        FindClose(ctx);
        return kInvalidFindHandle;
    }
    data = first;
    return ctx;
}

} // namespace

FindHandle FindFirstFile(const std::string& pattern, FindData& data)
{
    const std::size_t slash = pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
    std::string rest = slash == std::string::npos ? pattern : pattern.substr(slash + 1);

    bool exact = false;
    if (!rest.empty() && rest.back() == '*')
        rest.pop_back();
    else
        exact = true;

    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return OpenEnumeration(fd, std::move(rest), exact, data);
}

FindHandle FindFirstFileAt(FindHandle parent, const std::string& name, FindData& data)
{
    if (parent == kInvalidFindHandle || !parent->dir || name.empty() || name == "." ||
        name == ".." || name.find('/') != std::string::npos)
        return kInvalidFindHandle;
    return OpenEnumeration(OpenFolderAt(dirfd(parent->dir), name.c_str()).Release(), std::string(),
                           false, data);
}

FindHandle FindFirstFileAgain(FindHandle level, FindData& data)
{
    if (level == kInvalidFindHandle || !level->dir)
        return kInvalidFindHandle;
    // A descriptor of its own, so reading it leaves the level's position alone.
    const int fd = openat(dirfd(level->dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return OpenEnumeration(fd, level->prefix, level->exact, data);
}

bool FindNextFile(FindHandle handle, FindData& data)
{
    if (handle == kInvalidFindHandle || !handle->dir)
        return false;
    FindData next;
    if (!ReadEntry(*handle, next))
        return false;
    data = next;
    return true;
}

void FindClose(FindHandle handle)
{
    if (handle == kInvalidFindHandle)
        return;
    if (handle->dir)
        closedir(handle->dir);
    delete handle;
}

std::uint64_t FindFolderDevice(FindHandle handle)
{
    return handle == kInvalidFindHandle ? 0 : handle->device;
}

std::uint64_t FindFolderInode(FindHandle handle)
{
    return handle == kInvalidFindHandle ? 0 : handle->inode;
}

int FindFolderDescriptor(FindHandle handle)
{
    return handle == kInvalidFindHandle ? -1 : dirfd(handle->dir);
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path)
{
    if (path.empty())
        return false;
    // A final '/' would make lstat follow a link; the test is about the entry itself.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectoryOneLevel(const std::string& path)
{
    return !path.empty() && mkdir(path.c_str(), 0777) == 0;
}

std::string ProgramFolder()
{
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size())
        return "./";
    buf.resize(static_cast<std::size_t>(n));
    const std::size_t slash = buf.rfind('/');
    if (slash == std::string::npos)
        return "./";
    return buf.substr(0, slash + 1);
}

void ZeroLengthSleep()
{
    sched_yield();
}

} // namespace vx
