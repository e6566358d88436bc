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

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

std::string Le32(std::uint32_t v)
{
    return Bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}

// `head` followed by filler up to `length` bytes.
std::string Padded(std::string head, std::size_t length, char filler = '\x11')
{
    if (head.size() < length)
        head.append(length - head.size(), filler);
    return head;
}

std::string Bitmap(std::uint32_t dibSize)
{
    return Padded("BM" + std::string(12, '\0') + Le32(dibSize), 64);
}

std::string Ftyp(const std::string& brand) { return Padded(Bytes({0, 0, 0, 0x18}) + "ftyp" + brand, 32); }

std::string TransportStream(std::size_t length, int secondSync = 0x47)
{
    std::string s = Padded("\x47", 188);
    s += static_cast<char>(secondSync);
    return Padded(s, length);
}

const std::string kAsf = Bytes({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00,
                                0xAA, 0x00, 0x62, 0xCE, 0x6C});

struct Case {
    const char* what;
    std::string bytes;
    ContentType type;
};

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
        {"AVIF avif", Ftyp("avif"), T::Avif},
        {"AVIF avis", Ftyp("avis"), T::Avif},
        {"MOV ftyp qt", Ftyp("qt  "), T::Mov},
        {"MP4 isom", Ftyp("isom"), T::Mp4},
        {"MP4 mp42", Ftyp("mp42"), T::Mp4},
        {"MP4 3gp4", Ftyp("3gp4"), T::Mp4},
        {"MP4 brand HEIC (case differs)", Ftyp("HEIC"), T::Mp4},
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
        {"MPEG-TS one byte short", TransportStream(189).substr(0, 188), T::None},
        {"0x47 without a second sync", TransportStream(400, 0x00), T::None},
        {"empty file", "", T::None},
        {"text", "Dear diary, today I renamed my films.\n", T::None},
    };
}

TEST(Signatures, EachTypeAndItsNearMissesFromATempFile)
{
    vxtest::TempDir dir;
    int i = 0;
    for (const Case& c : Cases()) {
        const std::string name = "sample" + std::to_string(i++) + ".dat";
        dir.File(name, c.bytes);
        unsigned char head[vx::kSignatureBytes];
        const auto n = vx::ReadFileHead(dir.path(), dir.path(), name, head);
        ASSERT_TRUE(n.has_value()) << c.what;
        EXPECT_EQ(*n, std::min(c.bytes.size(), vx::kSignatureBytes)) << c.what;
        EXPECT_EQ(vx::MatchSignature(std::span(head, *n)), c.type)
            << c.what << " gave " << vx::ContentTypeName(vx::MatchSignature(std::span(head, *n)));
    }
}

TEST(Signatures, OnlyTheFirst189BytesCount)
{
    // A sync byte at 188 is seen; the matcher ignores whatever a caller passes beyond.
    std::string bytes = TransportStream(400);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    EXPECT_EQ(vx::MatchSignature(std::span(p, bytes.size())), T::MpegTs);
    EXPECT_EQ(vx::MatchSignature(std::span(p, 188)), T::None);
    EXPECT_EQ(vx::MatchSignature({}), T::None);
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

TEST(ContentCounts, TheTargetsTypesWhoseBoxIsCheckedOrThatHaveNoBox)
{
    struct Rule {
        int mode;
        std::initializer_list<std::string_view> checked;
        ContentType type;
        bool counts;
    };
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
