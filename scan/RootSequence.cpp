/*
 * Starts the walk at another root once one has ended, keeping the counters that span the whole
 * scan.
 */
#include "scan/RootSequence.h"
#include "scan/ScanState.h"

namespace vx {

void BeginNextWalkRoot(const std::string& root, const FileIdentity* expected)
{
    TScanState& s = ScanState;
    CloseOpenLevels();
    const auto found = s.foundCount;
    const auto access = s.accessCount;
    const auto errorImages = s.errorImageCount;
    const auto workTicks = s.workTickCount;
    const auto maxDepth = s.maxDepth;
    std::string deepest = std::move(s.deepestFolderText);
    // The reset zeroes these counters and clears rootExpected, so the counters are saved before it
    // and the expected identity is set after it.
    ResetScanState();
    s.foundCount = found;
    s.accessCount = access;
    s.errorImageCount = errorImages;
    s.workTickCount = workTicks;
    s.maxDepth = maxDepth;
    s.deepestFolderText = std::move(deepest);
    s.pathPrefix[0] = root;
    if (expected) {
        s.rootExpected = true;
        s.expectedRootDevice = expected->device;
        s.expectedRootInode = expected->inode;
    }
}

} // namespace vx
