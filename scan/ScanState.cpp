/*
 * Holds the one scan record. ResetScanState zeroes the walk's position and counters, empties the
 * findings log and forgets the walk root; CloseOpenLevels closes each enumeration still open and
 * releases the held root.
 */
#include "scan/ScanState.h"
#include "scan/Findings.h"
#include "platform/FileServices.h"
#include "platform/ListedFiles.h"

namespace vx {

TScanState ScanState;

void ResetScanState()
{
    TScanState& s = ScanState;
    s.folderMisdetected = 0;
    s.depth = 0;
    s.maxDepth = 0;
    s.rootNameCount = 0;
    s.resumeState = rsInitial;
    s.stepState = wsStart;
    s.accessCount = 0;
    s.foundCount = 0;
    ScanFindings.Clear();
    s.errorImageCount = 0;
    s.workTickCount = 0;
    s.deepestFolderText.clear();
    for (auto& fd : s.findData)
        fd.name[0] = '\0';
    for (auto& n : s.rootNames)
        n.clear();
    // With a limit equal to kLevels, EnterIfAllowed enters only below depth 24, so the deepest
    // level uses the last slot, index 24.
    s.depthLimit = 25;
    s.batchLimit = 5;
    s.rootDevice = 0;
    s.rootInode = 0;
    s.rootOpened = false;
    s.rootEntryMet = false;
    s.rootExpected = false;
    s.expectedRootDevice = 0;
    s.expectedRootInode = 0;
    ForgetWalkRoot();
}

void CloseOpenLevels()
{
    TScanState& s = ScanState;
    // Slots above `depth` hold nothing open; going through all of them costs nothing.
    for (int d = kLevels - 1; d >= 0; --d) {
        if (s.findHandles[d] != kInvalidFindHandle) {
            FindClose(s.findHandles[d]);
            s.findHandles[d] = kInvalidFindHandle;
        }
    }
    ReleaseWalkRoot();
}

} // namespace vx
