#include "app/ReportThumbnails.h"
#include "picture/Thumbnail.h"
#include "platform/FileHead.h"
#include <cerrno>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace vx {

std::optional<PictureKind> PictureKindOf(const Finding& f)
{
    if (f.kind == FindingKind::Content) {
        if (f.contentType == "JPEG")
            return PictureKind::Jpeg;
        if (f.contentType == "BMP")
            return PictureKind::Bitmap;
        return std::nullopt;
    }
    const std::size_t dot = f.name.rfind('.');
    if (dot == std::string::npos)
        return std::nullopt;
    std::string ext = f.name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe")
        return PictureKind::Jpeg;
    if (ext == "bmp")
        return PictureKind::Bitmap;
    return std::nullopt;
}

namespace {

// Whether the name still leads somewhere; only asked after an open failed, to tell a file
// that went away from one that is there but is no regular file.
bool StillNamed(const Finding& f)
{
    struct stat st {};
    if (::lstat((f.folder + f.name).c_str(), &st) == 0)
        return true;
    return errno != ENOENT && errno != ENOTDIR;
}

} // namespace

UniqueFd OpenListedFile(const Finding& finding)
{
    return OpenRegularFileBeneath(finding.root, finding.folder, finding.name);
}

Thumbnail ReportThumbnails::For(const Finding& finding, bool wantPicture)
{
    Thumbnail t;
    const std::optional<PictureKind> kind = PictureKindOf(finding);
    if (!kind || !wantPicture) {
        if (!StillNamed(finding))
            t.state = Thumbnail::State::Gone;
        return t;
    }
    const UniqueFd fd = OpenListedFile(finding);
    if (!fd.ok()) {
        t.state = StillNamed(finding) ? Thumbnail::State::Undecodable : Thumbnail::State::Gone;
        return t;
    }
    ThumbnailJpeg made = MakeThumbnailJpeg(fd.get(), *kind, kThumbnailEdge);
    if (made.result != PictureLoad::Loaded) {
        t.state = Thumbnail::State::Undecodable;
        return t;
    }
    t.state = Thumbnail::State::Made;
    t.jpeg = std::move(made.jpeg);
    t.width = made.width;
    t.height = made.height;
    return t;
}

} // namespace vx
