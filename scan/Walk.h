#pragma once
#include "platform/Clock.h"
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// What the walk shows; the main window implements it, tests record it. Texts are UTF-8,
// except names, which keep their own bytes (the lists make them into screen text).
class ScanView {
public:
    virtual ~ScanView() = default;
    virtual void AddFolderLine(std::string_view name) = 0;   // Memo2
    virtual void AddFileLine(std::string_view name) = 0;     // Memo3
    virtual void AddResultLine(std::string_view text) = 0;   // Memo1
    virtual void ShowDepth(unsigned depth) = 0;              // Edit3
    virtual void ShowAccessCount(std::uint32_t count) = 0;   // Edit5
    virtual void ShowElapsed(std::string_view text) = 0;     // Edit2
    virtual void RepaintNow() = 0;                           // synchronous repaint
    virtual int TargetIndex() const = 0;                     // item index of rg1
};

// The per-file step the walk hands every file to.
class FileReporter {
public:
    virtual ~FileReporter() = default;
    virtual void ReportFile(const std::string& folder, const std::string& name,
                            std::uint32_t sizeHigh, std::uint32_t sizeLow) = 0;
    // True when the file just reported took long (a big picture previewed): the step ends
    // after it, so the window gets its turn before the next file.
    virtual bool EndStepNow() const { return false; }
    // True while files reported wait for answers from elsewhere (judgments made off this
    // thread). Each step then first asks FinishPending, which reports those whose answers
    // are in, in walk order, and says whether the walk may go on to further files (false
    // holds it where it is). The walk ends only once nothing is waiting.
    virtual bool Waiting() const { return false; }
    virtual bool FinishPending() { return true; }
};

// One step of the walk: at most 1 + batchLimit entries. True when the walk has ended.
bool HddCheck(ScanView& view, FileReporter& reporter, const Clock& clock);
// The walk's closing lines, once every entry is walked and every answer is in; true.
bool EndWalk(ScanView& view);

void EnterFolder(ScanView& view, const std::string& name);
bool IsNewRootFolder(const std::string& name);
int CompareWithChild(const std::string& name, const std::string& levelPath,
                     const std::string& childPath);

// "h時間m分s秒" from the start time to `now`, modulo 24 hours.
std::string ElapsedText(const LocalDateTime& now, std::uint16_t startHour,
                        std::uint16_t startMinute, std::uint16_t startSecond);
void ShowElapsedTime(ScanView& view, const Clock& clock, std::uint16_t startHour,
                     std::uint16_t startMinute, std::uint16_t startSecond);

void WriteMisdetectionNotice(ScanView& view);
void WriteDeepestFolder(ScanView& view);
void WriteErrorImageCount(ScanView& view);

} // namespace vx
