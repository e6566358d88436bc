#include "picture/JpegPreview.h"
#include "detect/Preview.h"
#include "tests/support/PictureFiles.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using vx::LoadPreviewPicture;
using vx::PictureLoad;
using vxtest::LoadName;
using vxtest::EncodeJpeg;
using vxtest::GradientPicture;
namespace jp = vx::jpegpreview;

// One scan per AC coefficient and component after the DC: 190 scans for colour.
std::vector<jpeg_scan_info> OneScanPerCoefficient(int components)
{
    std::vector<jpeg_scan_info> scans{vxtest::JpegScan({0, 1, 2}, 0, 0, 0, 0)};
    scans.front().comps_in_scan = components;
    for (int c = 0; c < components; ++c)
        for (int k = 1; k < 64; ++k)
            scans.push_back(vxtest::JpegScan({c}, k, k, 0, 0));
    return scans;
}

// DC sent five bits short, then refined one bit per scan, with AC scans in between.
std::vector<jpeg_scan_info> DcRefinedBitByBit()
{
    std::vector<jpeg_scan_info> scans{vxtest::JpegScan({0, 1, 2}, 0, 0, 0, 5)};
    for (int c = 0; c < 3; ++c)
        scans.push_back(vxtest::JpegScan({c}, 1, 63, 0, 0));
    for (int al = 4; al >= 0; --al)
        scans.push_back(vxtest::JpegScan({0, 1, 2}, 0, 0, al + 1, al));
    return scans;
}

vxtest::JpegOptions Options(bool progressive, bool arithmetic = false,
                            std::vector<jpeg_scan_info> scans = {},
                            J_COLOR_SPACE space = JCS_RGB, unsigned restartInterval = 0)
{
    vxtest::JpegOptions o;
    o.restartInterval = restartInterval;
    o.progressive = progressive;
    o.arithmetic = arithmetic;
    o.scans = std::move(scans);
    o.colorSpace = space;
    return o;
}

// Repeats the first scan (its header and data) `times` times in all.
std::string WithFirstScanRepeated(const std::string& jpeg, int times)
{
    const std::size_t sos = vxtest::FindJpegMarker(jpeg, 0xDA) - 2;
    std::size_t end = sos + 2;
    for (;; ++end) {   // the next marker that is neither stuffing nor a restart
        const auto b = static_cast<unsigned char>(jpeg[end]);
        const auto n = static_cast<unsigned char>(jpeg[end + 1]);
        if (b == 0xFF && n != 0 && (n < 0xD0 || n > 0xD7) && n != 0xFF)
            break;
    }
    std::string out = jpeg.substr(0, sos);
    for (int i = 0; i < times; ++i)
        out += jpeg.substr(sos, end - sos);
    return out + jpeg.substr(end);
}

// The byte `offset` bytes after the first marker `code` set to `value`.
std::string Patched(std::string jpeg, unsigned char code, std::size_t offset, char value)
{
    jpeg[vxtest::FindJpegMarker(jpeg, code) + offset - 2] = value;
    return jpeg;
}

class PreviewBoundsTest : public ::testing::Test {
protected:
    vxtest::TempDir dir;
    int n = 0;

    vx::PreviewPicture Load(const std::string& bytes, QSize area = vx::kPreviewArea)
    {
        return LoadPreviewPicture(dir.File("p" + std::to_string(n++) + ".jpg", bytes), area);
    }
};

// ---- hostile JPEGs -------------------------------------------------------------------

TEST_F(PreviewBoundsTest, HostileJpegsGiveTheirResultWithinTheirBounds)
{
    const QImage small = GradientPicture(64, 48);
    std::vector<jpeg_scan_info> scans100 = OneScanPerCoefficient(3);
    scans100.resize(100);
    const std::string progressive100 = EncodeJpeg(small, Options(true, false, scans100));
    const std::string arithmetic100 = EncodeJpeg(small, Options(true, true, scans100));
    const std::string standard = EncodeJpeg(small, Options(true));
    const std::string refined = EncodeJpeg(small, Options(true, false, DcRefinedBitByBit()));
    const std::string baseline = EncodeJpeg(small);
    const std::string arithmeticBaseline = EncodeJpeg(small, Options(false, true));
    const std::uint64_t hugeBlocks = 1875ull * 1875 * 3;   // 15000 x 15000, 4:4:4 at most

    struct Case {
        const char* what;
        std::string bytes;
        PictureLoad expected;
        unsigned maxScansDecoded;
        std::uint64_t maxBlockVisits;
    };
    const Case cases[] = {
        // 15000 x 15000 declared over a few kilobytes: the data runs out in the first rows.
        {"100 Huffman scans, huge", vxtest::WithDeclaredSize(progressive100, 15000, 15000),
         PictureLoad::Broken, 1, hugeBlocks / 100},
        {"100 arithmetic scans, huge", vxtest::WithDeclaredSize(arithmetic100, 15000, 15000),
         PictureLoad::Broken, 0, 0},   // its coefficient buffer alone is refused
        {"standard progression, huge", vxtest::WithDeclaredSize(standard, 15000, 15000),
         PictureLoad::Broken, 1, hugeBlocks / 100},
        {"DC refined bit by bit, huge", vxtest::WithDeclaredSize(refined, 15000, 15000),
         PictureLoad::Broken, 1, hugeBlocks / 100},
        {"first scan repeated, huge",
         vxtest::WithDeclaredSize(WithFirstScanRepeated(standard, 50), 15000, 15000),
         PictureLoad::Broken, 1, hugeBlocks / 100},
        {"baseline, huge", vxtest::WithDeclaredSize(baseline, 15000, 15000), PictureLoad::Broken,
         1, hugeBlocks / 100},
        // Arithmetic decoding goes on with zeros where its data ends, as it is meant to, so
        // only the work budget ends this one.
        {"arithmetic baseline, huge", vxtest::WithDeclaredSize(arithmeticBaseline, 15000, 15000),
         PictureLoad::Broken, 1, jp::kWorkBudget / jp::kArithmeticBlockWork + 938 * 6},
        // Complete pictures whose scan scripts are odd but cost little: shown.
        // (64 x 48 in colour is 144 blocks.)
        {"100 Huffman scans", progressive100, PictureLoad::Loaded, 100, 100 * 144},
        {"100 arithmetic scans", arithmetic100, PictureLoad::Loaded, 100, 100 * 144},
        {"DC refined bit by bit", refined, PictureLoad::Loaded, 9, 9 * 144},
        {"first scan repeated", WithFirstScanRepeated(standard, 50), PictureLoad::Loaded, 59,
         59 * 144},
        // A first DC scan repeated over a huge flat frame: every repeat is real work, so
        // the work budget ends it, not the number of scans.
        // (DC passes are cheap: four of them over the picture, and a little.)
        {"flat DC repeated, huge", vxtest::FlatProgressiveJpeg(15000, 15000, 40), PictureLoad::Broken,
         5, 1875ull * 1875 * 43 / 10},
        {"flat DC once, huge", vxtest::FlatProgressiveJpeg(15000, 15000, 1), PictureLoad::Loaded, 1,
         1875ull * 1875},
        // Table numbers beyond the four a stream may have.
        {"scan names DC table 5", Patched(vxtest::FlatProgressiveJpeg(800, 600, 1), 0xDA, 6, 0x50),
         PictureLoad::Broken, 1, 0},
        {"frame names quant table 9", Patched(vxtest::FlatProgressiveJpeg(800, 600, 1), 0xC2, 11, 9),
         PictureLoad::Broken, 1, 0},
    };
    for (const Case& c : cases) {
        const auto picture = Load(c.bytes);
        EXPECT_STREQ(LoadName(picture.result), LoadName(c.expected)) << c.what;
        EXPECT_LE(picture.work.scansDecoded, c.maxScansDecoded) << c.what;
        EXPECT_LE(picture.work.blockVisits, c.maxBlockVisits) << c.what;
        // A coefficient buffer beyond the bound is refused before anything is decoded.
        if (picture.work.coefficientBytes > jp::kMaxCoefficientBytes) {
            EXPECT_EQ(picture.result, PictureLoad::Broken) << c.what;
            EXPECT_EQ(picture.work.blockVisits, 0u) << c.what;
        }
    }
}

using vxtest::EverySuccessiveApproximationStep;
using vxtest::NoisePicture;

// Pictures heavy in data rather than in blocks: the work counts their bytes by what they
// cost, and a decode that would take too long is stopped and shown as broken, while
// arithmetic-coded pictures that cost little are shown.
TEST_F(PreviewBoundsTest, DataHeavyJpegsAreCountedByTheirBytes)
{
    vxtest::JpegOptions arithmetic = Options(false, true);
    arithmetic.quality = 100;
    vxtest::JpegOptions refined = Options(true, false, EverySuccessiveApproximationStep());
    refined.quality = 100;
    vxtest::JpegOptions plain = Options(false);
    plain.quality = 100;
    vxtest::JpegOptions progressive = Options(true);
    progressive.quality = 100;
    const QSize wholeArea(1200, 900);
    const std::uint64_t stopped = jp::kWorkBudget;
    struct Case {
        const char* what;
        std::string bytes;
        QSize area;
        PictureLoad expected;
        std::uint64_t minWork, maxWork;   // work units
    };
    const Case cases[] = {
        // About 2.7 MB of arithmetic-coded noise: more than a third of a second's decoding.
        {"arithmetic, noise 1600 x 1200", EncodeJpeg(NoisePicture(1600, 1200), arithmetic),
         vx::kPreviewArea, PictureLoad::Broken, stopped - 100'000, stopped + 1'000'000},
        // About 6 MB, nearly all of it in refinement scans.
        {"every refinement step, noise 2500 x 1700",
         EncodeJpeg(NoisePicture(2500, 1700), refined), vx::kPreviewArea, PictureLoad::Broken,
         stopped - 200'000, stopped + 1'000'000},
        // 750,000 blocks over ten scans of little data: cheap, and shown.
        {"arithmetic progressive, smooth 3000 x 2000",
         EncodeJpeg(GradientPicture(3000, 2000), Options(true, true)), vx::kPreviewArea,
         PictureLoad::Loaded, 3'000'000, stopped / 2},
        // Heavy for their size, within the budget: each byte counted.
        {"baseline, noise 1200 x 900", EncodeJpeg(NoisePicture(1200, 900), plain), wholeArea,
         PictureLoad::Loaded, 600'000, stopped / 2},
        {"standard progression, noise 1200 x 900", EncodeJpeg(NoisePicture(1200, 900), progressive),
         wholeArea, PictureLoad::Loaded, 2'000'000, stopped / 2},
        {"standard progression at 1/8, noise 1200 x 900",
         EncodeJpeg(NoisePicture(1200, 900), progressive), QSize(150, 112), PictureLoad::Loaded,
         60'000, 200'000},
    };
    for (const Case& c : cases) {
        const auto picture = Load(c.bytes, c.area);
        EXPECT_STREQ(LoadName(picture.result), LoadName(c.expected)) << c.what;
        EXPECT_GE(picture.work.workUnits, c.minWork) << c.what;
        EXPECT_LE(picture.work.workUnits, c.maxWork) << c.what;
        // The bytes read count, not only the blocks.
        if (c.expected == PictureLoad::Loaded) {
            EXPECT_GT(picture.work.workUnits, picture.work.blockVisits) << c.what;
        }
    }
}

TEST_F(PreviewBoundsTest, AtOneEighthOnlyTheDcScansAreDecoded)
{
    // 1/8 of 512 x 384 covers 64 x 48.
    const QSize area(64, 48);
    const QImage picture = GradientPicture(512, 384);
    struct Case {
        const char* what;
        std::string bytes;
        unsigned scansDecoded;
        unsigned scansSkipped;
    };
    const Case cases[] = {
        // DC first, five AC scans, then the DC's last bit: the three AC scans after it are
        // never read.
        {"standard progression", EncodeJpeg(picture, Options(true)), 2, 5},
        {"DC refined bit by bit", EncodeJpeg(picture, Options(true, false, DcRefinedBitByBit())), 6, 3},
        {"grey, standard progression", EncodeJpeg(picture, Options(true, false, {}, JCS_GRAYSCALE)), 2, 3},
        {"restart every 7 MCUs", EncodeJpeg(picture, Options(true, false, {}, JCS_RGB, 7)), 2, 5},
        {"grey, restart every MCU", EncodeJpeg(picture, Options(true, false, {}, JCS_GRAYSCALE, 1)), 2, 3},
        // The library's script for four components: 12 AC scans before the DC refinement.
        {"inverted CMYK", EncodeJpeg(picture, Options(true, false, {}, JCS_CMYK)), 2, 12},
    };
    const QImage reference =
        LoadPreviewPicture(dir.File("baseline.jpg", EncodeJpeg(picture)), area).image;
    ASSERT_EQ(reference.size(), QSize(64, 48));
    for (const Case& c : cases) {
        const auto loaded = Load(c.bytes, area);
        ASSERT_EQ(loaded.result, PictureLoad::Loaded) << c.what;
        EXPECT_TRUE(loaded.work.dcOnly) << c.what;
        EXPECT_EQ(loaded.work.scansDecoded, c.scansDecoded) << c.what;
        EXPECT_EQ(loaded.work.scansSkipped, c.scansSkipped) << c.what;
        ASSERT_EQ(loaded.image.size(), QSize(64, 48)) << c.what;
        // The same picture as the library makes at 1/8, give or take rounding.
        for (const QPoint p : {QPoint(5, 5), QPoint(60, 10), QPoint(32, 24), QPoint(3, 44)}) {
            const QColor want = reference.pixelColor(p);
            const QColor got = loaded.image.pixelColor(p);
            if (loaded.image.format() == QImage::Format_Grayscale8) {
                EXPECT_NEAR(got.red(), qGray(want.rgb()), 8) << c.what;
                continue;
            }
            EXPECT_NEAR(got.red(), want.red(), 8) << c.what;
            EXPECT_NEAR(got.green(), want.green(), 8) << c.what;
            EXPECT_NEAR(got.blue(), want.blue(), 8) << c.what;
        }
    }
}

TEST_F(PreviewBoundsTest, TruncationAtEveryTenth)
{
    const QImage picture = GradientPicture(512, 384);
    struct Case {
        const char* what;
        std::string bytes;
        QSize area;
    };
    const Case cases[] = {
        {"baseline", EncodeJpeg(picture), QSize(200, 150)},
        {"arithmetic baseline", EncodeJpeg(picture, Options(false, true)), QSize(200, 150)},
        {"progressive, whole", EncodeJpeg(picture, Options(true)), QSize(200, 150)},
        {"progressive, DC only", EncodeJpeg(picture, Options(true)), QSize(64, 48)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Load(c.bytes, c.area).result, PictureLoad::Loaded) << c.what;
        for (int tenth = 1; tenth < 10; ++tenth) {
            const std::string cut = c.bytes.substr(0, c.bytes.size() * tenth / 10);
            const auto loaded = Load(cut, c.area);
            // A sequential picture cut anywhere lacks rows. A progressive one cut between the
            // scans its scale reads is shown from what came; cut inside one, it is broken.
            if (std::string_view(c.what).starts_with("progressive"))
                EXPECT_NE(loaded.result, PictureLoad::Unreadable) << c.what << " " << tenth;
            else
                EXPECT_EQ(loaded.result, PictureLoad::Broken) << c.what << " " << tenth;
        }
        EXPECT_EQ(Load(c.bytes.substr(0, c.bytes.size() / 20), c.area).result, PictureLoad::Broken)
            << c.what;
    }
}

TEST_F(PreviewBoundsTest, WarningsAfterCompleteDataStillShowThePicture)
{
    const QImage picture = GradientPicture(160, 120);
    for (const bool progressive : {false, true}) {
        const std::string jpeg = EncodeJpeg(picture, Options(progressive));
        const auto intact = Load(jpeg, QSize());
        ASSERT_EQ(intact.result, PictureLoad::Loaded);

        std::string stray = jpeg;   // three stray bytes before the first scan's marker
        stray.insert(vxtest::FindJpegMarker(jpeg, 0xDA) - 2, "\x12\x34\x56", 3);
        std::string noEnd = jpeg.substr(0, jpeg.size() - 2);
        std::string trailing = jpeg + "trailing junk";
        for (const std::string* bytes : {&stray, &noEnd, &trailing}) {
            const auto loaded = Load(*bytes, QSize());
            ASSERT_EQ(loaded.result, PictureLoad::Loaded) << progressive;
            EXPECT_EQ(loaded.image, intact.image) << progressive;
        }
    }
}

TEST_F(PreviewBoundsTest, FilesThatAreNotRegularAreNeverOpened)
{
    // A writer waits in open() until someone opens the FIFO for reading.
    for (const char* name : {"fifo.jpg", "fifo.bmp"}) {
        const std::string fifo = dir.path() + name;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::atomic<bool> released{false};
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            released = true;
            if (fd >= 0)
                ::close(fd);
        });
        EXPECT_EQ(LoadPreviewPicture(fifo, vx::kPreviewArea).result, PictureLoad::Unreadable);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(released) << name << ": the preview opened the FIFO";
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);   // let it go
        writer.join();
        ::close(reader);
    }

    const std::string jpeg = EncodeJpeg(GradientPicture(16, 16));
    for (const char* name : {"sock.jpg", "sock.bmp"}) {
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = dir.path() + name;
        ASSERT_LT(path.size(), sizeof addr.sun_path);
        std::strcpy(addr.sun_path, path.c_str());
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(LoadPreviewPicture(path, vx::kPreviewArea).result, PictureLoad::Unreadable) << name;
        ::close(s);
    }
    for (const char* name : {"dangling.jpg", "dangling.bmp"}) {
        ASSERT_EQ(symlink((dir.path() + "nowhere").c_str(), (dir.path() + name).c_str()), 0);
        EXPECT_EQ(LoadPreviewPicture(dir.path() + name, vx::kPreviewArea).result,
                  PictureLoad::Unreadable)
            << name;
    }
    // A character device (the null device's numbers) where one can be made.
    for (const char* name : {"null.jpg", "null.bmp"}) {
        const std::string path = dir.path() + name;
        if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            continue;
        EXPECT_EQ(LoadPreviewPicture(path, vx::kPreviewArea).result, PictureLoad::Unreadable) << name;
    }
    // A kind given outright opens the same way.
    EXPECT_EQ(LoadPreviewPicture(dir.path() + "fifo.jpg", vx::PictureKind::Jpeg, vx::kPreviewArea).result,
              PictureLoad::Unreadable);
    EXPECT_EQ(LoadPreviewPicture(dir.File("named.dat", jpeg), vx::PictureKind::Jpeg, vx::kPreviewArea).result,
              PictureLoad::Loaded);
}

TEST_F(PreviewBoundsTest, DamagedProgressiveStreamsNeverCrashOrHang)
{
    // Random damage to pictures read at 1/8 from their DC scans: every one is shown or
    // broken, none is mistaken for a file that cannot be read.
    vxtest::JpegOptions restarts = Options(true);
    restarts.restartInterval = 3;
    const std::string seeds[] = {
        EncodeJpeg(GradientPicture(256, 192), Options(true)),
        EncodeJpeg(GradientPicture(256, 192), restarts),
        EncodeJpeg(GradientPicture(250, 190), Options(true, false, {}, JCS_GRAYSCALE)),
        vxtest::FlatProgressiveJpeg(300, 200, 3),
    };
    std::mt19937 random(8);
    const std::string path = dir.path() + "damaged.jpg";
    for (int round = 0; round < 400; ++round) {
        std::string bytes = seeds[round % std::size(seeds)];
        for (int k = 1 + static_cast<int>(random() % 6); k > 0; --k) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 3) {
            case 0: bytes[at] = static_cast<char>(random()); break;
            case 1: bytes[at] = static_cast<char>(0xFF); break;
            default: bytes.erase(at, 1 + random() % 16); break;
            }
            if (bytes.empty())
                bytes = "x";
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        const auto loaded = LoadPreviewPicture(path, QSize(20, 15));
        EXPECT_NE(loaded.result, PictureLoad::Unreadable) << "round " << round;
        EXPECT_LE(loaded.work.blockVisits, jp::kWorkBudget) << "round " << round;
    }
}

} // namespace
