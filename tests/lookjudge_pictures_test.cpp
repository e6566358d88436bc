// Pictures for a person to see, made by vexilo-judge from a descriptor: every picture format
// the judge decodes and films, turned upright, shrunk to the size asked for, carried back
// whole; a file that is no picture says why.
#include "look/LookJudgeClient.h"
#include "look/PictureMaker.h"
#include "look/judge/FilmFrames.h"
#include "look/judge/JudgeSide.h"
#include "look/judge/ViewPictures.h"
#include "tests/support/TempDir.h"
#include "tests/support/look/FilmWriter.h"
#include "tests/support/look/JudgeTesting.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <unistd.h>

using vx::LookPicture;
using vx::NotJudged;
using vx::RgbImage;

namespace {

const std::string kData = VX_LOOK_TEST_DATA;

vx::HelperPictures RealHelper()
{
    vx::LookJudgeClient::Options o;
    o.helperPath = VX_JUDGE_HELPER;
    return vx::HelperPictures(o);
}

LookPicture Make(vx::PictureMaker& maker, const std::string& path, int edge, double at = -1)
{
    const int fd = vxtest::OpenForJudging(path);
    EXPECT_GE(fd, 0) << path;
    return maker.Make(fd, edge, at);
}

// The same picture made in this process, for comparison.
vx::ViewPicture InProcess(const std::string& path, int edge, double at = -1)
{
    const int fd = vxtest::OpenForJudging(path);
    vx::ViewPicture v = vx::MakeViewPicture(fd, edge, at);
    ::close(fd);
    return v;
}

double MeanRed(const RgbImage& image)
{
    double sum = 0;
    const std::size_t n = std::size_t(image.width) * std::size_t(image.height);
    for (std::size_t i = 0; i < n; ++i)
        sum += image.pixels[3 * i];
    return n ? sum / double(n) : 0;
}

// The brightness of a quarter of the picture: 0 top left, 1 top right, 2 bottom left, 3
// bottom right.
double QuarterMean(const RgbImage& image, int quarter)
{
    const int x0 = quarter % 2 ? image.width / 2 : 0, y0 = quarter / 2 ? image.height / 2 : 0;
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y0 + image.height / 2; ++y)
        for (int x = x0; x < x0 + image.width / 2; ++x, ++n)
            for (int c = 0; c < 3; ++c)
                sum += image.pixels[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 3 + std::size_t(c)];
    return n ? sum / (3.0 * n) : 0;
}

TEST(LookPictures, EveryFormatThroughTheRealHelper)
{
    vx::HelperPictures maker = RealHelper();
    std::vector<std::string> files;
    for (const char* name : {"sample.jpg", "sample.bmp", "sample.gif", "sample.png", "sample.tif",
                             "sample.webp", "sample.heic", "sample.avif", "sample.mp4", "sample.mkv",
                             "sample.avi"})
        files.push_back(kData + "/formats/" + name);
    for (const char* name : {"astronaut.heic", "chelsea.avif", "coffee.webp", "animation.gif",
                             "camera_orient8.tif", "chelsea_orient6.jpg", "hubble_progressive.jpg",
                             "chelsea_cmyk.jpg", "diagram_transparent.png", "icon_folder_alpha.heic",
                             "motorcycle_orient8.webp", "one_pixel.png", "coffee_large.jpg"})
        files.push_back(kData + "/pictures/" + name);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const LookPicture p = Make(maker, path, 160);
        ASSERT_EQ(p.why, NotJudged::None) << vx::NotJudgedText(p.why);
        EXPECT_GE(p.image.width, 1);
        EXPECT_GE(p.image.height, 1);
        EXPECT_LE(std::max(p.image.width, p.image.height), 160);
        ASSERT_EQ(p.image.pixels.size(), std::size_t(p.image.width) * std::size_t(p.image.height) * 3);
        // What came through the socket is what the helper made, byte for byte.
        const vx::ViewPicture here = InProcess(path, 160);
        EXPECT_EQ(here.image.width, p.image.width);
        EXPECT_EQ(here.image.height, p.image.height);
        EXPECT_TRUE(here.image.pixels == p.image.pixels);
        // A picture larger than the edge fills it on its longer side.
        RgbImage full;
        const int fd = vxtest::OpenForJudging(path);
        if (vx::DecodePictureForLook(fd, &full) && std::max(full.width, full.height) >= 160) {
            EXPECT_EQ(std::max(p.image.width, p.image.height), 160);
            // Upright as judging sees it: the same shape.
            EXPECT_EQ(p.image.width > p.image.height, full.width > full.height);
        }
        ::close(fd);
    }
    // A large view: the same helper, a larger edge.
    const LookPicture large = Make(maker, kData + "/pictures/coffee_large.jpg", 1600);
    ASSERT_EQ(large.why, NotJudged::None);
    EXPECT_LE(std::max(large.image.width, large.image.height), 1600);
    EXPECT_GT(std::max(large.image.width, large.image.height), 160);
}

TEST(LookPictures, TurnedUprightAsTheFileSays)
{
    // The orientation pictures of one photograph: each made upright has the shape and the
    // light and dark quarters of the upright one, whatever its stored rows.
    vx::HelperPictures maker = RealHelper();
    const LookPicture upright = Make(maker, kData + "/pictures/chelsea.png", 160);
    ASSERT_EQ(upright.why, NotJudged::None);
    for (const char* name : {"chelsea_orient2.jpg", "chelsea_orient3.jpg", "chelsea_orient5.jpg",
                             "chelsea_orient6.jpg", "chelsea_orient8.jpg"}) {
        SCOPED_TRACE(name);
        const LookPicture p = Make(maker, kData + "/pictures/" + std::string(name), 160);
        ASSERT_EQ(p.why, NotJudged::None);
        // (The turned files were cut to whole blocks: a few rows fewer.)
        EXPECT_EQ(p.image.width, upright.image.width);
        EXPECT_NEAR(p.image.height, upright.image.height, 4);
        // Its quarters as bright as the upright picture's, give or take the coding.
        for (int q = 0; q < 4; ++q)
            EXPECT_NEAR(QuarterMean(p.image, q), QuarterMean(upright.image, q), 12) << q;
    }
}

TEST(LookPictures, AFilmShowsTheFrameAskedForElseATenthOfItsLength)
{
    vxtest::TempDir dir;
    vxtest::FilmSpec spec;
    spec.frames = 10;   // one a second, each its own red (16 i + 8), each a key frame
    spec.colours = vxtest::NumberedColours(10);
    const std::string path = dir.path() + "numbered.mp4";
    ASSERT_TRUE(vxtest::WriteFilm(path, spec));
    vx::HelperPictures maker = RealHelper();
    struct Case {
        double at;
        int frame;
    } cases[] = {{-1, 1}, {6.5, 6}, {0, 0}, {9.2, 9}, {1e6, 1}, {std::nan(""), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const LookPicture p = Make(maker, path, 160, c.at);
        ASSERT_EQ(p.why, NotJudged::None);
        EXPECT_EQ(p.image.width, 64);
        EXPECT_EQ(p.image.height, 64);
        EXPECT_NEAR(MeanRed(p.image), 16 * c.frame + 8, 4);
    }
}

TEST(LookPictures, WhatIsNoPictureSaysWhy)
{
    vxtest::TempDir dir;
    std::string png = vxtest::ReadFile(kData + "/formats/sample.png");
    std::string jpeg = vxtest::ReadFile(kData + "/formats/sample.jpg");
    // A JPEG that declares 60000 x 60000 pixels in its frame header.
    std::string huge = jpeg;
    for (std::size_t at = 2; at + 9 < huge.size(); ++at)
        if (std::uint8_t(huge[at]) == 0xFF && (std::uint8_t(huge[at + 1]) == 0xC0 || std::uint8_t(huge[at + 1]) == 0xC2)) {
            huge[at + 5] = char(0xEA), huge[at + 6] = char(0x60);
            huge[at + 7] = char(0xEA), huge[at + 8] = char(0x60);
            break;
        }
    vxtest::FilmSpec audio;
    audio.container = "matroska";
    audio.audioOnly = true;
    audio.frames = 3;
    ASSERT_TRUE(vxtest::WriteFilm(dir.path() + "silent.mkv", audio));
    struct Case {
        const char* name;
        std::string bytes;
        NotJudged why;
    } cases[] = {
        {"text.jpg", "not a picture at all", NotJudged::Undecodable},
        {"empty.png", "", NotJudged::Undecodable},
        {"cut.png", png.substr(0, png.size() / 3), NotJudged::Undecodable},
        {"noise.mp4", std::string(8192, '\x5a'), NotJudged::Undecodable},
        {"huge.jpg", huge, NotJudged::Undecodable},
        {"silent.mkv", "", NotJudged::NoVideo},
    };
    vx::HelperPictures maker = RealHelper();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.bytes.empty() && std::string(c.name) == "silent.mkv"
                                     ? dir.path() + "silent.mkv"
                                     : dir.File(c.name, c.bytes);
        const LookPicture p = Make(maker, path, 160);
        EXPECT_EQ(p.why, c.why) << vx::NotJudgedText(p.why);
        EXPECT_TRUE(p.image.pixels.empty());
        EXPECT_STRNE(vx::NoPictureReasonText(p.why), "");
    }
    // After all of them the helper still makes pictures.
    EXPECT_EQ(Make(maker, kData + "/formats/sample.webp", 160).why, NotJudged::None);
}

TEST(LookPictures, ShrinkingAveragesAndNeverEnlarges)
{
    RgbImage small;
    small.width = 3;
    small.height = 2;
    small.pixels.assign(18, 7);
    const RgbImage same = vx::ShrinkToFit(small, 160);
    EXPECT_EQ(same.width, 3);
    EXPECT_TRUE(same.pixels == small.pixels);
    // Black and white columns in turn average to grey; the sides keep their proportion.
    RgbImage stripes;
    stripes.width = 1000;
    stripes.height = 500;
    stripes.pixels.resize(std::size_t(1000 * 500 * 3));
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 1000; ++x)
            for (int c = 0; c < 3; ++c)
                stripes.pixels[(std::size_t(y) * 1000 + std::size_t(x)) * 3 + std::size_t(c)] = x % 2 ? 255 : 0;
    const RgbImage shrunk = vx::ShrinkToFit(stripes, 160);
    EXPECT_EQ(shrunk.width, 160);
    EXPECT_EQ(shrunk.height, 80);
    for (std::uint8_t v : shrunk.pixels)
        EXPECT_NEAR(int(v), 128, 20);
}

} // namespace
