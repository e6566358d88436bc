#include "scan/Walk.h"
#include "platform/FileServices.h"
#include "platform/ListedFiles.h"
#include "scan/ScanState.h"
#include "scan/WalkRoot.h"

#include <cstring>

namespace vx {

namespace {

const char kNoFiles[] = "ファイルが存在しません。";

bool IsDotEntry(const char* name)
{
    return (name[0] == '.' && name[1] == '\0') ||
           (name[0] == '.' && name[1] == '.' && name[2] == '\0');
}

// The name level `depth`'s folder has inside the folder its parent level lists: the last
// component of its path (with a root typed without a final '/', level 1 carries the
// root's name prefix, as its path text does).
std::string LevelName(const TScanState& s)
{
    const std::string& parent = s.pathPrefix[s.depth - 1];
    const std::size_t listed = parent.rfind('/') == std::string::npos ? 0 : parent.rfind('/') + 1;
    std::string name = s.pathPrefix[s.depth].substr(listed);
    if (!name.empty() && name.back() == '/')
        name.pop_back();
    return name;
}

// Opens the enumeration of level `depth` and reads its first entry. The walk root is
// opened by its path; every other folder relative to the open folder above it, never
// through a link, so a folder replaced by a link or moved away cannot take the walk out
// of its tree. A folder on another file system than the walk root counts as one that
// cannot be opened.
FindHandle OpenLevel(TScanState& s)
{
    if (s.depth == 0)
        return OpenWalkRoot() ? s.findHandles[0] : kInvalidFindHandle;
    FindData first;
    FindHandle h = FindFirstFileAt(s.findHandles[s.depth - 1], LevelName(s), first);
    if (h == kInvalidFindHandle)
        return h;
    if (FindFolderDevice(h) != s.rootDevice) {
        FindClose(h);
        return kInvalidFindHandle;
    }
    s.findData[s.depth] = first;
    return h;
}

void CloseLevel(TScanState& s, int level)
{
    if (s.findHandles[level] != kInvalidFindHandle) {
        FindClose(s.findHandles[level]);
        s.findHandles[level] = kInvalidFindHandle;
    }
}

// Enters `name` unless the current level is the deepest one. There the folder is skipped
// and the level goes on with its next entry, so the files after it are still visited.
void EnterIfAllowed(ScanView& view, TScanState& s, const std::string& name)
{
    if (int(s.depth) < int(s.depthLimit) - 1)
        EnterFolder(view, name);
    else
        s.stepState = wsNext;
}

} // namespace

bool IsNewRootFolder(const std::string& name)
{
    for (int i = 0; i < 20; ++i) {
        if (ScanState.rootNames[i] == name)
            return false;
    }
    return true;
}

int CompareWithChild(const std::string& name, const std::string& levelPath,
                     const std::string& childPath)
{
    std::size_t common = 0;
    while (common < levelPath.size() && common < childPath.size() &&
           levelPath[common] == childPath[common])
        ++common;
    std::size_t end = childPath.find('/', common);
    if (end == std::string::npos)
        end = childPath.size();
    const std::string_view child(childPath.data() + common, end - common);
    return child == name ? 0 : 1;
}

void EnterFolder(ScanView& view, const std::string& name)
{
    TScanState& s = ScanState;
    // The position moves on before anything is shown, so a failure while showing resumes
    // in the new folder instead of re-reading this level against a stale child path.
    ++s.depth;
    if (s.depth > s.maxDepth) {
        s.maxDepth = s.depth;
        s.deepestFolderText = "階層数:" + std::to_string(s.maxDepth) + " " +
                              s.pathPrefix[s.depth - 1] + name;
    }
    s.pathPrefix[s.depth] = s.pathPrefix[s.depth - 1] + name + "/";
    s.stepState = wsEnter;
    view.AddFolderLine(name);
}

bool HddCheck(ScanView& view, FileReporter& reporter, const Clock& clock)
{
    TScanState& s = ScanState;
    std::uint8_t returning = 0;
    bool haveEntry = false;

    // Files still waiting for their answers are listed as the answers come, in walk
    // order; while the judge has no room the walk holds where it is, and the closing lines
    // wait for the last answer. The clock still runs meanwhile.
    if (reporter.Waiting()) {
        if (!reporter.FinishPending() || (s.stepState == wsDrain && reporter.Waiting())) {
            ShowElapsedTime(view, clock, s.startHour, s.startMinute, s.startSecond);
            view.RepaintNow();
            return false;
        }
        // A finding that took long to show (its preview) has had this step.
        if (reporter.EndStepNow()) {
            view.RepaintNow();
            return false;
        }
    }
    if (s.stepState == wsDrain)
        return EndWalk(view);

    // Step 1: the first read of the call.
    switch (s.stepState) {
    case wsStart:
    case wsEnter:
        s.findHandles[s.depth] = OpenLevel(s);
        s.stepState = wsUp;
        haveEntry = s.findHandles[s.depth] != kInvalidFindHandle;
        break;
    case wsNext:
        s.stepState = wsUp;
        haveEntry = FindNextFile(s.findHandles[s.depth], s.findData[s.depth]);
        break;
    default: {
        // Back from a child: read the level's first entry again through a second
        // enumeration of the level's own folder; the stored one stands after the child
        // and goes on from there.
        returning = 1;
        FindData first;
        FindHandle again = FindFirstFileAgain(s.findHandles[s.depth], first);
        if (again != kInvalidFindHandle) {
            s.findData[s.depth] = first;
            FindClose(again);
        }
        haveEntry = true;
        break;
    }
    }

    // Step 2: process entries.
    if (haveEntry) {
        if (s.workTickCount < kWorkTickLimit)
            ++s.workTickCount;
        int further = 0;
        for (;;) {
            const FindData& entry = s.findData[s.depth];
            if (s.accessCount < kAccessCountLimit)
                ++s.accessCount;
            const std::string name(entry.name);
            if (entry.attributes & kAttrDirectory) {
                if (IsDotEntry(entry.name)) {
                    s.stepState = wsNext;
                } else {
                    if (s.depth == 0) {
                        s.rootEntryMet = true;
                        if (IsNewRootFolder(name)) {
                            if (s.rootNameCount < kRootNameLimit)
                                s.rootNames[s.rootNameCount++] = name;
                        } else {
                            s.folderMisdetected = 1;
                            s.stepState = wsNext;
                            s.resumeState = rsSkipNext;
                        }
                    }
                    if (returning == 1) {
                        if (s.resumeState == rsInitial)
                            s.resumeState = rsPlain;
                        if (s.resumeState == rsSkipNext) {
                            s.resumeState = rsArmed;
                            s.stepState = wsNext;
                        } else {
                            static const std::string kNone;
                            const std::string& child =
                                s.depth + 1 < kLevels ? s.pathPrefix[s.depth + 1] : kNone;
                            returning = static_cast<std::uint8_t>(
                                CompareWithChild(name, s.pathPrefix[s.depth], child));
                            if (returning != 0)
                                EnterIfAllowed(view, s, name);
                            else
                                s.stepState = wsNext;
                        }
                    } else {
                        EnterIfAllowed(view, s, name);
                    }
                }
            } else {
                if (s.depth == 0)
                    s.rootEntryMet = true;
                // Moved on before the per-file step: if it fails, the resumed walk goes on
                // right after this file.
                s.stepState = wsNext;
                view.AddFileLine(name);
                reporter.ReportFile(s.pathPrefix[s.depth], name, entry.sizeHigh,
                                    entry.sizeLow);
            }

            view.ShowDepth(s.depth);
            view.ShowAccessCount(s.accessCount);
            ShowElapsedTime(view, clock, s.startHour, s.startMinute, s.startSecond);

            if (s.stepState == wsNext && further < s.batchLimit && !reporter.EndStepNow()) {
                ++further;
                s.stepState = wsUp;
                if (FindNextFile(s.findHandles[s.depth], s.findData[s.depth]))
                    continue;
            }
            break;
        }
        // Every display has taken its new value after each entry; one synchronous paint
        // per tick shows them without waiting for the display server once per entry.
        view.RepaintNow();
    }

    // Step 3: end of the call.
    if (s.stepState != wsUp)
        return false;
    if (s.depth > 0) {
        CloseLevel(s, s.depth);
        --s.depth;
        if (s.resumeState == rsArmed && s.depth == 0)
            s.resumeState = rsSkipNext;
        return false;
    }
    CloseLevel(s, 0);
    ReleaseWalkRoot();
    if (reporter.Waiting()) {
        s.stepState = wsDrain;
        return false;
    }
    return EndWalk(view);
}

bool EndWalk(ScanView& view)
{
    TScanState& s = ScanState;
    if (s.rootOpened && !s.rootEntryMet) {
        view.AddResultLine(kNoFiles);
    } else if (view.TargetIndex() < 2) {
        WriteMisdetectionNotice(view);
        WriteDeepestFolder(view);
        WriteErrorImageCount(view);
    }
    return true;
}

std::string ElapsedText(const LocalDateTime& now, std::uint16_t startHour,
                        std::uint16_t startMinute, std::uint16_t startSecond)
{
    int borrow = 0;
    int sec = now.second - int(startSecond);
    if (sec < 0) {
        sec += 60;
        borrow = 1;
    }
    int min = now.minute - borrow - int(startMinute);
    borrow = 0;
    if (min < 0) {
        min += 60;
        borrow = 1;
    }
    int hour = now.hour - borrow - int(startHour);
    if (hour < 0)
        hour += 24;
    return std::to_string(hour) + "時間" + std::to_string(min) + "分" + std::to_string(sec) +
           "秒";
}

void ShowElapsedTime(ScanView& view, const Clock& clock, std::uint16_t startHour,
                     std::uint16_t startMinute, std::uint16_t startSecond)
{
    view.ShowElapsed(ElapsedText(clock.Now(), startHour, startMinute, startSecond));
    ZeroLengthSleep();
}

void WriteMisdetectionNotice(ScanView& view)
{
    if (ScanState.folderMisdetected != 1)
        return;
    view.AddResultLine("");
    view.AddResultLine("作業中にフォルダの誤検出が発生しています。");
    view.AddResultLine("ドライブ直下に特殊文字や数字の名前のフォルダが存在しませんか？");
    view.AddResultLine("特殊文字や数字をフォルダ名に使うときは先頭に _ を付けて下さい。");
}

void WriteDeepestFolder(ScanView& view)
{
    view.AddResultLine("");
    view.AddResultLine("最も深い階層にあるフォルダ");
    view.AddResultLine(ScanState.deepestFolderText);
}

void WriteErrorImageCount(ScanView& view)
{
    if (ScanState.errorImageCount == 0)
        return;
    view.AddResultLine("");
    view.AddResultLine("エラー画像を " + std::to_string(ScanState.errorImageCount) +
                       " 枚検出しました。");
}

} // namespace vx
