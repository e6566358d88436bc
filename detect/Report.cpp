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
#include <chrono>
#include <limits>

namespace vx {

namespace {

constexpr std::string_view kHeld = "保留";
// A preview this long ends the scan step after its file: a folder of big pictures then
// still leaves the window its turn between them.
constexpr auto kSlowPreview = std::chrono::milliseconds(20);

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
    const ContentType content =
        byExtension ? ContentType::None : ContentDetection(heads_, mode, folder, name, extension);

    if (byExtension || content != ContentType::None) {
        Candidate finding{folder, name, (std::uint64_t{sizeHigh} << 32) | sizeLow, content, {}};
        if (ScanState.lookFilter && (mode == tmVideo || mode == tmImage))
            SubmitForLook(std::move(finding), mode);
        else
            Report(finding);
    }

    ZeroLengthSleep();
}

void DetectionReporter::Report(const Candidate& finding)
{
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
    if (ListedFileIdentity(folder, name, record.device, record.inode)) {
        const FindData& entry = ScanState.findData[ScanState.depth];
        record.mtimeSec = entry.mtimeSec;
        record.mtimeNsec = entry.mtimeNsec;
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
    if (look_ && judge_)
        judge_->Cancel();
    look_.reset();
    heads_.Forget();
}

void DetectionReporter::EndScan()
{
    // Like the folders held open, the judging process is not kept for an idle program;
    // the next scan that needs it starts it again.
    if (judge_ && (look_ || ScanState.lookFilter)) {
        if (look_)
            judge_->Cancel();
        judge_->Shutdown();
    }
    look_.reset();
    heads_.Forget();
}

// The one way a file to be judged is opened: from the walk root, no link followed, a
// regular file only, as its first bytes are read.
UniqueFd DetectionReporter::OpenForLook(const std::string& folder, const std::string& name)
{
    return heads_.Open(ScanState.pathPrefix[0], folder, name);
}

// Like a picture the preview cannot show: not a finding, but counted in the closing line.
void DetectionReporter::CountNotJudged()
{
    if (ScanState.errorImageCount < std::numeric_limits<std::uint32_t>::max())
        ++ScanState.errorImageCount;
}

void DetectionReporter::SubmitForLook(Candidate finding, int mode)
{
    UniqueFd file = OpenForLook(finding.folder, finding.name);
    if (!file.ok() || !judge_) {
        CountNotJudged();
        return;
    }
    const LookKind kind = mode == tmVideo ? LookKind::Film : LookKind::Picture;
    if (!judge_->Submit(file.Release(), kind)) {
        CountNotJudged();
        return;
    }
    // The step ends here; the answer is taken on a later one, before the walk moves on.
    look_ = std::move(finding);
}

bool DetectionReporter::FinishPending()
{
    if (!look_)
        return true;
    const std::optional<LookVerdict> verdict = judge_ ? judge_->Poll() : LookVerdict{};
    if (!verdict)
        return false;
    // Taken off before it is reported, so a report that fails is not made again.
    Candidate finding = std::move(*look_);
    look_.reset();
    slowFile_ = false;
    if (!verdict->judged) {
        CountNotJudged();
    } else if (LooksAdult(verdict->score)) {
        finding.lookScore = verdict->score;
        Report(finding);
    }
    return true;
}

} // namespace vx
