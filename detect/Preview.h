#pragma once
#include <QImage>
#include <QSize>
#include <cstdint>
#include <string>

namespace vx {

// The preview area (Image2 on Panel2); pictures are stretched to fill it.
inline constexpr QSize kPreviewArea{473, 337};

enum class PictureLoad {
    Loaded,       // a picture to show
    Broken,       // the content is not a valid picture of its format (shown as "破損")
    Unreadable,   // not a regular file, or it cannot be opened or read at all
};

// What a decode did, so that its bounds can be checked without a clock.
struct DecodeWork {
    unsigned scansDecoded = 0;        // scans whose entropy data was decoded
    unsigned scansSkipped = 0;        // scans passed over because the scale does not need them
    std::uint64_t blockVisits = 0;    // 8x8 blocks decoded, summed over the scans
    std::uint64_t bytesRead = 0;
    // What the decode cost, in the time of one Huffman-coded block: its blocks and the
    // entropy-coded bytes it read, each weighted by how dear its kind is. The budget
    // (jpegpreview::kWorkBudget) is counted in it.
    std::uint64_t workUnits = 0;
    std::uint64_t coefficientBytes = 0;   // memory asked for to hold coefficients
    bool dcOnly = false;              // made from the DC coefficients alone (1/8 scale)
};

struct PreviewPicture {
    PictureLoad result = PictureLoad::Unreadable;
    QImage image;   // set only when Loaded
    DecodeWork work;
};

enum class PictureKind { Bitmap, Jpeg };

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

// Decodes an open regular file from its start in the format named, whatever the file is
// called (a picture found by its content). Bounded as LoadPreviewPicture is.
PreviewPicture DecodePreviewPicture(int fd, PictureKind kind, QSize area);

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
