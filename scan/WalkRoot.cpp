#include "scan/WalkRoot.h"
#include "platform/FileServices.h"
#include "platform/ListedFiles.h"
#include "scan/ScanState.h"

namespace vx {

bool OpenWalkRoot()
{
    TScanState& s = ScanState;
    if (s.findHandles[0] != kInvalidFindHandle) {
        FindClose(s.findHandles[0]);
        s.findHandles[0] = kInvalidFindHandle;
    }
    FindData first;
    ForgetWalkRoot();
    const FindHandle h = FindFirstFile(s.pathPrefix[0] + "*", first);
    if (h == kInvalidFindHandle)
        return false;
    // A folder on the way may have been swapped for a link since the root was found.
    if (s.rootExpected &&
        (FindFolderDevice(h) != s.expectedRootDevice || FindFolderInode(h) != s.expectedRootInode)) {
        FindClose(h);
        return false;
    }
    // Every later look at a listed file starts from this very folder, whatever the root's
    // path leads to by then.
    HoldWalkRoot(s.pathPrefix[0], FindFolderDescriptor(h));
    s.findHandles[0] = h;
    s.findData[0] = first;
    s.rootDevice = FindFolderDevice(h);
    s.rootInode = FindFolderInode(h);
    s.rootOpened = true;
    return true;
}

namespace {

const ListedFile* standIn = nullptr;

} // namespace

std::optional<ListedFile> CurrentListedFile(const std::string& folder, const std::string& name)
{
    if (standIn && standIn->folder == folder && standIn->name == name)
        return *standIn;
    const TScanState& s = ScanState;
    if (s.depth >= kLevels)
        return std::nullopt;
    const FindData& entry = s.findData[s.depth];
    if (entry.inode == 0 || folder != s.pathPrefix[s.depth] || name != entry.name)
        return std::nullopt;
    return ListedFile{folder, name, entry.device, entry.inode, entry.mtimeSec, entry.mtimeNsec};
}

bool ListedFileIdentity(const std::string& folder, const std::string& name,
                        std::uint64_t& device, std::uint64_t& inode)
{
    const std::optional<ListedFile> listed = CurrentListedFile(folder, name);
    if (!listed)
        return false;
    device = listed->device;
    inode = listed->inode;
    return true;
}

ListedFileStandIn::ListedFileStandIn(const ListedFile& file) : previous_(standIn)
{
    standIn = &file;
}

ListedFileStandIn::~ListedFileStandIn()
{
    standIn = previous_;
}

} // namespace vx
