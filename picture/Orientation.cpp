/*
 * Finds the Exif orientation of a JPEG, PNG, WebP or TIFF file by stepping through its markers,
 * chunks or header with reads at given offsets, reading only the bytes it looks at. JPEG, PNG and
 * WebP hand their Exif bytes to TiffOrientation, which looks up the orientation entry of the first
 * image directory; a TIFF file's first directory is read straight from the file. TiffReader
 * refuses any read that would cross the end of its block, and the walks stop after kMaxSegments
 * markers or chunks and kMaxIfdEntries entries. Every missing, truncated or malformed case gives
 * Orientation::Upright, and a display matrix is matched against the same eight orientations.
 */
#include "picture/Orientation.h"
#include "platform/FileHead.h"
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace vx {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
// An Exif block is at most what one JPEG segment holds; a PNG or WebP chunk may claim
// more, but an orientation never needs more than this to be found.
constexpr std::size_t kMaxExifBytes = 64 * 1024;
// Markers, chunks and directory entries looked at before giving up.
constexpr int kMaxSegments = 256;
constexpr unsigned kMaxIfdEntries = 1024;

// Returning 32 bits keeps the 16-bit shift in Be32 and Le32 from overflowing a promoted int.
std::uint32_t Be16(const unsigned char* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t Be32(const unsigned char* p) { return (Be16(p) << 16) | Be16(p + 2); }
std::uint32_t Le16(const unsigned char* p) { return (std::uint32_t{p[1]} << 8) | p[0]; }
std::uint32_t Le32(const unsigned char* p) { return (Le16(p + 2) << 16) | Le16(p); }

// Reads from the block only what lies inside it.
struct TiffReader {
    std::span<const unsigned char> data;
    bool little = false;

    bool U16(std::uint64_t at, std::uint32_t* v) const
    {
        // Offsets are 64-bit, so an offset near the 32-bit limit plus the width cannot wrap around
        // and slip past the check.
        if (at + 2 > data.size())
            return false;
        *v = little ? Le16(data.data() + at) : Be16(data.data() + at);
        return true;
    }
    bool U32(std::uint64_t at, std::uint32_t* v) const
    {
        if (at + 4 > data.size())
            return false;
        *v = little ? Le32(data.data() + at) : Be32(data.data() + at);
        return true;
    }
};

// Some writers put the JPEG segment's "Exif\0\0" header in a PNG or WebP chunk too.
std::span<const unsigned char> WithoutExifHeader(std::span<const unsigned char> block)
{
    static constexpr unsigned char kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (block.size() >= 6 && std::memcmp(block.data(), kHeader, 6) == 0)
        return block.subspan(6);
    return block;
}

// Reads the file's first image directory into a block laid out as the file is (its
// offsets kept), reading only the header and that directory.
Orientation TiffFileFirstDirectory(int fd)
{
    // The entries are read from the file at the directory offset into a buffer whose offset 0 is
    // the first entry, so entry i lies at i * 12. A directory cut short by the end of the file
    // makes got smaller, and the first entry past it ends the loop with Upright.
    unsigned char header[8];
    if (ReadAt(fd, header, 8, 0) != 8)
        return Orientation::Upright;
    const bool little = header[0] == 'I' && header[1] == 'I';
    if (!little && !(header[0] == 'M' && header[1] == 'M'))
        return Orientation::Upright;
    const std::uint32_t ifd = little ? Le32(header + 4) : Be32(header + 4);
    unsigned char countBytes[2];
    // A directory offset below 8 would lie inside the header.
    if (ifd < 8 || ReadAt(fd, countBytes, 2, ifd) != 2)
        return Orientation::Upright;
    const std::uint32_t count = std::min<std::uint32_t>(little ? Le16(countBytes) : Be16(countBytes),
                                                        kMaxIfdEntries);
    std::vector<unsigned char> entries(std::size_t{count} * 12);
    const std::size_t got = ReadAt(fd, entries.data(), entries.size(), std::uint64_t{ifd} + 2);
    const TiffReader r{std::span<const unsigned char>(entries.data(), got), little};
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t tag = 0, type = 0, n = 0, value = 0;
        if (!r.U16(i * 12ull, &tag) || !r.U16(i * 12ull + 2, &type) || !r.U32(i * 12ull + 4, &n))
            break;
        if (tag != kOrientationTag)
            continue;
        if (n < 1 || (type != 3 && type != 4))
            return Orientation::Upright;
        if (type == 3 ? !r.U16(i * 12ull + 8, &value) : !r.U32(i * 12ull + 8, &value))
            return Orientation::Upright;
        return OrientationFromValue(value);
    }
    return Orientation::Upright;
}

} // namespace

// The value is cast directly, so the enumerators are taken to carry the Exif values 1 to 8; 0 and
// anything above 8 give Upright.
Orientation OrientationFromValue(unsigned value)
{
    return value >= 1 && value <= 8 ? static_cast<Orientation>(value) : Orientation::Upright;
}

// Requires the byte-order mark, the number 42 and a first directory offset of at least 8. Entry i
// starts at ifd + 2 + i * 12; e.g. the third entry of a directory at 8 starts at 34. Its value is
// read from the entry's own value field at +8, which holds a single SHORT or LONG in place.
Orientation TiffOrientation(std::span<const unsigned char> tiff)
{
    if (tiff.size() < 8)
        return Orientation::Upright;
    TiffReader r{tiff, false};
    if (tiff[0] == 'I' && tiff[1] == 'I')
        r.little = true;
    else if (!(tiff[0] == 'M' && tiff[1] == 'M'))
        return Orientation::Upright;
    std::uint32_t magic = 0, ifd = 0, count = 0;
    if (!r.U16(2, &magic) || magic != 42 || !r.U32(4, &ifd) || ifd < 8 || !r.U16(ifd, &count))
        return Orientation::Upright;
    count = std::min<std::uint32_t>(count, kMaxIfdEntries);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = std::uint64_t{ifd} + 2 + std::uint64_t{i} * 12;
        std::uint32_t tag = 0, type = 0, n = 0, value = 0;
        if (!r.U16(at, &tag) || !r.U16(at + 2, &type) || !r.U32(at + 4, &n))
            return Orientation::Upright;
        if (tag != kOrientationTag)
            continue;
        // A SHORT as the standard has it; a LONG from careless writers is read too.
        if (n < 1 || (type != 3 && type != 4))
            return Orientation::Upright;
        if (type == 3 ? !r.U16(at + 8, &value) : !r.U32(at + 8, &value))
            return Orientation::Upright;
        return OrientationFromValue(value);
    }
    return Orientation::Upright;
}

// Walks the segments after the start-of-image marker until the first scan or the end of the image.
// The first APP1 segment that starts with the Exif header decides the result; APP1 segments
// without that header are skipped.
Orientation JpegFileOrientation(int fd)
{
    unsigned char soi[2];
    if (ReadAt(fd, soi, 2, 0) != 2 || soi[0] != 0xFF || soi[1] != 0xD8)
        return Orientation::Upright;
    std::uint64_t at = 2;
    for (int segment = 0; segment < kMaxSegments; ++segment) {
        unsigned char m[4];
        // Four bytes are read even for a marker without a length, so a file ending right after
        // such a marker gives Upright.
        if (ReadAt(fd, m, 4, at) != 4 || m[0] != 0xFF)
            return Orientation::Upright;
        if (m[1] == 0xFF) {   // fill byte before a marker
            ++at;
            continue;
        }
        const unsigned marker = m[1];
        if (marker == 0xDA || marker == 0xD9)   // the first scan, or the end
            return Orientation::Upright;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {   // markers without length
            at += 2;
            continue;
        }
        const std::uint32_t length = Be16(m + 2);
        if (length < 2)
            return Orientation::Upright;
        // The length counts its own two bytes, so 8 leaves room for the six-byte Exif header; the
        // payload starts at at + 4.
        if (marker == 0xE1 && length >= 8) {
            std::vector<unsigned char> block(length - 2);
            // A segment that claims more than the file holds gives what there is.
            block.resize(ReadAt(fd, block.data(), block.size(), at + 4));
            static constexpr unsigned char kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
            if (block.size() >= 6 && std::memcmp(block.data(), kExif, 6) == 0)
                return TiffOrientation(std::span<const unsigned char>(block).subspan(6));
        }
        // Skips the two marker bytes plus the length, which counts its own two bytes; e.g. an APP0
        // at offset 2 with length 16 puts the next marker at 20.
        at += 2 + std::uint64_t{length};
    }
    return Orientation::Upright;
}

// Walks the chunks after the signature until image data or the end. The first eXIf chunk decides
// the result, read up to kMaxExifBytes.
Orientation PngFileOrientation(int fd)
{
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    unsigned char signature[8];
    if (ReadAt(fd, signature, 8, 0) != 8 || std::memcmp(signature, kSignature, 8) != 0)
        return Orientation::Upright;
    std::uint64_t at = 8;
    for (int chunk = 0; chunk < kMaxSegments; ++chunk) {
        unsigned char head[8];
        if (ReadAt(fd, head, 8, at) != 8)
            return Orientation::Upright;
        const std::uint32_t length = Be32(head);
        if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0)
            return Orientation::Upright;
        if (std::memcmp(head + 4, "eXIf", 4) == 0) {
            std::vector<unsigned char> block(std::min<std::size_t>(length, kMaxExifBytes));
            block.resize(ReadAt(fd, block.data(), block.size(), at + 8));
            return TiffOrientation(WithoutExifHeader(block));
        }
        // A chunk is its 4-byte length, 4-byte type, data and 4-byte CRC; e.g. a chunk at 8 with
        // length 13 is followed by one at 33.
        at += 12 + std::uint64_t{length};
    }
    return Orientation::Upright;
}

Orientation WebpFileOrientation(int fd)
{
    unsigned char header[12];
    if (ReadAt(fd, header, 12, 0) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WEBP", 4) != 0)
        return Orientation::Upright;
    // The RIFF size counts from after its own field, so the chunks end 8 bytes past it.
    const std::uint64_t riffEnd = std::uint64_t{Le32(header + 4)} + 8;
    std::uint64_t at = 12;
    for (int chunk = 0; chunk < kMaxSegments && at + 8 <= riffEnd; ++chunk) {
        unsigned char head[8];
        if (ReadAt(fd, head, 8, at) != 8)
            return Orientation::Upright;
        const std::uint32_t length = Le32(head + 4);
        // Only an extended file may carry metadata.
        if (chunk == 0 && std::memcmp(head, "VP8X", 4) != 0)
            return Orientation::Upright;
        if (std::memcmp(head, "EXIF", 4) == 0) {
            std::vector<unsigned char> block(std::min<std::size_t>(length, kMaxExifBytes));
            block.resize(ReadAt(fd, block.data(), block.size(), at + 8));
            return TiffOrientation(WithoutExifHeader(block));
        }
        // Chunk data is padded to an even size; e.g. a chunk at 12 with length 5 is followed by
        // one at 26.
        at += 8 + std::uint64_t{length} + (length & 1);
    }
    return Orientation::Upright;
}

Orientation TiffFileOrientation(int fd)
{
    return TiffFileFirstDirectory(fd);
}

// The matrix is in 16.16 fixed point, and only entries 0, 1, 3 and 4 are read. Each of a, b, c, d
// must be, within 1% of the largest magnitude, either 0 or plus or minus that magnitude, so a
// uniform scale is accepted but shear or an angle off the quarter turns gives Upright. E.g. 0,
// 65536, -65536, 0 in those slots gives signs 0, 1, -1, 0, which is Rotate90.
Orientation DisplayMatrixOrientation(const std::int32_t matrix[9])
{
    // The linear part: (x, y) -> (x a + y c, x b + y d).
    const double a = matrix[0] / 65536.0, b = matrix[1] / 65536.0;
    const double c = matrix[3] / 65536.0, d = matrix[4] / 65536.0;
    auto sign = [](double v, double scale, int* s) {
        if (std::fabs(v) <= scale * 0.01) {
            *s = 0;
            return true;
        }
        if (std::fabs(std::fabs(v) - scale) <= scale * 0.01) {
            *s = v > 0 ? 1 : -1;
            return true;
        }
        return false;
    };
    const double scale = std::max({std::fabs(a), std::fabs(b), std::fabs(c), std::fabs(d)});
    int sa, sb, sc, sd;
    // An all-zero linear part leaves no magnitude to compare against, so it gives Upright.
    if (!(scale > 0) || !std::isfinite(scale) || !sign(a, scale, &sa) || !sign(b, scale, &sb) ||
        !sign(c, scale, &sc) || !sign(d, scale, &sd))
        return Orientation::Upright;
    struct Case {
        int a, b, c, d;
        Orientation o;
    };
    static constexpr std::array<Case, 8> kCases{{
        {1, 0, 0, 1, Orientation::Upright},
        {-1, 0, 0, 1, Orientation::MirrorHorizontal},
        {-1, 0, 0, -1, Orientation::Rotate180},
        {1, 0, 0, -1, Orientation::MirrorVertical},
        {0, 1, 1, 0, Orientation::Transpose},
        {0, 1, -1, 0, Orientation::Rotate90},
        {0, -1, -1, 0, Orientation::Transverse},
        {0, -1, 1, 0, Orientation::Rotate270},
    }};
    for (const Case& k : kCases)
        if (k.a == sa && k.b == sb && k.c == sc && k.d == sd)
            return k.o;
    return Orientation::Upright;
}

} // namespace vx
