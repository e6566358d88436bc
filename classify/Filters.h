#pragma once
#include <array>
#include <span>
#include <string>
#include <string_view>

namespace vx {

// One filter check box as the window shows it: its caption is the extension it stands for.
struct FilterBox {
    bool checked = true;
    std::string caption;
};

inline constexpr std::string_view kFilterPlaceholder = ".vexilo";

// The captions of the filter check boxes in slot order: box k (from 1) is element k-1.
inline constexpr std::array<std::string_view, 17> kVideoFilterCaptions = {
    ".mpg", ".mpeg", ".MPG", ".MPEG", ".flv", ".FLV", ".wmv", ".wmp", ".wvx",
    ".mp4", ".MP4", ".mov", ".avi", ".AVI", ".ram", ".rm", ".qt"};
inline constexpr std::array<std::string_view, 16> kImageFilterCaptions = {
    ".jpg", ".jpeg", ".JPG", ".JPEG", ".bmp", ".BMP", ".gif", ".GIF",
    ".png", ".PNG", ".tif", ".tiff", ".pic", ".pict", ".pct", ".PIC"};

// From the last '.' to the end, dot included; empty when the name has no '.'.
std::string_view ExtensionOf(std::string_view name);
// Fill every slot of ScanState.extFilter: box k (from 1) fills slot k-1, the rest ".vexilo".
void BuildVideoFilter(std::span<const FilterBox> boxes);   // the 17 video boxes
void BuildImageFilter(std::span<const FilterBox> boxes);   // the 16 image boxes
// Exact byte equality with one of the 20 slots.
bool MatchesExtFilter(std::string_view extension);
// Pictures and films that have no filter box but that a scan judging by look offers to the
// judge all the same, in any case: ".webp", ".heic", ".heif", ".avif" for the image target
// (1); ".mkv", ".webm", ".ts", ".m2ts", ".mts", ".asf", ".ogv", ".3gp" for the video target (0).
bool IsLookExtension(int mode, std::string_view extension);
// The candidate test of the web-access targets: exactly ".txt".
bool IsCookieCandidate(std::string_view extension);

} // namespace vx
