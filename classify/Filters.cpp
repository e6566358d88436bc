#include "classify/Filters.h"
#include "scan/ScanState.h"
#include <algorithm>

namespace vx {

std::string_view ExtensionOf(std::string_view name)
{
    // '.' is never a trail byte of a Shift-JIS or UTF-8 character, so a plain search is safe.
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

namespace {

// Box k fills slot k-1; an unchecked box, a box the caller did not pass and every spare
// slot get the placeholder, so nothing of an earlier build survives.
void BuildFilter(std::span<const FilterBox> boxes, std::size_t boxCount)
{
    const std::size_t given = std::min(boxes.size(), boxCount);
    for (std::size_t slot = 0; slot < static_cast<std::size_t>(kFilterSlots); ++slot) {
        if (slot < given && boxes[slot].checked)
            ScanState.extFilter[slot] = boxes[slot].caption;
        else
            ScanState.extFilter[slot] = kFilterPlaceholder;
    }
}

} // namespace

void BuildVideoFilter(std::span<const FilterBox> boxes)
{
    BuildFilter(boxes, kVideoFilterCaptions.size());
}

void BuildImageFilter(std::span<const FilterBox> boxes)
{
    BuildFilter(boxes, kImageFilterCaptions.size());
}

bool MatchesExtFilter(std::string_view extension)
{
    for (const auto& slot : ScanState.extFilter)
        if (slot == extension)
            return true;
    return false;
}

bool IsLookExtension(int mode, std::string_view extension)
{
    static constexpr std::string_view kPictures[] = {".webp", ".heic", ".heif", ".avif"};
    static constexpr std::string_view kFilms[] = {".mkv", ".webm", ".ts", ".m2ts",
                                                  ".mts", ".asf", ".ogv", ".3gp"};
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const auto same = [&](std::string_view known) {
        return std::equal(extension.begin(), extension.end(), known.begin(), known.end(),
                          [&](char a, char b) { return lower(a) == b; });
    };
    if (mode == tmImage)
        return std::any_of(std::begin(kPictures), std::end(kPictures), same);
    if (mode == tmVideo)
        return std::any_of(std::begin(kFilms), std::end(kFilms), same);
    return false;
}

bool IsCookieCandidate(std::string_view extension)
{
    return extension == ".txt";
}

} // namespace vx
