#include "platform/ListedFiles.h"
#include "platform/NoFollow.h"

#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace vx {

namespace {

struct WalkRootRecord {
    std::mutex lock;
    std::string root;      // the root text the walk was given; empty when none is known
    bool known = false;
    UniqueFd held;         // the folder listed there, while the scan runs
    FileIdentity id;
    std::uint64_t generation = 0;
};

WalkRootRecord& Record()
{
    static WalkRootRecord record;
    return record;
}

// The part of a path up to its last '/': the folder a walk lists for it.
std::string_view FolderPart(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

// Where a descent starts, and on which file system it must stay.
struct Start {
    UniqueFd folder;
    std::uint64_t device = 0;
};

Start OpenStartByPath(const std::string& path, const FileIdentity* expected)
{
    Start start;
    UniqueFd fd = OpenFolderByPath(path);
    struct stat st {};
    if (!fd.ok() || fstat(fd.get(), &st) != 0)
        return start;
    if (expected && IdentityOf(st) != *expected)
        return start;   // renamed, or replaced by another folder or a link, since the walk
    start.folder = std::move(fd);
    start.device = std::uint64_t(st.st_dev);
    return start;
}

// The folder the walk listed at `root`, by the most trustworthy way there is; nothing
// when acting below a root no walk has opened.
std::optional<Start> OpenRoot(const std::string& root, ListedReach reach)
{
    const std::string base(FolderPart(root));
    WalkRootRecord& r = Record();
    std::optional<FileIdentity> expected;
    {
        const std::lock_guard<std::mutex> guard(r.lock);
        if (r.known && r.root == root) {
            if (r.held.ok() && reach == ListedReach::Look) {
                Start start;
                start.folder = UniqueFd(fcntl(r.held.get(), F_DUPFD_CLOEXEC, 0));
                start.device = r.id.device;
                return start;
            }
            expected = r.id;
        } else if (reach == ListedReach::Act) {
            return std::nullopt;
        }
    }
    return OpenStartByPath(base, expected ? &*expected : nullptr);
}

} // namespace

void HoldWalkRoot(const std::string& root, int listedFolder)
{
    WalkRootRecord& r = Record();
    UniqueFd fd(fcntl(listedFolder, F_DUPFD_CLOEXEC, 0));
    struct stat st {};
    const bool ok = fd.ok() && fstat(fd.get(), &st) == 0;
    const std::lock_guard<std::mutex> guard(r.lock);
    ++r.generation;
    r.root = root;
    r.known = ok;
    r.held = ok ? std::move(fd) : UniqueFd();
    r.id = ok ? IdentityOf(st) : FileIdentity{};
}

void ReleaseWalkRoot()
{
    WalkRootRecord& r = Record();
    const std::lock_guard<std::mutex> guard(r.lock);
    ++r.generation;
    r.held = UniqueFd();
}

void ForgetWalkRoot()
{
    WalkRootRecord& r = Record();
    const std::lock_guard<std::mutex> guard(r.lock);
    ++r.generation;
    r.held = UniqueFd();
    r.known = false;
    r.root.clear();
    r.id = {};
}

bool WalkRootHeld()
{
    WalkRootRecord& r = Record();
    const std::lock_guard<std::mutex> guard(r.lock);
    return r.held.ok();
}

std::uint64_t WalkRootGeneration()
{
    WalkRootRecord& r = Record();
    const std::lock_guard<std::mutex> guard(r.lock);
    return r.generation;
}

UniqueFd OpenListedFolder(const std::string& root, const std::string& folder,
                          std::uint64_t* device, ListedReach reach)
{
    const std::string_view listed = FolderPart(folder);
    std::optional<Start> start;
    std::string_view rest;
    if (folder.starts_with(root)) {
        start = OpenRoot(root, reach);
        rest = listed.substr(std::min(FolderPart(root).size(), listed.size()));
    }
    if (!start) {
        if (reach == ListedReach::Look)
            return UniqueFd();
        // Not below a walk's root: nothing on the way may be a link.
        const std::string top = !folder.empty() && folder[0] == '/' ? "/" : "";
        start = OpenStartByPath(top, nullptr);
        rest = listed.substr(top.size());
    }
    if (!start->folder.ok())
        return UniqueFd();
    if (device)
        *device = start->device;
    if (rest.find_first_not_of('/') == std::string_view::npos)
        return std::move(start->folder);
    return OpenFolderBelow(start->folder.get(), rest, start->device);
}

UniqueFd OpenListedFile(const std::string& root, const std::string& folder,
                        const std::string& name, struct stat* st)
{
    std::uint64_t device = 0;
    const UniqueFd dir = OpenListedFolder(root, folder, &device);
    if (!dir.ok())
        return UniqueFd();
    return OpenRegularFileAt(dir.get(), name.c_str(), st, device);
}

} // namespace vx
