#include "classify/Signatures.h"
#include "classify/Filters.h"
#include "scan/ScanState.h"
#include <array>
#include <cstdint>
#include <initializer_list>

namespace vx {

namespace {

using Bytes = std::span<const unsigned char>;

bool At(Bytes head, std::size_t offset, std::initializer_list<unsigned char> sig)
{
    if (head.size() < offset + sig.size())
        return false;
    std::size_t i = offset;
    for (unsigned char b : sig)
        if (head[i++] != b)
            return false;
    return true;
}

bool At(Bytes head, std::size_t offset, std::string_view sig)
{
    if (head.size() < offset + sig.size())
        return false;
    for (std::size_t i = 0; i < sig.size(); ++i)
        if (head[offset + i] != static_cast<unsigned char>(sig[i]))
            return false;
    return true;
}

bool IsBitmap(Bytes head)
{
    if (!At(head, 0, "BM") || head.size() < 18)
        return false;
    const std::uint32_t dib = head[14] | (head[15] << 8) | (head[16] << 16) |
                              (std::uint32_t{head[17]} << 24);
    return dib == 12 || dib == 40 || dib == 52 || dib == 56 || dib == 108 || dib == 124;
}

// ISO base media files name their family in the brand after "ftyp".
ContentType FromBrand(Bytes head)
{
    if (head.size() < 12)
        return ContentType::None;
    const std::string_view brand(reinterpret_cast<const char*>(head.data()) + 8, 4);
    for (std::string_view heif : {"heic", "heix", "hevc", "heim", "heis", "mif1", "msf1"})
        if (brand == heif)
            return ContentType::Heif;
    if (brand == "avif" || brand == "avis")
        return ContentType::Avif;
    if (brand == "qt  ")
        return ContentType::Mov;
    return ContentType::Mp4;
}

constexpr std::array<std::string_view, 4> kJpegBoxes = {".jpg", ".jpeg", ".JPG", ".JPEG"};
constexpr std::array<std::string_view, 2> kBmpBoxes = {".bmp", ".BMP"};
constexpr std::array<std::string_view, 2> kGifBoxes = {".gif", ".GIF"};
constexpr std::array<std::string_view, 2> kPngBoxes = {".png", ".PNG"};
constexpr std::array<std::string_view, 2> kTiffBoxes = {".tif", ".tiff"};
constexpr std::array<std::string_view, 4> kMpegBoxes = {".mpg", ".mpeg", ".MPG", ".MPEG"};
constexpr std::array<std::string_view, 2> kFlvBoxes = {".flv", ".FLV"};
constexpr std::array<std::string_view, 1> kWmvBoxes = {".wmv"};
constexpr std::array<std::string_view, 2> kMovBoxes = {".mov", ".qt"};
constexpr std::array<std::string_view, 2> kMp4Boxes = {".mp4", ".MP4"};
constexpr std::array<std::string_view, 2> kAviBoxes = {".avi", ".AVI"};
constexpr std::array<std::string_view, 2> kRealBoxes = {".rm", ".ram"};

bool IsPicture(ContentType type)
{
    switch (type) {
    case ContentType::Jpeg:
    case ContentType::Bmp:
    case ContentType::Gif:
    case ContentType::Png:
    case ContentType::Tiff:
    case ContentType::WebP:
    case ContentType::Heif:
    case ContentType::Avif:
        return true;
    default:
        return false;
    }
}

} // namespace

ContentType MatchSignature(Bytes head)
{
    if (head.size() > kSignatureBytes)
        head = head.first(kSignatureBytes);

    // Longer, more particular signatures first; the two-byte transport stream test last.
    if (At(head, 0, {0xFF, 0xD8, 0xFF}))
        return ContentType::Jpeg;
    if (IsBitmap(head))
        return ContentType::Bmp;
    if (At(head, 0, "GIF87a") || At(head, 0, "GIF89a"))
        return ContentType::Gif;
    if (At(head, 0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}))
        return ContentType::Png;
    if (At(head, 0, {0x49, 0x49, 0x2A, 0x00}) || At(head, 0, {0x4D, 0x4D, 0x00, 0x2A}))
        return ContentType::Tiff;
    if (At(head, 0, "RIFF") && At(head, 8, "WEBP"))
        return ContentType::WebP;
    if (At(head, 0, "RIFF") && At(head, 8, "AVI "))
        return ContentType::Avi;
    if (At(head, 4, "ftyp"))
        return FromBrand(head);
    for (std::string_view atom : {"moov", "mdat", "wide", "free"})
        if (At(head, 4, atom))
            return ContentType::Mov;
    if (At(head, 0, {0x00, 0x00, 0x01, 0xBA}) || At(head, 0, {0x00, 0x00, 0x01, 0xB3}))
        return ContentType::Mpeg;
    if (At(head, 0, {'F', 'L', 'V', 0x01}))
        return ContentType::Flv;
    if (At(head, 0, {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA,
                     0x00, 0x62, 0xCE, 0x6C}))
        return ContentType::Wmv;
    if (At(head, 0, ".RMF"))
        return ContentType::RealMedia;
    if (At(head, 0, {0x1A, 0x45, 0xDF, 0xA3}))
        return ContentType::Matroska;
    if (At(head, 0, {0x47}) && At(head, 188, {0x47}))
        return ContentType::MpegTs;
    return ContentType::None;
}

std::string_view ContentTypeName(ContentType type)
{
    switch (type) {
    case ContentType::None: return {};
    case ContentType::Jpeg: return "JPEG";
    case ContentType::Bmp: return "BMP";
    case ContentType::Gif: return "GIF";
    case ContentType::Png: return "PNG";
    case ContentType::Tiff: return "TIFF";
    case ContentType::WebP: return "WebP";
    case ContentType::Heif: return "HEIF";
    case ContentType::Avif: return "AVIF";
    case ContentType::Mpeg: return "MPEG";
    case ContentType::Flv: return "FLV";
    case ContentType::Wmv: return "WMV";
    case ContentType::Mov: return "MOV";
    case ContentType::Mp4: return "MP4";
    case ContentType::Avi: return "AVI";
    case ContentType::RealMedia: return "RealMedia";
    case ContentType::Matroska: return "Matroska";
    case ContentType::MpegTs: return "MPEG-TS";
    }
    return {};
}

std::span<const std::string_view> FilterCaptionsOf(ContentType type)
{
    switch (type) {
    case ContentType::Jpeg: return kJpegBoxes;
    case ContentType::Bmp: return kBmpBoxes;
    case ContentType::Gif: return kGifBoxes;
    case ContentType::Png: return kPngBoxes;
    case ContentType::Tiff: return kTiffBoxes;
    case ContentType::Mpeg: return kMpegBoxes;
    case ContentType::Flv: return kFlvBoxes;
    case ContentType::Wmv: return kWmvBoxes;
    case ContentType::Mov: return kMovBoxes;
    case ContentType::Mp4: return kMp4Boxes;
    case ContentType::Avi: return kAviBoxes;
    case ContentType::RealMedia: return kRealBoxes;
    default: return {};
    }
}

bool ContentCounts(ContentType type, int mode)
{
    if (type == ContentType::None)
        return false;
    if (mode != (IsPicture(type) ? tmImage : tmVideo))
        return false;
    const auto captions = FilterCaptionsOf(type);
    if (captions.empty())
        return true;
    // A checked box put its caption into the filter when the scan started.
    for (std::string_view caption : captions)
        if (MatchesExtFilter(caption))
            return true;
    return false;
}

} // namespace vx
