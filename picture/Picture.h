#pragma once
// The bounded picture decoders that the preview, the report's thumbnails and the judging
// helper share: an open descriptor in, a picture (or why not) out, every decode bounded in
// work and memory whatever the file says.
#include <QImage>
#include <QSize>
#include <cstdint>

namespace vx {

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

// Decodes an open regular file from its start in the format named, whatever the file is
// called. JPEGs are decoded at the smallest DCT scale whose output still covers `area` (an
// empty `area` decodes at full size). Every decode is bounded in work and memory,
// whatever the header and the scan script say; a picture beyond the bounds is Broken.
PreviewPicture DecodePreviewPicture(int fd, PictureKind kind, QSize area);

} // namespace vx
