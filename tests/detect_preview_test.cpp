/*
 * Tests how preview pictures are loaded and shown. LoadPreviewPicture takes a path and a target
 * area and returns a result (Loaded, Broken or Unreadable), the decoded image and work counters.
 * JPEGs are decoded at a reduced scale that still covers the area, and bitmaps are decoded whole.
 * Damaged or oversized content is Broken, while files that are never opened (links, FIFOs,
 * folders, other extensions, no permission) are Unreadable. PreviewImage passes the outcome to a
 * PreviewSurface, and only Broken pictures raise the global ScanState.errorImageCount.
 */
#include "detect/Preview.h"
#include "scan/ScanState.h"
#include "tests/support/PictureFiles.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vx::LoadPreviewPicture;
using vx::PictureLoad;
using vxtest::LoadName;
using vxtest::EncodeJpeg;
using vxtest::EncodeWithQt;
using vxtest::GradientPicture;

vxtest::JpegOptions Quality(int quality)
{
    vxtest::JpegOptions o;
    o.quality = quality;
    return o;
}

// Requests a progressive JPEG, so scaled decoding is also exercised across multiple scans.
vxtest::JpegOptions Progressive()
{
    vxtest::JpegOptions o;
    o.progressive = true;
    return o;
}

// Also carries an optional scan script, used by the many-scans test; it defaults to an empty list.
vxtest::JpegOptions InColourSpace(J_COLOR_SPACE space, std::vector<jpeg_scan_info> scans = {})
{
    vxtest::JpegOptions o;
    o.colorSpace = space;
    o.scans = std::move(scans);
    return o;
}

class PreviewTest : public ::testing::Test {
protected:
    vxtest::TempDir dir;
    // Encoded anew for each test: a 160x120 JPEG and a 40x30 bitmap, the bases the damage tests
    // start from.
    std::string jpeg = EncodeJpeg(GradientPicture(160, 120));
    std::string bitmap = EncodeWithQt(GradientPicture(40, 30), "BMP");

    // errorImageCount is global, so it is reset here for tests that check it.
    void SetUp() override { vx::ScanState.errorImageCount = 0; }

    // dir.File writes the bytes and returns the path. Only the result is kept, for tests that do
    // not inspect the image.
    PictureLoad Load(const std::string& name, const std::string& bytes, QSize area = vx::kPreviewArea)
    {
        return LoadPreviewPicture(dir.File(name, bytes), area).result;
    }
};

// ---- decoding at the right size ------------------------------------------------------

TEST_F(PreviewTest, JpegIsDecodedAtTheSmallestScaleThatCoversTheArea)
{
    struct Case {
        int width, height;
        QSize area;
        QSize expected;
    };
    // 1600x1200 at 3/8 gives 600x450, whereas 2/8 would give 400x300. 947x675 at 4/8 is
    // 473.5x337.5, rounded up to 474x338. For 4000x400, 6/8 leaves only 300 rows, so 7/8 is used,
    // giving 3500x350.
    const Case cases[] = {
        {1600, 1200, vx::kPreviewArea, {600, 450}},   // 3/8
        {946, 674, vx::kPreviewArea, {473, 337}},     // 4/8 meets the area exactly
        {947, 675, vx::kPreviewArea, {474, 338}},     // rounded up, still covering
        {4000, 400, vx::kPreviewArea, {3500, 350}},   // the short side decides
        {473, 337, vx::kPreviewArea, {473, 337}},     // no smaller scale covers it
        {100, 80, vx::kPreviewArea, {100, 80}},       // never enlarged
        {1600, 1200, QSize(), {1600, 1200}},          // no area: full size
    };
    for (const auto& c : cases) {
        const std::string path =
            dir.File("s" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".jpg",
                     EncodeJpeg(GradientPicture(c.width, c.height), Quality(50)));
        const auto picture = LoadPreviewPicture(path, c.area);
        ASSERT_EQ(picture.result, PictureLoad::Loaded) << c.width << "x" << c.height;
        EXPECT_EQ(picture.image.size(), c.expected) << c.width << "x" << c.height;
    }
}

TEST_F(PreviewTest, ProgressiveJpegDecodesScaled)
{
    const auto picture = LoadPreviewPicture(
        dir.File("p.jpg", EncodeJpeg(GradientPicture(1600, 1200), Progressive())),
        vx::kPreviewArea);
    ASSERT_EQ(picture.result, PictureLoad::Loaded);
    // Same size as the baseline 1600x1200 case, so a progressive file is scaled the same way.
    EXPECT_EQ(picture.image.size(), QSize(600, 450));
}

TEST_F(PreviewTest, ColoursSurviveEveryJpegColourSpace)
{
    // The centre pixel is sampled, away from edge artefacts, and each channel is allowed an error
    // of 6 for JPEG loss. Grayscale can keep only the luminance, so its expected colour is qGray
    // of the source.
    const QColor colour(200, 40, 90);
    struct Case {
        const char* name;
        J_COLOR_SPACE space;
        QColor expected;
    };
    const Case cases[] = {
        {"rgb.jpg", JCS_RGB, colour},
        {"gray.jpg", JCS_GRAYSCALE, QColor(qGray(colour.rgb()), qGray(colour.rgb()), qGray(colour.rgb()))},
        {"cmyk.jpg", JCS_CMYK, colour},
    };
    for (const auto& c : cases) {
        const auto picture = LoadPreviewPicture(
            dir.File(c.name, EncodeJpeg(vxtest::SolidPicture(64, 48, colour), InColourSpace(c.space))),
            vx::kPreviewArea);
        ASSERT_EQ(picture.result, PictureLoad::Loaded) << c.name;
        const QColor got = picture.image.pixelColor(picture.image.width() / 2, picture.image.height() / 2);
        EXPECT_NEAR(got.red(), c.expected.red(), 6) << c.name;
        EXPECT_NEAR(got.green(), c.expected.green(), 6) << c.name;
        EXPECT_NEAR(got.blue(), c.expected.blue(), 6) << c.name;
    }
}

TEST_F(PreviewTest, BitmapLoadsWhole)
{
    const auto picture = LoadPreviewPicture(dir.File("a.bmp", bitmap), vx::kPreviewArea);
    ASSERT_EQ(picture.result, PictureLoad::Loaded);
    EXPECT_EQ(picture.image.size(), QSize(40, 30));
    // The two corner checks fix orientation: a vertically or horizontally flipped decode would
    // move these colours.
    EXPECT_EQ(QColor(picture.image.pixel(39, 0)).red(), 255);
    EXPECT_EQ(QColor(picture.image.pixel(0, 29)).green(), 255);

    std::string topDown = bitmap;   // a negative height: rows stored top first
    // Offset 22 is the BMP height field. Writing -30 as an unsigned value marks the rows as stored
    // top first.
    vxtest::PutLe32(topDown, 22, static_cast<std::uint32_t>(-30));
    EXPECT_EQ(Load("topdown.BMP", topDown), PictureLoad::Loaded);
}

// ---- broken pictures -----------------------------------------------------------------

// The largest bitmaps the project allows (64 megapixels, 256 MB as 32-bit pixels) are
// shown; one row more is refused by its header. The pixel data is a hole in a sparse file.
TEST_F(PreviewTest, BitmapsUpToTheBoundAreShown)
{
    // Keeps the 54-byte header of a real bitmap and rewrites the file size, width, height, 24 bits
    // per pixel, no compression and a zero image size. truncate then extends the file to full
    // length without writing pixels. Each row is padded to 4 bytes: 8192 pixels take 24576 bytes
    // per row.
    auto sparseBitmap = [&](const std::string& name, std::uint32_t width, std::uint32_t height) {
        std::string header = EncodeWithQt(GradientPicture(1, 1), "BMP").substr(0, 54);
        const std::uint32_t rowBytes = (width * 24 + 31) / 32 * 4;
        vxtest::PutLe32(header, 2, static_cast<std::uint32_t>(54 + std::uint64_t{rowBytes} * height));
        vxtest::PutLe32(header, 18, width);
        vxtest::PutLe32(header, 22, height);
        vxtest::PutLe16(header, 28, 24);
        vxtest::PutLe32(header, 30, 0);
        vxtest::PutLe32(header, 34, 0);
        const std::string path = dir.File(name, header);
        EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(54 + std::uint64_t{rowBytes} * height)), 0);
        return path;
    };
    // 8192x8192 is 67108864 pixels, and 256 MiB at 4 bytes each. 8193 rows exceed that by one row.
    const auto largest = LoadPreviewPicture(sparseBitmap("largest.bmp", 8192, 8192), vx::kPreviewArea);
    EXPECT_STREQ(LoadName(largest.result), "Loaded");
    EXPECT_EQ(largest.image.size(), QSize(8192, 8192));
    const auto beyond = LoadPreviewPicture(sparseBitmap("beyond.bmp", 8192, 8193), vx::kPreviewArea);
    EXPECT_STREQ(LoadName(beyond.result), "Broken");
}

TEST_F(PreviewTest, DamagedJpegsAreBroken)
{
    const std::size_t sos = vxtest::FindJpegMarker(jpeg, 0xDA);
    // With the scan header in the front half, cutting at the middle always cuts into the scan
    // data.
    ASSERT_LT(sos, jpeg.size() / 2) << "the scan data must fill the back half";

    std::string markerInScan = jpeg;
    // The end marker is written at three quarters of the file, inside the scan data.
    markerInScan[jpeg.size() * 3 / 4] = static_cast<char>(0xFF);
    markerInScan[jpeg.size() * 3 / 4 + 1] = static_cast<char>(0xD9);

    std::string noSoi = jpeg;
    // Overwrites the second byte of the start marker, so the file no longer opens with one.
    noSoi[1] = 'X';

    std::string badHuffman = jpeg;   // every code length of the first table far too large
    const std::size_t dht = vxtest::FindJpegMarker(jpeg, 0xC4);
    ASSERT_NE(dht, std::string::npos);
    for (std::size_t i = dht + 3; i < dht + 3 + 16; ++i)
        badHuffman[i] = static_cast<char>(0xFF);

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"zero bytes", ""},
        {"cut in half", jpeg.substr(0, jpeg.size() / 2)},
        {"cut right after the scan header", jpeg.substr(0, sos + 20)},
        {"end marker inside the scan data", markerInScan},
        {"no start marker", noSoi},
        {"start and end markers only", std::string("\xFF\xD8\xFF\xD9", 4)},
        {"broken Huffman table", badHuffman},
        {"text, not a picture", "just some text that happens to be named like a JPEG"},
        {"declares 60000 x 60000", vxtest::WithDeclaredJpegSize(jpeg, 60000, 60000)},
        {"declares a zero height", vxtest::WithDeclaredJpegSize(jpeg, 160, 0)},
        {"a bitmap named .jpg", bitmap},
    };
    // n gives each case its own file name, so no case reads an earlier case's file.
    int n = 0;
    for (const auto& c : cases)
        EXPECT_STREQ(LoadName(Load("broken" + std::to_string(n++) + ".jpg", c.bytes)), "Broken")
            << c.what;
}

TEST_F(PreviewTest, AbsurdDeclaredSizeIsRefusedEvenWhenTheDataIsComplete)
{
    // The same hand-made construction loads at a sane size, so only the size is refused.
    EXPECT_STREQ(LoadName(Load("flat.jpg", vxtest::FlatJpeg(800, 600))), "Loaded");
    EXPECT_STREQ(LoadName(Load("huge.jpg", vxtest::FlatJpeg(60000, 60000))), "Broken");
}

TEST_F(PreviewTest, ManyScansOfASmallPictureCostLittleAndLoad)
{
    // One scan per coefficient is a valid progression. What is bounded is the work the
    // scans cost, not their number: 190 scans over 144 blocks are cheap. (Hostile scripts
    // over huge frames are in the bounds tests.)
    auto script = [](int components) {
        // One DC scan covers every component, then each component gets one scan per AC coefficient
        // from 1 to 63. With 3 components that is 1 + 3 × 63 = 190 scans; grayscale gets 1 + 63 =
        // 64.
        std::vector<jpeg_scan_info> scans;
        jpeg_scan_info dc{};
        dc.comps_in_scan = components;
        for (int c = 0; c < components; ++c)
            dc.component_index[c] = c;
        scans.push_back(dc);
        for (int c = 0; c < components; ++c)
            for (int k = 1; k < 64; ++k) {
                jpeg_scan_info ac{};
                ac.comps_in_scan = 1;
                ac.component_index[0] = c;
                ac.Ss = k;
                ac.Se = k;
                scans.push_back(ac);
            }
        return scans;
    };
    // 64x48 is 8x6 = 48 blocks per component, times 3 components gives the 144 blocks.
    const auto many = LoadPreviewPicture(
        dir.File("many.jpg", EncodeJpeg(GradientPicture(64, 48), InColourSpace(JCS_RGB, script(3)))),
        vx::kPreviewArea);
    EXPECT_STREQ(LoadName(many.result), "Loaded");
    // work.scansDecoded shows every scan in the script was decoded.
    EXPECT_EQ(many.work.scansDecoded, 190u);
    EXPECT_STREQ(LoadName(Load("grey.jpg", EncodeJpeg(GradientPicture(64, 48),
                                                      InColourSpace(JCS_GRAYSCALE, script(1))))),
                 "Loaded");
}

TEST_F(PreviewTest, BitmapsWithLyingHeadersAreBroken)
{
    // Copies the valid bitmap and overwrites one field with a 32-bit value, or a 16-bit one when
    // wide is false.
    auto patched = [&](std::size_t offset, std::uint32_t value, bool wide = true) {
        std::string b = bitmap;
        if (wide)
            vxtest::PutLe32(b, offset, value);
        else
            vxtest::PutLe16(b, offset, static_cast<std::uint16_t>(value));
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The source is 40x30, so a height of 60 or a width of 80 declares twice the pixels the file
    // holds. 1u << 20 puts the pixel data offset past the end of the file.
    const Case cases[] = {
        {"zero bytes", ""},
        {"header cut short", bitmap.substr(0, 20)},
        {"pixel rows cut short", bitmap.substr(0, bitmap.size() - 100)},
        {"twice the height it holds", patched(22, 60)},
        {"twice the width it holds", patched(18, 80)},
        {"declares 60000 x 60000", patched(22, 60000, true).replace(18, 4, std::string("\x60\xEA\0\0", 4))},
        {"pixel data beyond the end", patched(10, 1u << 20)},
        {"7 bits per pixel", patched(28, 7, false)},
        {"no BM signature", std::string("XX") + bitmap.substr(2)},
        {"a PNG named .bmp", EncodeWithQt(GradientPicture(40, 30), "PNG")},
        {"a JPEG named .bmp", jpeg},
    };
    int n = 0;
    for (const auto& c : cases)
        EXPECT_STREQ(LoadName(Load("broken" + std::to_string(n++) + ".bmp", c.bytes)), "Broken")
            << c.what;
}

// ---- files that are not read at all --------------------------------------------------

TEST_F(PreviewTest, WhatCannotBeReadIsUnreadable)
{
    // The expectations take only .jpg or .JPG and .bmp or .BMP names. .jpeg, the mixed-case .Jpg
    // and .png are Unreadable whatever they hold.
    const std::string real = dir.File("real.jpg", jpeg);
    ASSERT_EQ(symlink(real.c_str(), (dir.path() + "link.jpg").c_str()), 0);
    ASSERT_EQ(mkfifo((dir.path() + "fifo.jpg").c_str(), 0600), 0);   // would block if opened plainly
    ASSERT_EQ(mkfifo((dir.path() + "fifo.bmp").c_str(), 0600), 0);
    dir.Dir("folder.JPG");
    dir.File("photo.jpeg", jpeg);
    dir.File("photo.Jpg", jpeg);
    dir.File("photo.png", EncodeWithQt(GradientPicture(8, 8), "PNG"));

    for (const char* name : {"missing.jpg", "link.jpg", "fifo.jpg", "fifo.bmp", "folder.JPG",
                             "photo.jpeg", "photo.Jpg", "photo.png"})
        EXPECT_STREQ(LoadName(LoadPreviewPicture(dir.path() + name, vx::kPreviewArea).result),
                     "Unreadable")
            << name;
    // The link target itself loads, so the link was refused for being a link, not for its content.
    EXPECT_EQ(LoadPreviewPicture(real, vx::kPreviewArea).result, PictureLoad::Loaded);
}

TEST_F(PreviewTest, AFileWithoutReadPermissionIsUnreadable)
{
    // Root ignores permission bits, so the file would still open and the check would mean nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    const std::string path = dir.File("locked.jpg", jpeg);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_EQ(LoadPreviewPicture(path, vx::kPreviewArea).result, PictureLoad::Unreadable);
}

TEST_F(PreviewTest, NamesAreUsedAsTheirBytes)
{
    // A non-UTF-8 name and a 150-character name must still load, so paths must reach the file
    // system as raw bytes.
    const std::string names[] = {
        "写真.jpg",
        std::string("\xff\xfe\x81\x40name.JPG"),   // not UTF-8
        std::string(150, 'n') + ".jpg",
        "画像.BMP",
    };
    for (const auto& name : names) {
        const bool isBitmap = name.ends_with(".BMP");
        EXPECT_EQ(Load(name, isBitmap ? bitmap : jpeg), PictureLoad::Loaded) << name;
    }
}

// ---- the preview step ----------------------------------------------------------------

class RecordingSurface : public vx::PreviewSurface {
public:
    // Records each call, with the size of every picture shown, so the tests can check both scaling
    // and order.
    std::vector<std::string> log;
    void ShowPicture(const QImage& image) override
    {
        log.push_back("picture " + std::to_string(image.width()) + "x" + std::to_string(image.height()));
    }
    void ShowBroken() override { log.push_back("broken"); }
    void RepaintNow() override { log.push_back("repaint"); }
};

using Log = std::vector<std::string>;

TEST_F(PreviewTest, PreviewShowsCountsOrLeavesAlone)
{
    const std::string good = dir.File("good.JPG", EncodeJpeg(GradientPicture(1600, 1200)));
    const std::string small = dir.File("small.bmp", bitmap);
    const std::string bad = dir.File("bad.jpg", jpeg.substr(0, 300));
    const std::string missing = dir.path() + "gone.jpg";

    RecordingSurface s;
    // The 1600x1200 file is shown scaled to 600x450, followed by a repaint.
    vx::PreviewImage(s, good);
    EXPECT_EQ(s.log, (Log{"picture 600x450", "repaint"}));
    EXPECT_EQ(vx::ScanState.errorImageCount, 0u);

    s.log.clear();
    vx::PreviewImage(s, bad);
    // The same broken file reported twice counts twice, so each preview of it adds to the count.
    vx::PreviewImage(s, bad);
    EXPECT_EQ(s.log, (Log{"broken", "repaint", "broken", "repaint"}));
    EXPECT_EQ(vx::ScanState.errorImageCount, 2u);

    // A file that cannot be read at all is not the picture's fault: nothing changes.
    s.log.clear();
    vx::PreviewImage(s, missing);
    EXPECT_TRUE(s.log.empty());
    EXPECT_EQ(vx::ScanState.errorImageCount, 2u);

    // A valid picture after a broken one shows again.
    vx::PreviewImage(s, small);
    EXPECT_EQ(s.log, (Log{"picture 40x30", "repaint"}));
    EXPECT_EQ(vx::ScanState.errorImageCount, 2u);
}

TEST_F(PreviewTest, AFoundPictureIsReachedFromTheWalkRootWithoutFollowingALink)
{
    const vxtest::TempDir outside;
    outside.File("pic.bmp", bitmap);
    const std::string root = dir.Dir("root");
    dir.File("root/sub/pic.bmp", bitmap);

    RecordingSurface s;
    vx::ScanState.errorImageCount = 0;
    // Takes the walk root, the folder and the name separately, so each folder below the root can
    // be checked on the way down.
    vx::PreviewImage(s, root, root + "sub/", "pic.bmp");
    EXPECT_EQ(s.log, (Log{"picture 40x30", "repaint"}));

    // A folder of the path swapped for a link to an outside folder holding a picture.
    vxtest::RemoveTree(root + "sub");
    // sub is now a link to a folder holding a valid picture with the same name.
    ASSERT_EQ(symlink(outside.path().c_str(), (root + "sub").c_str()), 0);
    s.log.clear();
    vx::PreviewImage(s, root, root + "sub/", "pic.bmp");
    // Nothing is shown and nothing is counted, since an Unreadable result is not the picture's
    // fault.
    EXPECT_TRUE(s.log.empty());
    EXPECT_EQ(vx::ScanState.errorImageCount, 0u);
    EXPECT_EQ(LoadPreviewPicture(root, root + "sub/", "pic.bmp", vx::kPreviewArea).result,
              PictureLoad::Unreadable);

    // The walk root itself is taken by its path, as the walk takes it.
    EXPECT_EQ(LoadPreviewPicture(root + "sub/", root + "sub/", "pic.bmp", vx::kPreviewArea).result,
              PictureLoad::Loaded);
}

} // namespace
