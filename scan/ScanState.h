#pragma once
#include "platform/FindData.h"
#include <cstdint>
#include <string>

namespace vx {

// wsDrain: every entry walked, the closing lines wait for answers still outstanding.
enum WalkStep : std::uint8_t { wsStart = 0, wsUp = 1, wsEnter = 2, wsNext = 3, wsDrain = 4 };
enum ResumeState : std::uint8_t { rsInitial = 0, rsArmed = 1, rsSkipNext = 2, rsPlain = 3 };

enum TargetMode : int { tmVideo = 0, tmImage = 1, tmAdultSites = 2, tmDatingSites = 3, tmUnknownWeb = 4 };
enum FileAction : int { faRecycle = 0, faMove = 1, faCopy = 2, faNone = 3 };

constexpr int kLevels = 25;
constexpr int kRootNameSlots = 50;
constexpr int kFilterSlots = 20;
constexpr std::uint32_t kAccessCountLimit = 40000000;
constexpr std::uint16_t kWorkTickLimit = 65500;
constexpr std::uint8_t kRootNameLimit = 49;

// The one scan record; lives for the whole process. Texts are UTF-8 bytes as the file
// system gives them; folder paths end in '/'.
struct TScanState {
    std::uint32_t foundCount = 0;
    std::uint32_t accessCount = 0;
    std::uint32_t errorImageCount = 0;
    std::uint16_t workTickCount = 0;
    std::uint16_t startHour = 0, startMinute = 0, startSecond = 0;
    FindData findData[kLevels] = {};
    std::string pathPrefix[kLevels];
    std::string rootNames[kRootNameSlots];
    std::string deepestFolderText;
    std::string extFilter[kFilterSlots];
    FindHandle findHandles[kLevels] = {};
    std::uint8_t depth = 0;
    std::uint8_t maxDepth = 0;
    std::uint8_t stepState = wsStart;
    std::uint8_t resumeState = rsInitial;
    std::uint8_t rootNameCount = 0;
    std::uint8_t folderMisdetected = 0;
    std::uint8_t depthLimit = 0;
    std::uint8_t batchLimit = 0;

    // The walk stays on the walk root's file system.
    std::uint64_t rootDevice = 0;
    // Which folder the walk root is, so a file action can tell it is still there.
    std::uint64_t rootInode = 0;
    // The walk root could be listed, and a file or folder other than "." and ".." was
    // met in it.
    bool rootOpened = false;
    bool rootEntryMet = false;
    // A further walk root is opened by its path like the first, but must then be the very
    // folder that was found with no link followed; otherwise it is not walked.
    bool rootExpected = false;
    std::uint64_t expectedRootDevice = 0;
    std::uint64_t expectedRootInode = 0;

    // A video or image scan also judges files by their first bytes (the target's content
    // box, read when the scan starts, like the extension filter).
    bool contentFilter = false;
    // ... and keeps only the files that look adult to the picture model (the target's look
    // box, read when the scan starts).
    bool lookFilter = false;
};

extern TScanState ScanState;

// The record part of a reset for a new scan (the window clears its displays itself).
void ResetScanState();
// Closes every enumeration of the walk that is still open, and the held walk root.
void CloseOpenLevels();

} // namespace vx
