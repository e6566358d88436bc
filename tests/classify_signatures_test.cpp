/*
 * Tests content sniffing: MatchSignature reads a file's leading bytes, at most kSignatureBytes of
 * them, and returns a ContentType; ContentTypeName gives each type its report text;
 * IsAudioExtension recognizes audio extensions; and ContentCounts decides whether a detected type
 * counts under a scan mode, given the filter boxes last built. Sample files are assembled byte by
 * byte with small helpers, written to a temporary directory and read back through ReadFileHead, so
 * the read limit and the matcher are tested together. Near misses stand next to each accepted
 * signature.
 */
#include "classify/Filters.h"
#include "classify/Signatures.h"
#include "platform/FileHead.h"
#include "scan/ScanState.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using vx::ContentType;
using T = ContentType;

// Each int is cut to one char, so values 0 to 255 become those bytes.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// Little-endian order: 1000 gives E8 03 00 00.
std::string Le32(std::uint32_t v)
{
    return Bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}

// `head` followed by filler up to `length` bytes.
std::string Padded(std::string head, std::size_t length, char filler = '\x11')
{
    // A head already at least `length` long comes back unchanged, not cut.
    if (head.size() < length)
        head.append(length - head.size(), filler);
    return head;
}

// "BM" and twelve zero bytes put the DIB header size at offset 14, little-endian; the cases accept
// only sizes 12, 40, 52, 56, 108 and 124.
std::string Bitmap(std::uint32_t dibSize)
{
    return Padded("BM" + std::string(12, '\0') + Le32(dibSize), 64);
}

// Big-endian order: 16 gives 00 00 00 10.
std::string Be32(std::uint32_t v)
{
    return Bytes({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
}

// An "ftyp" box with its major brand and, after the minor version, its compatible brands;
// filler (another box) follows it.
std::string Ftyp(const std::string& major, std::initializer_list<std::string> compatible = {})
{
    std::string brands;
    for (const std::string& b : compatible)
        brands += b;
    // The box size counts its 16 fixed bytes (size, "ftyp", major brand, minor version) plus four
    // per compatible brand, which tells the matcher where the brand list ends; Ftyp("heic",
    // {"mif1", "heic"}) declares 24.
    return Padded(Be32(16 + brands.size()) + "ftyp" + major + Bytes({0, 0, 2, 0}) + brands, 64);
}

// Packets of a transport stream up to `length` bytes: of 188 bytes, or of 192 with a 4-byte
// time code first. Each begins with the sync byte, whose loss in packet `broken` is shown,
// and with `header` (the three bytes after it: flags and PID, then a payload).
std::string TransportStream(std::size_t length, std::size_t packet = 188, int broken = -1,
                            const std::string& header = Bytes({0x40, 0x00, 0x10}))
{
    std::string s;
    // Whole packets are appended and the result cut to `length`, so TransportStream(189) is one
    // packet plus the next packet's sync byte.
    for (int i = 0; s.size() < length; ++i) {
        std::string p;
        if (packet == 192)
            p = Bytes({0x0E, 0xBF, 0x46, 0x22});
        // Packet `broken` gets 0x00 in place of the 0x47 sync byte; the default of -1 breaks none.
        p += i == broken ? '\x00' : '\x47';
        p += header;
        s += Padded(p, packet, '\xFF');
    }
    return s.substr(0, length);
}

// All 16 bytes are required: the cases change only the last byte or drop it, and both give None.
const std::string kAsf = Bytes({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00,
                                0xAA, 0x00, 0x62, 0xCE, 0x6C});

struct Case {
    const char* what;
    std::string bytes;
    ContentType type;
};

// For ftyp boxes the cases pin how brands combine: an audio, raw-photo or JPEG 2000 brand among
// them gives None even beside a video brand, avif or avis outweighs mif1 or msf1, brands compare
// case-sensitively, and a brand past the declared box size is ignored. MPEG-TS needs a second sync
// byte one packet after the first (188 bytes, or 192 plus a 4-byte time code) and refuses a
// transport error bit or an adaptation field control of zero. The typelib case begins with 'G',
// which is 0x47, and has 0x47 at 188 and 376, so its sync bytes line up while the bytes after them
// are not valid headers.
std::vector<Case> Cases()
{
    return {
        {"JPEG", Padded(Bytes({0xFF, 0xD8, 0xFF, 0xE0}), 100), T::Jpeg},
        {"JPEG, exactly its signature", Bytes({0xFF, 0xD8, 0xFF}), T::Jpeg},
        {"JPEG cut short", Bytes({0xFF, 0xD8}), T::None},
        {"JPEG near miss", Padded(Bytes({0xFF, 0xD8, 0xFE}), 100), T::None},
        {"JPEG one byte late", Padded(Bytes({0x00, 0xFF, 0xD8, 0xFF}), 100), T::None},
        {"BMP core header", Bitmap(12), T::Bmp},
        {"BMP info header", Bitmap(40), T::Bmp},
        {"BMP v2", Bitmap(52), T::Bmp},
        {"BMP v3", Bitmap(56), T::Bmp},
        {"BMP v4", Bitmap(108), T::Bmp},
        {"BMP v5", Bitmap(124), T::Bmp},
        {"BM with another header size", Bitmap(41), T::None},
        {"BM text", Padded("BMW owners club", 64, ' '), T::None},
        {"BMP cut before the header size", Bitmap(40).substr(0, 17), T::None},
        {"GIF87a", Padded("GIF87a", 40), T::Gif},
        {"GIF89a", Padded("GIF89a", 40), T::Gif},
        {"GIF88a", Padded("GIF88a", 40), T::None},
        {"PNG", Padded(Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), 40), T::Png},
        {"PNG cut short", Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}), T::None},
        {"PNG with a bare LF", Padded(Bytes({0x89, 'P', 'N', 'G', 0x0A, 0x1A, 0x0A}), 40), T::None},
        {"TIFF little-endian", Padded(Bytes({'I', 'I', 0x2A, 0x00}), 40), T::Tiff},
        {"TIFF big-endian", Padded(Bytes({'M', 'M', 0x00, 0x2A}), 40), T::Tiff},
        {"TIFF mixed order", Padded(Bytes({'I', 'I', 0x00, 0x2A}), 40), T::None},
        {"BigTIFF little-endian", Padded(Bytes({'I', 'I', 0x2B, 0x00, 8, 0, 0, 0}), 40), T::Tiff},
        {"BigTIFF big-endian", Padded(Bytes({'M', 'M', 0x00, 0x2B, 0, 8, 0, 0}), 40), T::Tiff},
        {"BigTIFF mixed order", Padded(Bytes({'I', 'I', 0x00, 0x2B}), 40), T::None},
        {"TIFF with a version beyond", Padded(Bytes({'I', 'I', 0x2C, 0x00}), 40), T::None},
        {"WebP", Padded("RIFF" + Le32(1000) + "WEBPVP8 ", 40), T::WebP},
        {"AVI", Padded("RIFF" + Le32(1000) + "AVI LIST", 40), T::Avi},
        {"RIFF WAVE", Padded("RIFF" + Le32(1000) + "WAVEfmt ", 40), T::None},
        {"RIFF cut short", "RIFF" + Le32(1000) + "WEB", T::None},
        {"HEIF heic", Ftyp("heic"), T::Heif},
        {"HEIF heix", Ftyp("heix"), T::Heif},
        {"HEIF hevc", Ftyp("hevc"), T::Heif},
        {"HEIF heim", Ftyp("heim"), T::Heif},
        {"HEIF heis", Ftyp("heis"), T::Heif},
        {"HEIF mif1", Ftyp("mif1"), T::Heif},
        {"HEIF msf1", Ftyp("msf1"), T::Heif},
        {"HEIF as libheif writes it", Ftyp("heic", {"mif1", "heic"}), T::Heif},
        {"HEIF under an unknown major brand", Ftyp("MiHE", {"MiHB", "heic", "miaf"}), T::Heif},
        {"AVIF avif", Ftyp("avif"), T::Avif},
        {"AVIF avis", Ftyp("avis"), T::Avif},
        {"AVIF as libavif writes it", Ftyp("avif", {"avif", "mif1", "miaf", "MA1A"}), T::Avif},
        {"AVIF with the major brand mif1", Ftyp("mif1", {"mif1", "avif", "miaf"}), T::Avif},
        {"AVIF sequence with the major brand msf1", Ftyp("msf1", {"iso8", "avis"}), T::Avif},
        {"MOV ftyp qt", Ftyp("qt  "), T::Mov},
        {"MOV under an unknown major brand", Ftyp("NKON", {"qt  "}), T::Mov},
        {"MP4 isom", Ftyp("isom"), T::Mp4},
        {"MP4 mp42", Ftyp("mp42"), T::Mp4},
        {"MP4 3gp4", Ftyp("3gp4"), T::Mp4},
        {"MP4 as ffmpeg writes it", Ftyp("isom", {"isom", "iso2", "avc1", "mp41"}), T::Mp4},
        {"3GP2 phone film", Ftyp("3g2a", {"3g2a", "isom", "iso2"}), T::Mp4},
        {"iTunes film", Ftyp("M4V ", {"M4V ", "isom", "iso2", "avc1"}), T::Mp4},
        {"Flash film", Ftyp("f4v ", {"f4v ", "isom", "iso2", "avc1"}), T::Mp4},
        {"fragmented MP4", Ftyp("iso5", {"iso5", "iso6", "mp41"}), T::Mp4},
        {"Sony camcorder", Ftyp("XAVC", {"XAVC", "mp42", "iso2"}), T::Mp4},
        {"unknown major brand, video compatible", Ftyp("abcd", {"wxyz", "mp42"}), T::Mp4},
        {"Smooth Streaming (ffmpeg ismv)", Ftyp("isml", {"piff"}), T::Mp4},
        {"Smooth Streaming, own brand listed", Ftyp("isml", {"isml", "piff"}), T::Mp4},
        {"PIFF compatible only", Ftyp("abcd", {"piff"}), T::Mp4},
        {"unknown major brand only", Ftyp("abcd", {"wxyz"}), T::None},
        {"brand HEIC (case differs)", Ftyp("HEIC"), T::None},
        {"brand HEIC (case differs), isom compatible", Ftyp("HEIC", {"isom"}), T::Mp4},
        {"M4A music", Ftyp("M4A ", {"M4A ", "isom", "iso2"}), T::None},
        {"M4B audio book", Ftyp("M4B ", {"M4B ", "mp42", "isom"}), T::None},
        {"M4P protected music", Ftyp("M4P ", {"M4P ", "mp42", "isom"}), T::None},
        {"F4A Flash audio", Ftyp("F4A ", {"isom", "mp42"}), T::None},
        {"F4B Flash audio book", Ftyp("F4B ", {"isom", "mp42"}), T::None},
        {"unknown major brand, audio and video compatible", Ftyp("NDAS", {"M4A ", "mp42"}), T::None},
        {"Canon raw photo", Ftyp("crx ", {"crx ", "isom"}), T::None},
        {"JPEG 2000 in ISO media", Ftyp("jpx ", {"jpx ", "jp2 ", "isom"}), T::None},
        {"compatible brand beyond the box",
         Be32(16) + "ftyp" + "abcd" + Bytes({0, 0, 0, 0}) + Be32(8) + "isom", T::None},
        {"ftyp without a whole brand", Bytes({0, 0, 0, 0x18}) + "ftypis", T::None},
        {"MOV moov", Padded(Bytes({0, 0, 0, 8}) + "moov", 32), T::Mov},
        {"MOV mdat", Padded(Bytes({0, 0, 0, 8}) + "mdat", 32), T::Mov},
        {"MOV wide", Padded(Bytes({0, 0, 0, 8}) + "wide", 32), T::Mov},
        {"MOV free", Padded(Bytes({0, 0, 0, 8}) + "free", 32), T::Mov},
        {"skip atom", Padded(Bytes({0, 0, 0, 8}) + "skip", 32), T::None},
        {"MPEG program stream", Padded(Bytes({0, 0, 1, 0xBA}), 40), T::Mpeg},
        {"MPEG video sequence", Padded(Bytes({0, 0, 1, 0xB3}), 40), T::Mpeg},
        {"MPEG program end", Padded(Bytes({0, 0, 1, 0xB9}), 40), T::None},
        {"FLV", Padded(Bytes({'F', 'L', 'V', 0x01}), 40), T::Flv},
        {"FLV version 2", Padded(Bytes({'F', 'L', 'V', 0x02}), 40), T::None},
        {"WMV", Padded(kAsf, 40), T::Wmv},
        {"ASF GUID with one byte off", Padded(kAsf.substr(0, 15) + "\x6D", 40), T::None},
        {"ASF GUID cut short", kAsf.substr(0, 15), T::None},
        {"RealMedia", Padded(".RMF", 40), T::RealMedia},
        {"Matroska", Padded(Bytes({0x1A, 0x45, 0xDF, 0xA3}), 40), T::Matroska},
        {"MPEG-TS", TransportStream(189), T::MpegTs},
        {"MPEG-TS, longer file", TransportStream(188 * 20), T::MpegTs},
        {"MPEG-TS, three packets", TransportStream(377), T::MpegTs},
        {"MPEG-TS as ffmpeg writes it (SDT first)", TransportStream(4136, 188, -1, Bytes({0x40, 0x11, 0x10})),
         T::MpegTs},
        {"MPEG-TS one byte short", TransportStream(189).substr(0, 188), T::None},
        {"0x47 without a second sync", TransportStream(400, 188, 1), T::None},
        {"MPEG-TS, third sync lost", TransportStream(188 * 20, 188, 2), T::None},
        {"MPEG-TS, transport error", TransportStream(1000, 188, -1, Bytes({0xC0, 0x00, 0x10})), T::None},
        {"MPEG-TS, reserved adaptation field control", TransportStream(1000, 188, -1, Bytes({0x40, 0x00, 0x00})),
         T::None},
        {"GObject typelib, sync bytes where packets would start",
         Padded(Padded(Padded("GOBJ\nMETADATA\r\n\x1A\x04", 188, '\0') + "\x47", 376, '\0') + "\x47", 600,
                '\0'),
         T::None},
        {"M2TS camcorder stream", TransportStream(6144, 192), T::MpegTs},
        {"M2TS, two packets", TransportStream(197, 192), T::MpegTs},
        {"M2TS, one packet", TransportStream(196, 192), T::None},
        {"M2TS, third sync lost", TransportStream(6144, 192, 2), T::None},
        {"M2TS, transport error", TransportStream(6144, 192, -1, Bytes({0x80, 0x00, 0x10})), T::None},
        {"empty file", "", T::None},
        {"text", "Dear diary, today I renamed my films.\n", T::None},
    };
}

// Each case gets its own file, and the byte count read back must be the file size capped at
// kSignatureBytes; an empty file must read as zero bytes rather than fail.
TEST(Signatures, EachTypeAndItsNearMissesFromATempFile)
{
    vxtest::TempDir dir;
    int i = 0;
    for (const Case& c : Cases()) {
        const std::string name = "sample" + std::to_string(i++) + ".dat";
        dir.File(name, c.bytes);
        // The buffer is sized to the cap, and only its first *n bytes reach the matcher.
        unsigned char head[vx::kSignatureBytes];
        const auto n = vx::ReadFileHead(dir.path(), dir.path(), name, head);
        ASSERT_TRUE(n.has_value()) << c.what;
        EXPECT_EQ(*n, std::min(c.bytes.size(), vx::kSignatureBytes)) << c.what;
        EXPECT_EQ(vx::MatchSignature(std::span(head, *n)), c.type)
            << c.what << " gave " << vx::ContentTypeName(vx::MatchSignature(std::span(head, *n)));
    }
}

// With 188-byte packets, starts at 0, 188 and 376 fall inside 512 bytes but 564 does not: losing
// sync 3 still gives MPEG-TS, losing sync 2 does not, and 188 bytes alone are too few. In the ftyp
// box of declared size 600, a brand at offset 508 to 511 is read while one at 512 is not. An empty
// span gives None.
TEST(Signatures, OnlyTheFirst512BytesCount)
{
    const auto match = [](const std::string& bytes, std::size_t length) {
        return vx::MatchSignature(
            std::span(reinterpret_cast<const unsigned char*>(bytes.data()), length));
    };
    // The fourth packet starts at 564, beyond what is looked at: its sync byte is not asked for.
    const std::string stream = TransportStream(188 * 4, 188, 3);
    EXPECT_EQ(match(stream, stream.size()), T::MpegTs);
    EXPECT_EQ(match(TransportStream(188 * 4, 188, 2), 188 * 4), T::None);
    EXPECT_EQ(match(stream, 188), T::None);
    // A video brand past the first 512 bytes of a long ftyp box is not seen.
    std::string box = Be32(600) + "ftyp" + "abcd" + Bytes({0, 0, 0, 0});
    box = Padded(box, 512, 'x') + "isom";
    EXPECT_EQ(match(box, box.size()), T::None);
    box.replace(508, 4, "isom");
    EXPECT_EQ(match(box, box.size()), T::Mp4);
    EXPECT_EQ(vx::MatchSignature({}), T::None);
}

// Case is ignored, but the whole extension with its dot must match: "mp3", ".mp33" and ".aif "
// with a trailing space are refused, and ".mkv" and ".ogv" are not audio although ".mka" and
// ".ogg" are.
TEST(Signatures, AudioExtensionsInAnyCase)
{
    for (const char* audio : {".mp3", ".m4a", ".m4b", ".aac", ".wma", ".mka", ".ogg", ".oga", ".opus",
                              ".flac", ".wav", ".aif", ".aiff", ".ra", ".ac3", ".mp2", ".MP3", ".M4A",
                              ".WMA", ".Flac", ".mKa"})
        EXPECT_TRUE(vx::IsAudioExtension(audio)) << audio;
    for (const char* other : {"", ".", "mp3", ".mp4", ".m4v", ".mkv", ".wmv", ".ram", ".rm", ".mp3.dat",
                              ".mp", ".mp33", ".aif ", ".ogv", ".mpg"})
        EXPECT_FALSE(vx::IsAudioExtension(other)) << other;
}

TEST(Signatures, NamesAsTheReportShowsThem)
{
    const std::pair<ContentType, const char*> names[] = {
        {T::Jpeg, "JPEG"}, {T::Bmp, "BMP"}, {T::Gif, "GIF"}, {T::Png, "PNG"},
        {T::Tiff, "TIFF"}, {T::WebP, "WebP"}, {T::Heif, "HEIF"}, {T::Avif, "AVIF"},
        {T::Mpeg, "MPEG"}, {T::Flv, "FLV"}, {T::Wmv, "WMV"}, {T::Mov, "MOV"},
        {T::Mp4, "MP4"}, {T::Avi, "AVI"}, {T::RealMedia, "RealMedia"},
        {T::Matroska, "Matroska"}, {T::MpegTs, "MPEG-TS"}, {T::None, ""},
    };
    // None maps to the empty string, so a file with no detected content shows no type in the
    // report.
    for (const auto& [type, name] : names)
        EXPECT_EQ(vx::ContentTypeName(type), name);
}

// Boxes by caption: every caption listed is checked, all others not.
std::vector<vx::FilterBox> Checked(std::span<const std::string_view> captions,
                                   std::initializer_list<std::string_view> on)
{
    std::vector<vx::FilterBox> boxes;
    for (auto c : captions)
        boxes.push_back({std::find(on.begin(), on.end(), c) != on.end(), std::string(c)});
    return boxes;
}

// Under tmImage only image types count and under tmVideo only video types; under tmAdultSites even
// a JPEG with every box checked does not. A type counts when one of the boxes standing for it is
// checked, or when no box names it at all, as with WebP, HEIF, AVIF, Matroska and MPEG-TS.
TEST(ContentCounts, TheTargetsTypesWhoseBoxIsCheckedOrThatHaveNoBox)
{
    struct Rule {
        int mode;
        std::initializer_list<std::string_view> checked;
        ContentType type;
        bool counts;
    };
    // A one-entry list holding "all" fits the same field as the explicit caption lists.
    const auto all = {std::string_view("all")};
    const Rule rules[] = {
        {vx::tmImage, all, T::Jpeg, true},
        {vx::tmImage, {".JPEG"}, T::Jpeg, true},     // any one of its boxes will do
        {vx::tmImage, {".png", ".bmp"}, T::Jpeg, false},
        {vx::tmImage, {}, T::Bmp, false},
        {vx::tmImage, {".BMP"}, T::Bmp, true},
        {vx::tmImage, {".GIF"}, T::Gif, true},
        {vx::tmImage, {".PNG"}, T::Png, true},
        {vx::tmImage, {".tiff"}, T::Tiff, true},
        {vx::tmImage, {".pic", ".pict", ".pct", ".PIC"}, T::Tiff, false},
        {vx::tmImage, {}, T::WebP, true},            // no box names it
        {vx::tmImage, {}, T::Heif, true},
        {vx::tmImage, {}, T::Avif, true},
        {vx::tmImage, all, T::Mp4, false},           // a film is not an image detection
        {vx::tmImage, all, T::Matroska, false},
        {vx::tmImage, all, T::None, false},
        {vx::tmVideo, all, T::Mp4, true},
        {vx::tmVideo, {".MP4"}, T::Mp4, true},
        {vx::tmVideo, {".mov"}, T::Mp4, false},
        {vx::tmVideo, {".qt"}, T::Mov, true},
        {vx::tmVideo, {".wmp", ".wvx"}, T::Wmv, false},   // only ".wmv" stands for WMV
        {vx::tmVideo, {".wmv"}, T::Wmv, true},
        {vx::tmVideo, {".MPEG"}, T::Mpeg, true},
        {vx::tmVideo, {".FLV"}, T::Flv, true},
        {vx::tmVideo, {".AVI"}, T::Avi, true},
        {vx::tmVideo, {".ram"}, T::RealMedia, true},
        {vx::tmVideo, {".mpg"}, T::RealMedia, false},
        {vx::tmVideo, {}, T::Matroska, true},
        {vx::tmVideo, {}, T::MpegTs, true},
        {vx::tmVideo, all, T::Jpeg, false},
        {vx::tmVideo, {}, T::WebP, false},
        {vx::tmAdultSites, all, T::Jpeg, false},
    };
    for (const Rule& r : rules) {
        // A single "all" entry stands for every box, otherwise only the listed captions are
        // checked. The filter is rebuilt before each rule because the answer depends on the filter
        // built last.
        const bool everything = r.checked.size() == 1 && *r.checked.begin() == "all";
        if (r.mode == vx::tmVideo) {
            auto boxes = Checked(vx::kVideoFilterCaptions, r.checked);
            for (auto& b : boxes)
                b.checked = b.checked || everything;
            vx::BuildVideoFilter(boxes);
        } else {
            auto boxes = Checked(vx::kImageFilterCaptions, r.checked);
            for (auto& b : boxes)
                b.checked = b.checked || everything;
            vx::BuildImageFilter(boxes);
        }
        EXPECT_EQ(vx::ContentCounts(r.type, r.mode), r.counts)
            << r.mode << " " << vx::ContentTypeName(r.type);
    }
}

} // namespace
