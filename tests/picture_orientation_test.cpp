// The orientation reader: EXIF directories that say what they should and ones that lie,
// each file format's way of carrying them, and film display matrices.
#include "picture/Orientation.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using vx::Orientation;

// Writes the low 16 bits as two bytes, high byte first when big is set: U16(0x0112, true) gives 01
// 12, and U16(0x0112, false) gives 12 01.
std::string U16(unsigned v, bool big) { return big ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)}; }
// The same for all 32 bits, so U32(8, true) is 00 00 00 08 and U32(8, false) is 08 00 00 00.
std::string U32(std::uint32_t v, bool big)
{
    return big ? std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}
               : std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A TIFF-structured block: header, then a directory of `entries` at `ifd`.
std::string Tiff(bool big, std::uint32_t ifd, const std::vector<std::string>& entries, unsigned count = 0)
{
    // The 8-byte header is the byte-order mark, the magic 42 and the directory offset. Only
    // offsets from 8 to 63 are padded with zero bytes so the directory really starts there; 20,
    // for example, adds 12 bytes. Any other offset, such as 2, 4000 or 2^32 - 1, still has the
    // directory written at byte 8, so the header points somewhere the directory is not.
    std::string t = (big ? "MM" : "II") + U16(42, big) + U32(ifd, big);
    if (ifd >= 8 && ifd < 64)
        t.resize(ifd, '\0');
    // A nonzero count replaces the true number of entries, so a directory can claim 60000 entries
    // while holding only one.
    t += U16(count ? count : unsigned(entries.size()), big);
    for (const std::string& e : entries)
        t += e;
    // Ends the directory with a zero next-directory offset.
    return t + U32(0, big);
}

// Builds one 12-byte directory entry. A SHORT (type 3) fills the first two bytes of the 4-byte
// value field and is followed by two zero bytes. Any other type fills all four bytes, so the LONG
// and text cases carry the value as 32 bits.
std::string Entry(bool big, unsigned tag, unsigned type, std::uint32_t n, std::uint32_t value)
{
    return U16(tag, big) + U16(type, big) + U32(n, big) +
           (type == 3 ? U16(value, big) + U16(0, big) : U32(value, big));
}

Orientation Of(const std::string& block)
{
    // Hands the string's bytes to the reader as unsigned chars through a view, without copying
    // them.
    return vx::TiffOrientation(std::span(reinterpret_cast<const unsigned char*>(block.data()), block.size()));
}

TEST(PictureOrientation, ExifDirectories)
{
    // Each EXIF value from 1 to 8, in either byte order, is expected back as the enum with that
    // same number.
    for (bool big : {true, false})
        for (unsigned o = 1; o <= 8; ++o)
            EXPECT_EQ(Of(Tiff(big, 8, {Entry(big, 0x0112, 3, 1, o)})), Orientation(o)) << big << o;
    // The remaining cases are all big-endian, and every one that breaks the layout, type, count or
    // value range must come back Upright. The cut case keeps 19 bytes: 8 of header, 2 of count and
    // 9 of the 12-byte entry.
    const bool B = true;
    struct Case {
        const char* name;
        std::string block;
        Orientation expected;
    } cases[] = {
        {"after other tags", Tiff(B, 8, {Entry(B, 0x010F, 2, 4, 0), Entry(B, 0x0112, 3, 1, 6)}), Orientation::Rotate90},
        {"the directory further on", Tiff(B, 20, {Entry(B, 0x0112, 3, 1, 3)}), Orientation::Rotate180},
        {"as a LONG", Tiff(B, 8, {Entry(B, 0x0112, 4, 1, 8)}), Orientation::Rotate270},
        {"value 0", Tiff(B, 8, {Entry(B, 0x0112, 3, 1, 0)}), Orientation::Upright},
        {"value 9", Tiff(B, 8, {Entry(B, 0x0112, 3, 1, 9)}), Orientation::Upright},
        {"value 255", Tiff(B, 8, {Entry(B, 0x0112, 3, 1, 255)}), Orientation::Upright},
        {"value 65535", Tiff(B, 8, {Entry(B, 0x0112, 3, 1, 65535)}), Orientation::Upright},
        {"as text", Tiff(B, 8, {Entry(B, 0x0112, 2, 1, 6)}), Orientation::Upright},
        {"count 0", Tiff(B, 8, {Entry(B, 0x0112, 3, 0, 6)}), Orientation::Upright},
        {"no such tag", Tiff(B, 8, {Entry(B, 0x0110, 3, 1, 6)}), Orientation::Upright},
        {"more entries said than there are", Tiff(B, 8, {Entry(B, 0x0110, 3, 1, 6)}, 60000), Orientation::Upright},
        {"directory past the end", Tiff(B, 4000, {Entry(B, 0x0112, 3, 1, 6)}), Orientation::Upright},
        {"directory at 2^32 - 1", Tiff(B, 0xFFFFFFFFu, {Entry(B, 0x0112, 3, 1, 6)}), Orientation::Upright},
        {"directory inside the header", Tiff(B, 2, {Entry(B, 0x0112, 3, 1, 6)}), Orientation::Upright},
        {"cut inside the entry", Tiff(B, 8, {Entry(B, 0x0112, 3, 1, 6)}).substr(0, 19), Orientation::Upright},
        {"wrong magic", std::string("MM\0\x2B", 4) + Tiff(B, 8, {Entry(B, 0x0112, 3, 1, 6)}).substr(4), Orientation::Upright},
        {"neither byte order", "XX" + Tiff(B, 8, {Entry(B, 0x0112, 3, 1, 6)}).substr(2), Orientation::Upright},
        {"empty", "", Orientation::Upright},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Of(c.block), c.expected) << c.name;
}

std::string Le32(std::uint32_t v) { return U32(v, false); }

// The files that carry an orientation, each read through its descriptor.
TEST(PictureOrientation, FileFormats)
{
    vxtest::TempDir dir;
    const std::string exif = Tiff(true, 8, {Entry(true, 0x0112, 3, 1, 6)});
    // Opens read-only the path that dir.File returns for the name and bytes. The pointer holds
    // only the descriptor number, so each case closes the descriptor itself.
    auto file = [&](const std::string& name, const std::string& bytes) {
        return std::make_unique<int>(::open(dir.File(name, bytes).c_str(), O_RDONLY | O_CLOEXEC));
    };
    // The RIFF size counts the 4 bytes of WEBP plus the chunks, but not the 8 bytes of "RIFF" and
    // the size field.
    auto riff = [](const std::string& chunks) { return "RIFF" + Le32(std::uint32_t(chunks.size() + 4)) + "WEBP" + chunks; };
    // A chunk's size field leaves out the pad byte added after odd-sized data, which keeps the
    // next chunk at an even offset: ICCP holding abc says 3 and takes 4 bytes.
    auto chunk = [](const std::string& type, const std::string& data) {
        return type + Le32(std::uint32_t(data.size())) + data + (data.size() % 2 ? std::string(1, '\0') : "");
    };
    // Its ten flag bytes are all zero, yet the cases expect an EXIF chunk after it to be read. An
    // EXIF chunk after a plain "VP8 " chunk is not read.
    const std::string vp8x = chunk("VP8X", std::string(10, '\0'));
    struct Case {
        const char* name;
        Orientation (*read)(int);
        std::string bytes;
        Orientation expected;
    } cases[] = {
        {"WebP with an EXIF chunk", vx::WebpFileOrientation, riff(vp8x + chunk("ICCP", "abc") + chunk("EXIF", exif)), Orientation::Rotate90},
        {"WebP whose EXIF keeps its JPEG header", vx::WebpFileOrientation, riff(vp8x + chunk("EXIF", std::string("Exif\0\0", 6) + exif)), Orientation::Rotate90},
        {"simple WebP: no metadata", vx::WebpFileOrientation, riff(chunk("VP8 ", "x") + chunk("EXIF", exif)), Orientation::Upright},
        // What the file holds of a chunk that claims more is read, and no more.
        {"WebP chunk longer than the file", vx::WebpFileOrientation, riff(vp8x + "EXIF" + Le32(0xFFFFFFF0u) + exif), Orientation::Rotate90},
        {"WebP chunk cut inside its directory", vx::WebpFileOrientation, riff(vp8x + "EXIF" + Le32(0xFFFFFFF0u) + exif.substr(0, 16)), Orientation::Upright},
        {"TIFF file", vx::TiffFileOrientation, Tiff(false, 8, {Entry(false, 0x0112, 3, 1, 8)}), Orientation::Rotate270},
        {"TIFF file, directory past its end", vx::TiffFileOrientation, Tiff(false, 1 << 30, {}), Orientation::Upright},
        {"JPEG without EXIF", vx::JpegFileOrientation, std::string("\xFF\xD8\xFF\xDA\0\x02", 6), Orientation::Upright},
        {"not a JPEG", vx::JpegFileOrientation, exif, Orientation::Upright},
        {"not a PNG", vx::PngFileOrientation, exif, Orientation::Upright},
    };
    for (const Case& c : cases) {
        const auto fd = file("f", c.bytes);
        EXPECT_EQ(c.read(*fd), c.expected) << c.name;
        ::close(*fd);
    }
}

// A film's display matrix: the eight quarter turns and mirrors, and anything else upright.
TEST(PictureOrientation, DisplayMatrices)
{
    // one is 1.0 in 16.16 fixed point for the first two columns, and w is 1.0 in 2.30 for the
    // last. 46341 / 65536 is about 0.7071, the cosine of 45 degrees. Equal scaling by 2 still
    // counts as a quarter turn.
    constexpr std::int32_t one = 1 << 16, w = 1 << 30;
    struct Case {
        const char* name;
        std::int32_t m[9];
        Orientation expected;
    } cases[] = {
        {"identity", {one, 0, 0, 0, one, 0, 0, 0, w}, Orientation::Upright},
        {"mirrored", {-one, 0, 0, 0, one, 0, 0, 0, w}, Orientation::MirrorHorizontal},
        {"half a turn", {-one, 0, 0, 0, -one, 0, 0, 0, w}, Orientation::Rotate180},
        {"upside down", {one, 0, 0, 0, -one, 0, 0, 0, w}, Orientation::MirrorVertical},
        {"transposed", {0, one, 0, one, 0, 0, 0, 0, w}, Orientation::Transpose},
        {"a quarter clockwise", {0, one, 0, -one, 0, 0, 0, 0, w}, Orientation::Rotate90},
        {"transversed", {0, -one, 0, -one, 0, 0, 0, 0, w}, Orientation::Transverse},
        {"a quarter anticlockwise", {0, -one, 0, one, 0, 0, 0, 0, w}, Orientation::Rotate270},
        {"a quarter clockwise, scaled evenly", {0, 2 * one, 0, -2 * one, 0, 0, 0, 0, w}, Orientation::Rotate90},
        {"45 degrees", {46341, 46341, 0, -46341, 46341, 0, 0, 0, w}, Orientation::Upright},
        {"stretched", {2 * one, 0, 0, 0, one, 0, 0, 0, w}, Orientation::Upright},
        {"sheared", {one, one, 0, 0, one, 0, 0, 0, w}, Orientation::Upright},
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, Orientation::Upright},
        {"extremes", {INT32_MIN, INT32_MAX, 0, INT32_MAX, INT32_MIN, 0, 0, 0, w}, Orientation::Upright},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vx::DisplayMatrixOrientation(c.m), c.expected) << c.name;
}

} // namespace
