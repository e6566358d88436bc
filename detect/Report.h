#pragma once
#include "classify/Signatures.h"
#include "look/Look.h"
#include "platform/Dialogs.h"
#include "platform/DriveMap.h"
#include "platform/FileHead.h"
#include "scan/Walk.h"
#include "scan/WalkRoot.h"
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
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
    // A picture found by its extension, reached from the walk root with no link followed.
    virtual void PreviewImage(const std::string& root, const std::string& folder,
                              const std::string& name) = 0;
    // A picture found by its content alone (JPEG or BMP), decoded as that content says and
    // reached from the walk root as the content was. A view without a preview ignores it.
    virtual void PreviewContent(const std::string& /*root*/, const std::string& /*folder*/,
                                const std::string& /*name*/, ContentType /*type*/) {}
};

class DetectionReporter final : public FileReporter {
public:
    DetectionReporter(DetectionView& view, DialogService& dialogs, const DriveMap& drives)
        : view_(view), dialogs_(dialogs), drives_(drives) {}
    void ReportFile(const std::string& folder, const std::string& name,
                    std::uint32_t sizeHigh, std::uint32_t sizeLow) override;
    // Folders held open for reading content are used only within one scan, and closed when
    // it ends (an idle program keeps no volume busy).
    // A judgment by look still outstanding when a scan ends (early, by the user) is ended,
    // and so is the judging process of a scan that judged by look.
    void BeginScan();
    void EndScan();

    // Where files are judged by their look when the scan's look box was checked; nullptr
    // (the default) judges none: each such file then counts as one that could not be judged.
    void SetLookJudge(LookJudge* judge) { judge_ = judge; }

    // Judges a ".txt" candidate of a web-site target by its contents as well, given the
    // verdict by name; empty (the default) keeps the verdict by name. The file is given as
    // the walk root, its folder and its name.
    using CookieContentJudge =
        std::function<bool(int mode, const std::string& root, const std::string& folder,
                           const std::string& name, bool byName)>;
    void SetCookieContentJudge(CookieContentJudge judge) { cookieContent_ = std::move(judge); }
    // The step ends after a file that took long to show, or once the judge has no room.
    bool EndStepNow() const override { return slowFile_ || (!looks_.empty() && !JudgeHasRoom()); }
    bool Waiting() const override { return !looks_.empty(); }
    bool FinishPending() override;

    // A file the target lists, as it is reported. `lookScore` is its adult score when it
    // was judged by its look (a finding then always looks adult); `lookNotJudged` when the
    // look box was checked and it could not be judged (it is listed so it can be looked at).
    struct Candidate {
        std::string folder;
        std::string name;
        std::uint64_t size = 0;
        ContentType content = ContentType::None;   // None: found by its extension
        std::optional<float> lookScore;
        float lookFrameSeconds = -1;   // a film: when its highest-scoring frame comes
        bool lookNotJudged = false;
        // As the walk listed it, while it was the entry the walk was on.
        std::optional<ListedFile> listed;
    };

private:
    void Report(const Candidate& finding);
    void SubmitForLook(Candidate finding, int mode);
    UniqueFd OpenForLook(const std::string& folder, const std::string& name);
    bool JudgeHasRoom() const { return judge_ && judge_->HasRoom(); }
    // Lists what a verdict keeps: an adult look with its score, a file not judged.
    void ReportJudged(Candidate finding, const LookVerdict& verdict);
    void ReportAnswered();

    // A file sent to be judged, in walk order; `verdict` once its answer is in (or at once,
    // when it could not be sent).
    struct PendingLook {
        Candidate finding;
        std::optional<LookVerdict> verdict;
    };

    bool slowFile_ = false;
    LookJudge* judge_ = nullptr;
    std::deque<PendingLook> looks_;
    DetectionView& view_;
    DialogService& dialogs_;
    const DriveMap& drives_;
    CookieContentJudge cookieContent_;
    FileHeadReader heads_;   // the first bytes of files judged by content
};

} // namespace vx
