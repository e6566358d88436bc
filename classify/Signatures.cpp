#include "classify/Signatures.h"
#include "classify/Filters.h"
#include "scan/ScanState.h"
#include <algorithm>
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

// ISO base media files name what they hold by brands: the major brand after "ftyp", then
// the compatible brands that follow to the end of the box.
enum class Brand { Unknown, Audio, Still, Heif, HeifGeneric, Avif, QuickTime, Film };

bool OneOf(std::string_view brand, std::initializer_list<std::string_view> brands)
{
    for (std::string_view b : brands)
        if (brand == b)
            return true;
    return false;
}

Brand KindOf(std::string_view brand)
{
    // Music and audio books share their container, and its other brands, with films.
    if (OneOf(brand, {"M4A ", "M4B ", "M4P ", "F4A ", "F4B "}))
        return Brand::Audio;
    // Raw photos and JPEG 2000 / XL pictures: neither films nor a picture type of ours.
    if (OneOf(brand, {"crx ", "jp2 ", "jpx ", "jpxb", "jpm ", "jph ", "jxl "}))
        return Brand::Still;
    if (OneOf(brand, {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "avci",
                      "avcs"}))
        return Brand::Heif;
    // Any image format of the HEIF family names these; AVIF as well as HEIC.
    if (OneOf(brand, {"mif1", "msf1", "mif2", "miaf"}))
        return Brand::HeifGeneric;
    if (OneOf(brand, {"avif", "avis"}))
        return Brand::Avif;
    if (brand == "qt  ")
        return Brand::QuickTime;
    if (OneOf(brand, {"isom", "iso2", "iso3", "iso4", "iso5", "iso6", "iso7", "iso8", "iso9",
                      "mp41", "mp42", "avc1", "av01", "3gp4", "3gp5", "3gp6", "3gp7", "3gs7",
                      "3ge6", "3ge7", "3gg6", "3g2a", "3g2b", "3g2c", "M4V ", "M4VH", "M4VP",
                      "f4v ", "F4V ", "mmp4", "dash", "msdh", "MSNV", "KDDI", "sdv ", "mqt ",
                      // what camcorders and cameras write as their own major brand
                      "XAVC", "CAEP", "caqv", "pana", "ssc1", "ssc2",
                      // Smooth Streaming (ffmpeg's ismv) and the PIFF fragments it holds
                      "isml", "piff"}))
        return Brand::Film;
    return Brand::Unknown;
}

ContentType FromBrands(Bytes head)
{
    if (head.size() < 12)
        return ContentType::None;
    const auto brandAt = [&](std::size_t offset) {
        return std::string_view(reinterpret_cast<const char*>(head.data()) + offset, 4);
    };
    const std::uint32_t boxSize = (std::uint32_t{head[0]} << 24) | (head[1] << 16) |
                                  (head[2] << 8) | head[3];
    // A size of 0 runs to the end of the file; the brands past the bytes read are not seen.
    const std::size_t end = boxSize == 0 ? head.size() : std::min<std::size_t>(boxSize, head.size());
    bool heif = false, avif = false, film = false, quickTime = false, notFilm = false;
    for (std::size_t at = 16; at + 4 <= end; at += 4) {
        switch (KindOf(brandAt(at))) {
        case Brand::Audio:
        case Brand::Still: notFilm = true; break;
        case Brand::Heif:
        case Brand::HeifGeneric: heif = true; break;
        case Brand::Avif: avif = true; break;
        case Brand::QuickTime: quickTime = true; break;
        case Brand::Film: film = true; break;
        case Brand::Unknown: break;
        }
    }

    switch (KindOf(brandAt(8))) {
    case Brand::Audio:
    case Brand::Still: return ContentType::None;
    case Brand::Heif: return ContentType::Heif;
    case Brand::HeifGeneric: return avif ? ContentType::Avif : ContentType::Heif;
    case Brand::Avif: return ContentType::Avif;
    case Brand::QuickTime: return ContentType::Mov;
    case Brand::Film: return ContentType::Mp4;
    case Brand::Unknown: break;
    }
    // An unknown major brand: the compatible ones tell, pictures before films.
    if (avif)
        return ContentType::Avif;
    if (heif)
        return ContentType::Heif;
    if (notFilm)
        return ContentType::None;
    if (quickTime)
        return ContentType::Mov;
    if (film)
        return ContentType::Mp4;
    return ContentType::None;
}

// MPEG transport stream packets of 188 bytes from `first` on, `stride` apart: 188 for a
// broadcast stream, 192 for camcorder and Blu-ray streams (M2TS), whose packets each follow
// a 4-byte time code. Every packet start within the bytes read must hold the sync byte, and
// the first packet's header must be a possible one: no transport error, and an adaptation
// field, a payload or both (the reserved value 00 never occurs in a stream).
bool IsTransportStream(Bytes head, std::size_t first, std::size_t stride)
{
    if (head.size() < first + 4 || (head[first + 1] & 0x80) != 0 || (head[first + 3] & 0x30) == 0)
        return false;
    std::size_t packets = 0;
    for (std::size_t at = first; at < head.size(); at += stride, ++packets)
        if (head[at] != 0x47)
            return false;
    return packets >= 2;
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


} // namespace

ContentType MatchSignature(Bytes head)
{
    if (head.size() > kSignatureBytes)
        head = head.first(kSignatureBytes);

    // Longer, more particular signatures first; the transport stream tests last.
    if (At(head, 0, {0xFF, 0xD8, 0xFF}))
        return ContentType::Jpeg;
    if (IsBitmap(head))
        return ContentType::Bmp;
    if (At(head, 0, "GIF87a") || At(head, 0, "GIF89a"))
        return ContentType::Gif;
    if (At(head, 0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}))
        return ContentType::Png;
    // Classic TIFF, then BigTIFF.
    if (At(head, 0, {0x49, 0x49, 0x2A, 0x00}) || At(head, 0, {0x4D, 0x4D, 0x00, 0x2A}) ||
        At(head, 0, {0x49, 0x49, 0x2B, 0x00}) || At(head, 0, {0x4D, 0x4D, 0x00, 0x2B}))
        return ContentType::Tiff;
    if (At(head, 0, "RIFF") && At(head, 8, "WEBP"))
        return ContentType::WebP;
    if (At(head, 0, "RIFF") && At(head, 8, "AVI "))
        return ContentType::Avi;
    if (At(head, 4, "ftyp"))
        return FromBrands(head);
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
    if (IsTransportStream(head, 0, 188) || IsTransportStream(head, 4, 192))
        return ContentType::MpegTs;
    return ContentType::None;
}

bool IsAudioExtension(std::string_view extension)
{
    static constexpr std::string_view kAudio[] = {
        ".mp3", ".m4a", ".m4b", ".aac", ".wma", ".mka", ".ogg", ".oga",
        ".opus", ".flac", ".wav", ".aif", ".aiff", ".ra", ".ac3", ".mp2",
    };
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (std::string_view audio : kAudio)
        if (std::equal(extension.begin(), extension.end(), audio.begin(), audio.end(),
                       [&](char a, char b) { return lower(a) == b; }))
            return true;
    return false;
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

} // namespace vx
