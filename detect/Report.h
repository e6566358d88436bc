#pragma once
#include "platform/Dialogs.h"
#include "platform/DriveMap.h"
#include "scan/Walk.h"
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// What detection reporting reads and writes on the window.
class DetectionView {
public:
    virtual ~DetectionView() = default;
    virtual int TargetIndex() const = 0;              // rg1
    virtual int FileActionIndex() const = 0;          // rg2
    virtual void SetFileActionIndex(int index) = 0;   // rg2
    virtual bool PreviewChecked() const = 0;          // chb1
    virtual int DriveIndex() const = 0;               // cb1 (-1 when nothing is selected)
    virtual void AddResultLine(std::string_view text) = 0;   // Memo1
    virtual void ShowFoundCount(std::uint32_t count) = 0;    // Edit1
    virtual void PreviewImage(const std::string& path) = 0;
};

class DetectionReporter final : public FileReporter {
public:
    DetectionReporter(DetectionView& view, DialogService& dialogs, const DriveMap& drives)
        : view_(view), dialogs_(dialogs), drives_(drives) {}
    void ReportFile(const std::string& folder, const std::string& name,
                    std::uint32_t sizeHigh, std::uint32_t sizeLow) override;
    bool EndStepNow() const override { return slowFile_; }

private:
    bool slowFile_ = false;
    DetectionView& view_;
    DialogService& dialogs_;
    const DriveMap& drives_;
};

} // namespace vx
