#include "detect/Report.h"
#include "classify/Filters.h"
#include "classify/Keywords.h"
#include "detect/FileActions.h"
#include "detect/SizeText.h"
#include "platform/FileServices.h"
#include "platform/TextEncoding.h"
#include "scan/Findings.h"
#include "scan/ScanState.h"
#include "scan/WalkRoot.h"
#include <algorithm>
#include <chrono>
#include <limits>

namespace vx {

namespace {

constexpr std::string_view kHeld = "保留";
// A preview this long ends the scan step after its file: a folder of big pictures then
// still leaves the window its turn between them.
constexpr auto kSlowPreview = std::chrono::milliseconds(20);
// How long a step holding for the judge waits for an answer: short, so that the window
// still gets its turn many times a second.
constexpr auto kJudgeHold = std::chrono::milliseconds(8);

bool IsDetection(int mode, std::string_view name, std::string_view extension)
{
    switch (mode) {
    case tmVideo:
    case tmImage:
        return MatchesExtFilter(extension);
    case tmAdultSites:
        return IsCookieCandidate(extension) && IsAdultSiteName(PathTextToShiftJis(name));
    case tmDatingSites:
        return IsCookieCandidate(extension) && IsDatingSiteName(PathTextToShiftJis(name));
    case tmUnknownWeb:
        return IsCookieCandidate(extension) && !IsKnownSiteName(PathTextToShiftJis(name));
    default:
        return false;
    }
}

// Exactly these four: bitmaps and JPEGs the preview can show, and that recycle and move
// accept in image mode.
bool IsPreviewExtension(std::string_view extension)
{
    return extension == ".bmp" || extension == ".jpg" || extension == ".BMP" ||
           extension == ".JPG";
}

// The action rg2 asks for, after image mode has narrowed recycle and move to pictures.
int ActionFor(int mode, int action, std::string_view extension)
{
    if (mode == tmImage && !IsPreviewExtension(extension) && action != faCopy)
        return faNone;
    return action;
}

// Hidden media: what a file's first bytes say it is, when the target's content box was
// checked at the start of the scan and that content counts for the target. A file named as
// music is taken at its name and not read.
ContentType ContentDetection(FileHeadReader& heads, int mode, const std::string& folder,
                             const std::string& name, std::string_view extension)
{
    if (!ScanState.contentFilter || (mode != tmVideo && mode != tmImage) ||
        IsAudioExtension(extension))
        return ContentType::None;
    unsigned char head[kSignatureBytes];
    const auto n = heads.Read(ScanState.pathPrefix[0], folder, name, head);
    if (!n)
        return ContentType::None;
    const ContentType type = MatchSignature(std::span(head, *n));
    return ContentCounts(type, mode) ? type : ContentType::None;
}

// A file offered to the judge by one of the extensions only a look scan knows: its first
// bytes must be those of some picture or film (an Ogg stream for ".ogv"), so that a
// TypeScript source named ".ts" is no finding.
bool LooksLikeMedia(FileHeadReader& heads, const std::string& folder, const std::string& name)
{
    unsigned char head[kSignatureBytes];
    const auto n = heads.Read(ScanState.pathPrefix[0], folder, name, head);
    if (!n)
        return false;
    const std::span<const unsigned char> bytes(head, *n);
    return MatchSignature(bytes) != ContentType::None ||
           (bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "OggS"));
}

} // namespace

void DetectionReporter::ReportFile(const std::string& folder, const std::string& name,
                                   std::uint32_t sizeHigh, std::uint32_t sizeLow)
{
    const std::string_view extension = ExtensionOf(name);
    slowFile_ = false;
    const int mode = view_.TargetIndex();

    bool byExtension = IsDetection(mode, name, extension);
    if (cookieContent_ && mode >= tmAdultSites && mode <= tmUnknownWeb &&
        IsCookieCandidate(extension))
        byExtension = cookieContent_(mode, ScanState.pathPrefix[0], folder, name, byExtension);
    if (!byExtension && ScanState.lookFilter && IsLookExtension(mode, extension))
        byExtension = LooksLikeMedia(heads_, folder, name);
    const ContentType content =
        byExtension ? ContentType::None : ContentDetection(heads_, mode, folder, name, extension);

    if (byExtension || content != ContentType::None) {
        Candidate finding;
        finding.folder = folder;
        finding.name = name;
        finding.size = (std::uint64_t{sizeHigh} << 32) | sizeLow;
        finding.content = content;
        finding.listed = CurrentListedFile(folder, name);
        if (ScanState.lookFilter && (mode == tmVideo || mode == tmImage))
            SubmitForLook(std::move(finding), mode);
        else
            Report(finding);
    }

    ZeroLengthSleep();
}

void DetectionReporter::Report(const Candidate& finding)
{
    // Judged files are listed after the walk moved on: their actions still check that the
    // name leads to the file the walk listed.
    std::optional<ListedFileStandIn> standIn;
    if (finding.listed)
        standIn.emplace(*finding.listed);
    const std::string& folder = finding.folder;
    const std::string& name = finding.name;
    const ContentType content = finding.content;
    const bool byExtension = content == ContentType::None;
    const std::string_view extension = ExtensionOf(name);
    const int mode = view_.TargetIndex();
    std::string_view status = kHeld;

    const std::string sizeText = SizeText(finding.size);

    if (mode == tmImage && view_.PreviewChecked()) {
        const auto start = std::chrono::steady_clock::now();
        if (byExtension && IsPreviewExtension(extension))
            view_.PreviewImage(ScanState.pathPrefix[0], folder, name);
        else if (content == ContentType::Jpeg || content == ContentType::Bmp)
            view_.PreviewContent(ScanState.pathPrefix[0], folder, name, content);
        slowFile_ = std::chrono::steady_clock::now() - start >= kSlowPreview;
    }

    std::string line = folder + name + "   " + sizeText;
    if (content != ContentType::None)
        line += "   (中身: " + std::string(ContentTypeName(content)) + ")";
    if (finding.lookScore)
        line += LookSuffix(*finding.lookScore);
    else if (finding.lookNotJudged)
        line += kLookNotJudgedSuffix;
    view_.AddResultLine(line);
    Finding record;
    record.root = ScanState.pathPrefix[0];
    record.folder = folder;
    record.name = name;
    record.size = finding.size;
    record.sizeText = sizeText;
    record.kind = finding.lookScore ? FindingKind::Look
                  : content != ContentType::None ? FindingKind::Content
                  : (mode == tmVideo || mode == tmImage) ? FindingKind::Extension
                                                          : FindingKind::Name;
    if (content != ContentType::None)
        record.contentType = ContentTypeName(content);
    record.lookScore = finding.lookScore;
    record.lookFrameSeconds = finding.lookFrameSeconds;
    record.lookNotJudged = finding.lookNotJudged;
    if (finding.listed) {
        record.device = finding.listed->device;
        record.inode = finding.listed->inode;
        record.mtimeSec = finding.listed->mtimeSec;
        record.mtimeNsec = finding.listed->mtimeNsec;
    }
    ScanFindings.Add(std::move(record));

    if (ScanState.foundCount < std::numeric_limits<std::uint32_t>::max())
        ++ScanState.foundCount;
    view_.ShowFoundCount(ScanState.foundCount);

    const int action = ActionFor(mode, view_.FileActionIndex(), extension);
    if (action == faRecycle || action == faMove || action == faCopy) {
        ActionResult result = arDeclined;
        if (action == faRecycle) {
            result = ConfirmRecycle(dialogs_, folder, name);
            if (result == arDone)
                status = "削除";
            else if (result == arFailed)
                status = "削除できない！";
        } else {
            // Taken from the drive box now, not when the scan started.
            const std::string collect =
                CollectFolder(drives_, view_.DriveIndex(), ScanState.pathPrefix[0]);
            result = action == faMove ? ConfirmMove(dialogs_, collect, folder, name)
                                      : ConfirmCopy(dialogs_, collect, folder, name);
            if (result == arDone)
                status = "移動";
            else if (result == arFailed)
                status = "移動できない！";
        }

        MessageBoxRequest goOn;
        goOn.caption = "警告";
        goOn.text = "ファイル操作を続けますか？";
        goOn.buttons = MsgButtons::YesNo;
        goOn.defaultButton = MsgAnswer::Yes;
        goOn.icon = MsgIcon::None;
        if (dialogs_.Show(goOn) != MsgAnswer::Yes)
            view_.SetFileActionIndex(faNone);
    }

    view_.AddResultLine(status);
    ScanFindings.SetLastStatus(status);
}

// ---- judging by look

void DetectionReporter::BeginScan()
{
    if (!looks_.empty() && judge_)
        judge_->Cancel();
    looks_.clear();
    heads_.Forget();
}

void DetectionReporter::EndScan()
{
    // Like the folders held open, the judging process is not kept for an idle program;
    // the next scan that needs it starts it again.
    if (judge_ && (!looks_.empty() || ScanState.lookFilter)) {
        if (!looks_.empty())
            judge_->Cancel();
        judge_->Shutdown();
    }
    looks_.clear();
    heads_.Forget();
}

// The one way a file to be judged is opened: from the walk root, no link followed, a
// regular file only, as its first bytes are read.
UniqueFd DetectionReporter::OpenForLook(const std::string& folder, const std::string& name)
{
    return heads_.Open(ScanState.pathPrefix[0], folder, name);
}

void DetectionReporter::SubmitForLook(Candidate finding, int mode)
{
    PendingLook pending{std::move(finding), std::nullopt};
    UniqueFd file = OpenForLook(pending.finding.folder, pending.finding.name);
    if (!file.ok()) {
        LookVerdict v;
        v.why = NotJudged::Unreadable;
        pending.verdict = v;
    } else if (!judge_ || !judge_->Submit(file.Release(), mode == tmVideo ? LookKind::Film
                                                                        : LookKind::Picture)) {
        LookVerdict v;
        v.why = NotJudged::NoHelper;
        pending.verdict = v;
    }
    // Listed in walk order: behind the files still being judged, even when it was not sent.
    looks_.push_back(std::move(pending));
    ReportAnswered();
}

void DetectionReporter::ReportJudged(Candidate finding, const LookVerdict& verdict)
{
    if (!verdict.judged) {
        finding.lookNotJudged = true;
        Report(finding);
    } else if (LooksAdult(verdict.score)) {
        finding.lookScore = verdict.score;
        finding.lookFrameSeconds = verdict.frameSeconds;
        Report(finding);
    }
}

bool DetectionReporter::FinishPending()
{
    // The answers that are in, each to the oldest file still waiting for one.
    const auto take = [this] {
        bool any = false;
        for (;;) {
            auto waiting = std::find_if(looks_.begin(), looks_.end(),
                                        [](const PendingLook& p) { return !p.verdict; });
            if (waiting == looks_.end())
                break;
            std::optional<LookVerdict> v = judge_->Poll();
            if (!v)
                break;
            waiting->verdict = *v;
            any = true;
        }
        return any;
    };
    // A walk that would hold for the judge (or has walked everything and waits for the
    // last answers) waits a moment for an answer instead: a worker that is done gets its
    // next file now rather than on a later tick, and the window does not spin meanwhile.
    if (judge_ && !take() && !looks_.empty() && !looks_.front().verdict
        && (!judge_->HasRoom() || ScanState.stepState == wsDrain)) {
        if (judge_->Await(kJudgeHold))
            take();
    }
    slowFile_ = false;
    ReportAnswered();
    if (slowFile_)
        return true;
    return looks_.empty() || JudgeHasRoom();
}

void DetectionReporter::ReportAnswered()
{
    // Listed in walk order, as far as the answers go; a finding that took long to show
    // (its preview) ends the step, and the rest follow on the next one.
    while (!looks_.empty() && looks_.front().verdict && !slowFile_) {
        // Taken off before it is reported, so a report that fails is not made again.
        PendingLook done = std::move(looks_.front());
        looks_.pop_front();
        ReportJudged(std::move(done.finding), *done.verdict);
    }
}

} // namespace vx
