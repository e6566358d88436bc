/*
 * Exercises the extension filter: ExtensionOf cuts an extension from a name, BuildVideoFilter or
 * BuildImageFilter writes box captions into the twenty shared ScanState.extFilter slots, and
 * MatchesExtFilter decides detection against whatever those slots hold. Because the slots are
 * global state, each case builds a filter right before it matches, and every build must overwrite
 * all twenty slots so nothing of an earlier build survives. IsCookieCandidate is checked on the
 * same extension cut.
 */
#include "classify/Filters.h"
#include "scan/ScanState.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using vx::FilterBox;
using vx::ScanState;

// The extension runs from the last '.' to the end with its case kept; a name without a dot gives
// an empty extension, and a name ending in '.' gives "." alone.
TEST(ExtensionOf, FromTheLastDotToTheEnd)
{
    const struct {
        std::string_view name, extension;
    } cases[] = {
        {"clip.MPG", ".MPG"},
        {"a.b.jpeg", ".jpeg"},
        {".mpg", ".mpg"},
        {"name.", "."},
        {"README", ""},
        {"", ""},
        {"clip.mpg.part", ".part"},
        {"owner@www.google[1].txt", ".txt"},
        // Shift-JIS アダルト.jpg: no trail byte is ever a dot.
        {"\x83\x41\x83\x5f\x83\x8b\x83\x67.jpg", ".jpg"},
    };
    // The Shift-JIS case passes only because none of its trail bytes is 0x2E, so a byte-wise
    // search for the last dot stays on the real extension.
    for (const auto& c : cases)
        EXPECT_EQ(vx::ExtensionOf(c.name), c.extension) << c.name;
}

enum class Kind { Video, Image };

// `checked` holds one '1' or '0' per box, or "all" / "none".
std::vector<FilterBox> Boxes(Kind kind, std::string_view checked)
{
    std::vector<FilterBox> boxes;
    const auto add = [&](std::string_view caption, std::size_t k) {
        // "all" turns every box on and "none" turns every box off; otherwise a box is on only
        // where the string has a '1' at its index. A string shorter than the caption list leaves
        // the remaining boxes unchecked, so "00000001" turns on box 7 alone.
        bool on = checked == "all" || (checked != "none" && k < checked.size() && checked[k] == '1');
        boxes.push_back({on, std::string(caption)});
    };
    if (kind == Kind::Video)
        for (std::size_t k = 0; k < vx::kVideoFilterCaptions.size(); ++k)
            add(vx::kVideoFilterCaptions[k], k);
    else
        for (std::size_t k = 0; k < vx::kImageFilterCaptions.size(); ++k)
            add(vx::kImageFilterCaptions[k], k);
    return boxes;
}

// The built filter stays in ScanState until the next build, so this must run before each match it
// is meant to govern.
void Build(Kind kind, std::string_view checked)
{
    const auto boxes = Boxes(kind, checked);
    if (kind == Kind::Video)
        vx::BuildVideoFilter(boxes);
    else
        vx::BuildImageFilter(boxes);
}

// Matching is case-sensitive against the stored captions: ".MPG" matches while ".Mpg" does not,
// and ".VEXILO" misses where ".vexilo" hits. ".vexilo" fills every unused slot, so it matches even
// with no box checked, while an empty extension from "README" and the bare "." from "name." never
// match.
TEST(ExtFilter, DetectionByBoxesAndExtension)
{
    // allButImg3 unchecks image box 2 only; PHOTO.JPG then stops matching while photo.jpg still
    // does, so that box is the only one carrying the upper-case spelling.
    const std::string onlyMov8 = "00000001";
    const std::string allButImg3 = "1101111111111111";
    const struct {
        Kind kind;
        std::string_view checked;
        std::string_view name;
        bool detected;
    } cases[] = {
        {Kind::Video, "all", "clip.mpg", true},
        {Kind::Video, "all", "clip.MPG", true},
        {Kind::Video, "all", "movie.Mpg", false},
        {Kind::Video, "all", "clip.qt", true},
        {Kind::Video, "all", "clip.rm", true},
        {Kind::Video, "all", "clip.mpg.part", false},
        {Kind::Video, "all", "README", false},
        {Kind::Video, "all", "photo.jpg", false},
        {Kind::Video, "all", "odd.vexilo", true},
        {Kind::Video, "all", "odd.VEXILO", false},
        {Kind::Video, "none", "clip.mpg", false},
        {Kind::Video, "none", "odd.vexilo", true},
        {Kind::Video, "none", "README", false},
        {Kind::Video, onlyMov8, "list.wmp", true},
        {Kind::Video, onlyMov8, "clip.mpg", false},
        {Kind::Image, "all", "PHOTO.JPG", true},
        {Kind::Image, allButImg3, "PHOTO.JPG", false},
        {Kind::Image, allButImg3, "photo.jpg", true},
        {Kind::Image, "all", "scan.PIC", true},
        {Kind::Image, "all", "scan.Pic", false},
        {Kind::Image, "all", "clip.qt", false},
        {Kind::Image, "none", "odd.vexilo", true},
        {Kind::Image, "all", "name.", false},
    };
    for (const auto& c : cases) {
        Build(c.kind, c.checked);
        EXPECT_EQ(vx::MatchesExtFilter(vx::ExtensionOf(c.name)), c.detected)
            << (c.kind == Kind::Video ? "video " : "image ") << c.checked << " " << c.name;
    }
}

// Pre-filling every slot with "stale" proves each build writes all twenty. The video list has 17
// captions and the image list 16, so an image build must also overwrite slot 16.
TEST(ExtFilter, EveryBuildWritesAllTwentySlots)
{
    for (auto& slot : ScanState.extFilter)
        slot = "stale";

    Build(Kind::Video, "all");
    for (std::size_t k = 0; k < 17; ++k)
        EXPECT_EQ(ScanState.extFilter[k], vx::kVideoFilterCaptions[k]) << k;
    for (std::size_t k = 17; k < 20; ++k)
        EXPECT_EQ(ScanState.extFilter[k], ".vexilo") << k;

    // Nothing of the video filter survives an image build: slot 16 held ".qt".
    Build(Kind::Image, "all");
    for (std::size_t k = 0; k < 16; ++k)
        EXPECT_EQ(ScanState.extFilter[k], vx::kImageFilterCaptions[k]) << k;
    for (std::size_t k = 16; k < 20; ++k)
        EXPECT_EQ(ScanState.extFilter[k], ".vexilo") << k;

    // With only box 7 on, every other slot becomes the filler, so slot k always belongs to box k
    // and unchecked boxes do not keep their captions.
    Build(Kind::Video, "00000001");
    for (std::size_t k = 0; k < 20; ++k)
        EXPECT_EQ(ScanState.extFilter[k], k == 7 ? ".wmp" : ".vexilo") << k;
}

// Slots are filled by position from whatever list is passed: two boxes leave slots 2..19 as
// filler, and 25 boxes stop at slot 16, the last video slot.
TEST(ExtFilter, TakesTheCaptionShownAndTreatsMissingBoxesAsUnchecked)
{
    // A box's caption is its extension, whatever it reads at the moment of the build.
    std::vector<FilterBox> boxes = {{true, ".mkv"}, {false, ".mpeg"}};
    vx::BuildVideoFilter(boxes);
    EXPECT_EQ(ScanState.extFilter[0], ".mkv");
    for (std::size_t k = 1; k < 20; ++k)
        EXPECT_EQ(ScanState.extFilter[k], ".vexilo") << k;

    // Boxes beyond the designed 17 never reach the spare slots.
    std::vector<FilterBox> many(25, FilterBox{true, ".x"});
    vx::BuildVideoFilter(many);
    EXPECT_EQ(ScanState.extFilter[16], ".x");
    for (std::size_t k = 17; k < 20; ++k)
        EXPECT_EQ(ScanState.extFilter[k], ".vexilo") << k;
}

// Only an exact lower-case ".txt" qualifies; a name that is just ".txt" counts too, because its
// whole text is its extension.
TEST(CookieCandidate, OnlyExactlyDotTxt)
{
    const struct {
        std::string_view name;
        bool candidate;
    } cases[] = {
        {"owner@google[1].txt", true}, {"cookie.TXT", false}, {"cookie.Txt", false},
        {"index.dat", false},          {"txt", false},        {"cookie.txt.bak", false},
        {".txt", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vx::IsCookieCandidate(vx::ExtensionOf(c.name)), c.candidate) << c.name;
}

} // namespace
