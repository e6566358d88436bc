#pragma once
#include <cstddef>
#include <span>
#include <string_view>

namespace vx {

// What a file is by its first bytes, whatever it is named.
enum class ContentType {
    None,
    // pictures
    Jpeg, Bmp, Gif, Png, Tiff, WebP, Heif, Avif,
    // films
    Mpeg, Flv, Wmv, Mov, Mp4, Avi, RealMedia, Matroska, MpegTs,
};

// Enough for every signature: three packets of an MPEG transport stream (sync bytes at 0,
// 188 and 376, or at 4, 196 and 388 with time codes) and the brands of an ISO media file;
// still one read of one page.
inline constexpr std::size_t kSignatureBytes = 512;

// The type whose signature `head` (a file's first bytes, at most kSignatureBytes are looked
// at) begins with, or None. A head shorter than a signature never matches it.
ContentType MatchSignature(std::span<const unsigned char> head);

// True for the extension (dot included, any case) of a well-known audio format: the first
// bytes of such a file (MPEG-4, ASF, Matroska) cannot tell music from a film, so its name
// is believed and its content not judged.
bool IsAudioExtension(std::string_view extension);

// The type's name as the report line shows it ("JPEG", "MPEG-TS", ...); empty for None.
std::string_view ContentTypeName(ContentType type);

// True for the kinds of content that are still pictures (the rest are films and sound).
bool IsPicture(ContentType type);

// The filter boxes that stand for the type on its target's panel (captions, which are the
// extensions); empty for a type no box names.
std::span<const std::string_view> FilterCaptionsOf(ContentType type);

// True when a file of this content is a detection of the target `mode` (tmVideo or
// tmImage) under the active extension filter: the type belongs to the target, and either
// one of its boxes is checked (its caption is in the filter) or no box names it.
bool ContentCounts(ContentType type, int mode);

} // namespace vx
