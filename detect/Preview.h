#pragma once
#include "picture/Picture.h"
#include <QImage>
#include <QSize>
#include <string>

namespace vx {

// The preview area (Image2 on Panel2); pictures are stretched to fill it.
inline constexpr QSize kPreviewArea{473, 337};

// The format follows the extension: ".bmp"/".BMP" are Windows bitmaps, ".jpg"/".JPG" JPEGs;
// any other extension is Unreadable. Only a regular file is ever opened: a link, FIFO,
// socket or device under the name is Unreadable and left untouched.
// JPEGs are decoded at the smallest DCT scale whose output still covers `area`; an empty
// `area` decodes at full size. Every decode is bounded in work and memory, whatever the
// header and the scan script say; a picture beyond the bounds is Broken. A JPEG is Broken
// when the library stops with an error or its data runs out before its last row is
// decoded; one that decodes whole with warnings (stray bytes, no end marker) is Loaded.
PreviewPicture LoadPreviewPicture(const std::string& path, QSize area);
// The same with the format given, whatever the name says.
PreviewPicture LoadPreviewPicture(const std::string& path, PictureKind kind, QSize area);

// The same for a file the walk found: `folder` + `name`, reached from the walk root `root`
// with no link followed below it (OpenListedFile); the format follows the
// extension of `name`.
PreviewPicture LoadPreviewPicture(const std::string& root, const std::string& folder,
                                  const std::string& name, QSize area);

// What the preview step drives on the window.
class PreviewSurface {
public:
    virtual ~PreviewSurface() = default;
    virtual void ShowPicture(const QImage& image) = 0;   // Image2 visible, Panel2 caption ""
    virtual void ShowBroken() = 0;    // Image2 hidden (keeps its picture), caption "破損"
    virtual void RepaintNow() = 0;    // synchronous repaint of what waits for it
};

// Loads the picture into the surface. A broken picture is marked and counted in
// ScanState.errorImageCount; a file that cannot be read leaves the surface as it was.
void PreviewImage(PreviewSurface& surface, const std::string& path, QSize area = kPreviewArea);
void PreviewImage(PreviewSurface& surface, const std::string& path, PictureKind kind,
                  QSize area = kPreviewArea);
// The same for a file the walk found, reached from the walk root as LoadPreviewPicture does.
void PreviewImage(PreviewSurface& surface, const std::string& root, const std::string& folder,
                  const std::string& name, QSize area = kPreviewArea);
// The same for a picture already loaded (or not) by other means.
void ShowPreviewPicture(PreviewSurface& surface, const PreviewPicture& picture);

} // namespace vx
