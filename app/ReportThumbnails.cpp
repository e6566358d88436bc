/*
 * Opens listed files without following links and turns a picture maker's answer into a checked
 * QImage, for the review window and the HTML report. ReportThumbnails makes one maker with the
 * first picture requested. It shares that maker under lock_ with Interrupt, which can come from
 * another thread while For runs, and Finish gives it up. For maps each finding to a JPEG
 * thumbnail, or to a Gone or Undecodable state with a reason text.
 */
#include "app/ReportThumbnails.h"
#include "picture/Thumbnail.h"
#include "platform/FileHead.h"
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace vx {

PictureMakerFactory HelperPictureFactory()
{
    return [] { return std::make_unique<HelperPictures>(); };
}

bool StillNamed(const Finding& f)
{
    struct stat st {};
    // lstat does not follow a final link, so a dangling link still counts as named.
    if (::lstat((f.folder + f.name).c_str(), &st) == 0)
        return true;
    // Only "no such entry" answers mean the name is gone; any other failure, such as a permission
    // error, counts as still there.
    return errno != ENOENT && errno != ENOTDIR;
}

UniqueFd OpenListedFile(const Finding& finding)
{
    return OpenRegularFileBeneath(finding.root, finding.folder, finding.name);
}

bool MayHavePicture(const Finding& f)
{
    return f.kind == FindingKind::Extension || f.kind == FindingKind::Content || f.kind == FindingKind::Look;
}

namespace {

// The listed file opened for a picture; empty with `out` telling why when it cannot be.
UniqueFd OpenForPicture(const Finding& finding, FindingPicture* out)
{
    UniqueFd fd = OpenListedFile(finding);
    if (!fd.ok()) {
        // A failed open is told apart: a name still present means the file is there but
        // unreadable, otherwise the file went away.
        if (StillNamed(finding)) {
            out->state = FindingPicture::State::Undecodable;
            out->why = NotJudged::Unreadable;
        } else {
            out->state = FindingPicture::State::Gone;
        }
    }
    return fd;
}

} // namespace

FindingPicture MakeFindingPicture(PictureMaker& maker, const Finding& finding, int edge)
{
    FindingPicture out;
    UniqueFd fd = OpenForPicture(finding, &out);
    if (!fd.ok())
        return out;
    // The descriptor is released from fd, so it is not closed here when fd goes out of scope.
    return FindingPictureOf(maker.Make(fd.Release(), edge, finding.lookFrameSeconds));
}

bool BeginFindingPicture(PictureMaker& maker, const Finding& finding, int edge, FindingPicture* out)
{
    UniqueFd fd = OpenForPicture(finding, out);
    if (!fd.ok())
        return false;
    maker.Begin(fd.Release(), edge, finding.lookFrameSeconds);
    return true;
}

FindingPicture FindingPictureOf(LookPicture p)
{
    FindingPicture out;
    const RgbImage& rgb = p.image;
    // A reported reason, an empty size, or a buffer that is not exactly width × height × 3 bytes
    // is refused before anything is copied; a 2 × 3 picture needs 18 bytes.
    if (p.why != NotJudged::None || rgb.width < 1 || rgb.height < 1 ||
        rgb.pixels.size() != std::size_t(rgb.width) * std::size_t(rgb.height) * 3) {
        out.state = FindingPicture::State::Undecodable;
        // A bad size or buffer that came with no reason of its own is reported as Garbled.
        out.why = p.why == NotJudged::None ? NotJudged::Garbled : p.why;
        return out;
    }
    // The helper's checked pixels, copied as they are: nothing is decoded here.
    QImage image(rgb.width, rgb.height, QImage::Format_RGB888);
    // A null QImage means the requested size could not be allocated.
    if (image.isNull()) {
        out.state = FindingPicture::State::Undecodable;
        out.why = NotJudged::Undecodable;
        return out;
    }
    // Copied row by row because QImage scanlines are padded to 4 bytes while the helper's rows are
    // packed: a 5-pixel row is 15 bytes in the buffer but 16 in the image.
    for (int y = 0; y < rgb.height; ++y)
        std::memcpy(image.scanLine(y), rgb.pixels.data() + std::size_t(y) * std::size_t(rgb.width) * 3,
                    std::size_t(rgb.width) * 3);
    out.state = FindingPicture::State::Made;
    out.image = std::move(image);
    return out;
}

ReportThumbnails::ReportThumbnails(PictureMakerFactory makers) : makers_(std::move(makers)) {}

void ReportThumbnails::Interrupt()
{
    const std::lock_guard<std::mutex> g(lock_);
    interrupted_ = true;
    if (maker_)
        maker_->Interrupt();
}

void ReportThumbnails::Finish()
{
    // The maker is moved out under the lock and destroyed after the lock is released, so a
    // concurrent Interrupt finds maker_ empty and never waits on its teardown.
    std::unique_ptr<PictureMaker> done;
    {
        const std::lock_guard<std::mutex> g(lock_);
        done = std::move(maker_);
    }
}

Thumbnail ReportThumbnails::For(const Finding& finding, bool wantPicture)
{
    Thumbnail t;
    // Without a wanted picture only presence is checked; a file still named leaves t as
    // default-constructed.
    if (!MayHavePicture(finding) || !wantPicture) {
        if (!StillNamed(finding))
            t.state = Thumbnail::State::Gone;
        return t;
    }
    PictureMaker* maker = nullptr;
    {
        const std::lock_guard<std::mutex> g(lock_);
        if (!maker_ && makers_)
            maker_ = makers_();
        // An Interrupt that came before the maker existed is applied to it as soon as it is made.
        if (maker_ && interrupted_)
            maker_->Interrupt();
        // The raw pointer is used outside the lock. Only Finish resets maker_, and ReportJob calls
        // Finish after the last For.
        maker = maker_.get();
    }
    if (!maker) {
        t.state = Thumbnail::State::Undecodable;
        t.reason = NoPictureReasonText(NotJudged::NoHelper);
        return t;
    }
    const FindingPicture p = MakeFindingPicture(*maker, finding, kThumbnailEdge);
    switch (p.state) {
    case FindingPicture::State::Gone: t.state = Thumbnail::State::Gone; return t;
    // None is reported the same way as Undecodable.
    case FindingPicture::State::None:
    case FindingPicture::State::Undecodable:
        t.state = Thumbnail::State::Undecodable;
        t.reason = NoPictureReasonText(p.why);
        return t;
    case FindingPicture::State::Made: break;
    }
    t.jpeg = EncodeJpegPicture(p.image, 80);
    // An empty result means encoding failed; it is reported as Undecodable with no reason text.
    if (t.jpeg.empty()) {
        t.state = Thumbnail::State::Undecodable;
        return t;
    }
    t.state = Thumbnail::State::Made;
    t.width = p.image.width();
    t.height = p.image.height();
    return t;
}

} // namespace vx
