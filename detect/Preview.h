#pragma once
#include <QImage>
#include <QSize>
#include <string>

namespace vx {

// The preview area (Image2 on Panel2); pictures are stretched to fill it.
inline constexpr QSize kPreviewArea{473, 337};

enum class PictureLoad {
    Loaded,       // a picture to show
    Broken,       // the content is not a valid picture of its format (shown as "破損")
    Unreadable,   // not a regular file, or it cannot be opened or read at all
};

struct PreviewPicture {
    PictureLoad result = PictureLoad::Unreadable;
    QImage image;   // set only when Loaded
};

// The format follows the extension: ".bmp"/".BMP" are Windows bitmaps, ".jpg"/".JPG" JPEGs;
// any other extension is Unreadable. A symbolic link is never followed (Unreadable), and
// only regular files are opened for reading, so a FIFO never blocks.
// JPEGs are decoded at the smallest DCT scale whose output still covers `area`; an empty
// `area` decodes at full size. A picture whose declared size is absurd is Broken.
PreviewPicture LoadPreviewPicture(const std::string& path, QSize area);

// Decodes an open regular file from its start in the format named, whatever the file is
// called (a picture found by its content). Bounded as LoadPreviewPicture is.
enum class PreviewFormat { Bitmap, Jpeg };
PreviewPicture DecodePreviewPicture(int fd, PreviewFormat format, QSize area);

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
// The same for a picture already loaded (or not) by other means.
void ShowPreviewPicture(PreviewSurface& surface, const PreviewPicture& picture);

} // namespace vx
