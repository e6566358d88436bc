#pragma once
// How a stored picture is turned to be seen as its maker saw it: the EXIF orientation of
// JPEG, TIFF, WebP and PNG, read by a small reader of our own that never reads past the
// block it was given, whatever its lengths and offsets say.
#include <cstddef>
#include <cstdint>
#include <span>

namespace vx {

// The EXIF orientation values: how the stored rows are turned to be seen upright.
enum class Orientation : std::uint8_t {
    Upright = 1,
    MirrorHorizontal = 2,
    Rotate180 = 3,
    MirrorVertical = 4,
    Transpose = 5,      // mirrored along the diagonal from the top left
    Rotate90 = 6,       // turned a quarter clockwise to be seen
    Transverse = 7,     // mirrored along the other diagonal
    Rotate270 = 8,      // turned a quarter anticlockwise to be seen
};

// True when the picture is seen with its width and height swapped.
constexpr bool SwapsSides(Orientation o)
{
    return o == Orientation::Transpose || o == Orientation::Rotate90 ||
           o == Orientation::Transverse || o == Orientation::Rotate270;
}

// A value read from a file: 1..8 are orientations; anything else (0, 9, 255) is Upright.
Orientation OrientationFromValue(unsigned value);

// The orientation tag (0x0112) of the first image directory of a TIFF-structured block
// (an Exif block after its "Exif\0\0" header, or a whole TIFF file's start). Upright when
// the block holds none or is malformed.
Orientation TiffOrientation(std::span<const unsigned char> tiff);

// The orientation a picture file's own metadata gives, read from the open file with pread
// only (its offset is left alone). Each reads a bounded amount whatever the file says:
//   JPEG: the first APP1 "Exif" segment among the markers before the first scan;
//   PNG: the eXIf chunk before the first IDAT;
//   WebP: the EXIF chunk of an extended (VP8X) file;
//   TIFF: the orientation tag of its first image directory.
Orientation JpegFileOrientation(int fd);
Orientation PngFileOrientation(int fd);
Orientation WebpFileOrientation(int fd);
Orientation TiffFileOrientation(int fd);

// A display matrix as FFmpeg gives a film stream's (nine 32-bit values, 16.16 fixed point
// but the last column 2.30, the linear part applied to row vectors in picture
// coordinates, y down). Only the eight turns and mirrors count; any other matrix
// (scaled unevenly, sheared, turned by another angle, empty) is Upright.
Orientation DisplayMatrixOrientation(const std::int32_t matrix[9]);

} // namespace vx
