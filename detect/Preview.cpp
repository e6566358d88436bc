/*
 * Loads bitmap and JPEG previews and puts them on a PreviewSurface. A picture is reached in one of
 * two ways: by a whole path, where its folder is opened and then its last name as a regular file,
 * or from the walk root through OpenListedFile. Either way the open descriptor goes to
 * DecodePreviewPicture. The format comes from KindOf unless the caller gives it. Every
 * PreviewImage overload ends in ShowPreviewPicture, which maps the load result to surface calls
 * and counts broken pictures in the shared ScanState.
 */
#include "detect/Preview.h"
#include "classify/Filters.h"
#include "platform/ListedFiles.h"
#include "platform/NoFollow.h"
#include "platform/UniqueFd.h"
#include "scan/ScanState.h"
#include <cstdint>
#include <limits>

namespace vx {

namespace {

// Matches only these four exact spellings, so ".Jpg" or ".jpeg" gives false; on false `kind` is
// left as it was.
bool KindOf(const std::string& path, PictureKind& kind)
{
    const std::string_view ext = ExtensionOf(path);
    if (ext == ".bmp" || ext == ".BMP")
        kind = PictureKind::Bitmap;
    else if (ext == ".jpg" || ext == ".JPG")
        kind = PictureKind::Jpeg;
    else
        return false;
    return true;
}

} // namespace

PreviewPicture LoadPreviewPicture(const std::string& path, PictureKind kind, QSize area)
{
    // Only the last name is not followed: the folders on a path given whole are the caller's.
    const std::size_t slash = path.rfind('/');
    // For "a/b.jpg" the slash is at index 1, so the folder is "a/" and the name "b.jpg"; with no
    // slash the folder text is empty and the whole path is the name.
    const UniqueFd folder =
        OpenFolderByPath(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A folder that failed to open yields a default UniqueFd, so either failure falls through to
    // Unreadable below.
    const UniqueFd fd = folder.ok() ? OpenRegularFileAt(folder.get(), name.c_str()) : UniqueFd();
    if (!fd.ok())
        return {PictureLoad::Unreadable, {}, {}};
    return DecodePreviewPicture(fd.get(), kind, area);
}

PreviewPicture LoadPreviewPicture(const std::string& path, QSize area)
{
    PictureKind kind;
    if (!KindOf(path, kind))
        return {PictureLoad::Unreadable, {}, {}};
    return LoadPreviewPicture(path, kind, area);
}

PreviewPicture LoadPreviewPicture(const std::string& root, const std::string& folder,
                                  const std::string& name, QSize area)
{
    PictureKind kind;
    if (!KindOf(name, kind))
        return {PictureLoad::Unreadable, {}, {}};
    const UniqueFd fd = OpenListedFile(root, folder, name);
    if (!fd.ok())
        return {PictureLoad::Unreadable, {}, {}};
    return DecodePreviewPicture(fd.get(), kind, area);
}

void PreviewImage(PreviewSurface& surface, const std::string& root, const std::string& folder,
                  const std::string& name, QSize area)
{
    PictureKind kind;
    // An unrecognised extension returns before anything is opened, leaving the surface as it was.
    if (KindOf(name, kind))
        ShowPreviewPicture(surface, LoadPreviewPicture(root, folder, name, area));
}

void PreviewImage(PreviewSurface& surface, const std::string& path, QSize area)
{
    PictureKind kind;
    if (KindOf(path, kind))
        PreviewImage(surface, path, kind, area);
}

void PreviewImage(PreviewSurface& surface, const std::string& path, PictureKind kind, QSize area)
{
    ShowPreviewPicture(surface, LoadPreviewPicture(path, kind, area));
}

void ShowPreviewPicture(PreviewSurface& surface, const PreviewPicture& picture)
{
    switch (picture.result) {
    case PictureLoad::Loaded:
        surface.ShowPicture(picture.image);
        surface.RepaintNow();
        break;
    case PictureLoad::Broken:
        surface.ShowBroken();
        // Saturates at the largest 32-bit value instead of wrapping back to zero.
        if (ScanState.errorImageCount < std::numeric_limits<std::uint32_t>::max())
            ++ScanState.errorImageCount;
        surface.RepaintNow();
        break;
    case PictureLoad::Unreadable:
        // Not a fault of the picture: the preview stays as it was and the scan goes on.
        break;
    }
}

} // namespace vx
