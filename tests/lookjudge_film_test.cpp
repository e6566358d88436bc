// Which frames of a film are judged, and how a film's verdict follows from its frames.
#include "look/judge/FilmFrames.h"
#include "look/judge/JudgeJobs.h"
#include "tests/support/TempDir.h"
#include "tests/support/look/FilmWriter.h"
#include "tests/support/look/JudgeTesting.h"
#include <cmath>
#include <fcntl.h>
#include <tuple>
#include "platform/UniqueFd.h"
extern "C" {
#include <libavutil/display.h>
}
#include <gtest/gtest.h>

using vx::RgbImage;
using vxtest::FilmSpec;

namespace {

double MeanRed(const RgbImage& image)
{
    double sum = 0;
    const std::size_t n = std::size_t(image.width) * image.height;
    for (std::size_t i = 0; i < n; ++i)
        sum += image.pixels[3 * i];
    return n ? sum / double(n) : 0;
}

// Frame i of a film made with NumberedColours has a red of 16 i + 8.
int FrameNumber(const RgbImage& image)
{
    return int(std::lround((MeanRed(image) - 8) / 16));
}

struct Seen {
    double seconds;
    int number;
    int width;
    int height;
};

std::vector<Seen> FramesOf(const std::string& path, const vx::FilmLimits& limits = {})
{
    std::vector<Seen> seen;
    const int fd = vxtest::OpenForJudging(path);
    EXPECT_GE(fd, 0);
    const int n = vx::ReadFilmFrames(fd, limits, [&](double s, const RgbImage& f) {
        seen.push_back({s, FrameNumber(f), f.width, f.height});
    });
    ::close(fd);
    EXPECT_EQ(n, int(seen.size()));
    return seen;
}

TEST(LookFilmFrames, KeyFramesAtTheMiddleOfEightEqualSpans)
{
    struct Case {
        const char* name;
        FilmSpec spec;
        std::vector<int> frames;   // at 1 frame a second, also their times
    };
    auto spec = [](const char* container, const char* codec, int frames, int gop) {
        FilmSpec s;
        s.container = container;
        s.codec = codec;
        s.frames = frames;
        s.gop = gop;
        s.colours = vxtest::NumberedColours(frames);
        // Key frames where asked only, not at every change of colour.
        if (std::string(codec) == "libx264")
            s.options = {{"x264-params", "scenecut=0:bframes=0"}};
        return s;
    };
    const Case cases[] = {
        // 16 s: points at 1, 3, ... 15 s, every frame a key frame.
        {"mp4, all key", spec("mp4", "mpeg4", 16, 1), {1, 3, 5, 7, 9, 11, 13, 15}},
        {"avi, all key", spec("avi", "mpeg4", 16, 1), {1, 3, 5, 7, 9, 11, 13, 15}},
        {"mkv, all key", spec("matroska", "mpeg4", 16, 1), {1, 3, 5, 7, 9, 11, 13, 15}},
        {"mjpeg", spec("avi", "mjpeg", 16, 1), {1, 3, 5, 7, 9, 11, 13, 15}},
        // H.264 in an MPEG transport stream, as camcorders and broadcasts write it.
        {"ts, h264, all key", spec("mpegts", "libx264", 16, 1), {1, 3, 5, 7, 9, 11, 13, 15}},
        {"ts, h264, key every 4", spec("mpegts", "libx264", 16, 4), {0, 4, 8, 12}},
        // A key frame every 4 s: each point takes the one at or before it, each once.
        {"mp4, key every 4", spec("mp4", "mpeg4", 16, 4), {0, 4, 8, 12}},
        {"mkv, key every 4", spec("matroska", "mpeg4", 16, 4), {0, 4, 8, 12}},
        // Fewer frames than points: each frame once.
        {"3 frames", spec("mp4", "mpeg4", 3, 1), {0, 1, 2}},
        {"1 frame", spec("mp4", "mpeg4", 1, 1), {0}},
        // One key frame only: the film is judged by it.
        {"key once", spec("mp4", "mpeg4", 16, 100), {0}},
    };
    vxtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + "film-" + std::to_string(&c - cases);
        std::string error;
        ASSERT_TRUE(vxtest::WriteFilm(path, c.spec, &error)) << error;
        const auto seen = FramesOf(path);
        std::vector<int> numbers, seconds;
        for (const Seen& s : seen) {
            numbers.push_back(s.number);
            seconds.push_back(int(std::lround(s.seconds)));
            EXPECT_EQ(s.width, 64);
            EXPECT_EQ(s.height, 64);
        }
        EXPECT_EQ(numbers, c.frames);
        EXPECT_EQ(seconds, c.frames);
    }
}

// H.264 in a transport stream as encoders write it (B-frames, a start offset, interlaced):
// the seek searches timestamps and lands past the point's key frame, yet each point gets
// the key frame at or before it.
TEST(LookFilmFrames, TransportStreamsGiveTheKeyFrameAtOrBeforeEachPoint)
{
    struct Case {
        const char* name;
        int fps, frames, gop, width, height;
        const char* params;
        std::vector<double> seconds;
    } cases[] = {
        // 20 s, points at 1.25, 3.75, ... 18.75 s.
        {"B-frames, key every 2 s", 25, 500, 50, 64, 64, "bframes=3:scenecut=0", {0, 2, 6, 8, 10, 12, 16, 18}},
        {"interlaced, key every 10 s", 25, 500, 250, 320, 240, "bframes=3:interlaced=1:scenecut=0", {0, 10}},
        {"open GOPs, key every 1 s", 30, 600, 30, 64, 64, "bframes=2:open-gop=1:keyint=30:min-keyint=30:scenecut=0",
         {1, 3, 6, 8, 11, 13, 16, 18}},
    };
    vxtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilmSpec s;
        s.container = "mpegts";
        s.codec = "libx264";
        s.fps = c.fps;
        s.frames = c.frames;
        s.gop = c.gop;
        s.width = c.width;
        s.height = c.height;
        s.textured = true;
        s.options = {{"x264-params", c.params}, {"preset", "ultrafast"}};
        const std::string path = dir.path() + "film.ts";
        std::string error;
        ASSERT_TRUE(vxtest::WriteFilm(path, s, &error)) << error;
        std::vector<double> seconds;
        for (const Seen& seen : FramesOf(path))
            seconds.push_back(std::round(seen.seconds * 100) / 100);
        EXPECT_EQ(seconds, c.seconds);
    }
}

TEST(LookFilmFrames, LimitsOnFramesAndSize)
{
    vxtest::TempDir dir;
    FilmSpec s;
    s.frames = 16;
    s.colours = vxtest::NumberedColours(16);
    s.width = 320;
    s.height = 96;
    const std::string path = dir.path() + "film.mkv";
    s.container = "matroska";
    ASSERT_TRUE(vxtest::WriteFilm(path, s));
    struct Case {
        const char* name;
        vx::FilmLimits limits;
        std::size_t frames;
    } cases[] = {
        {"defaults", {}, 8},
        {"four points", {.minPoints = 4, .maxPoints = 4}, 4},
        {"too wide", {.maxSide = 256}, 0},
        {"too many pixels", {.maxPixels = 320 * 95}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FramesOf(path, c.limits).size(), c.frames);
    }
    // Frames come at their full size, as a player shows them.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{640, 480}, {1280, 720}, {448, 672}, {200, 100}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        FilmSpec big;
        big.width = w;
        big.height = h;
        big.frames = 2;
        const std::string file = dir.path() + "big-" + std::to_string(w) + ".mp4";
        ASSERT_TRUE(vxtest::WriteFilm(file, big));
        const auto seen = FramesOf(file);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0].width, w);
        EXPECT_EQ(seen[0].height, h);
        EXPECT_EQ(seen[0].number, FrameNumber(RgbImage{1, 1, {200, 40, 40}})) << "the colour survives";
    }
}

TEST(LookFilmFrames, OnePointPerThirtySecondsFromEightToSixtyFour)
{
    const vx::FilmLimits limits;
    const struct {
        double seconds;
        int points;
    } cases[] = {
        {0, 1}, {-5, 1},   // length unknown: the first frame
        {1, 8}, {16, 8}, {240, 8}, {240.5, 9}, {600, 20}, {1890, 63}, {1920, 64}, {1921, 64},
        {36000, 64},       // ten hours
    };
    for (const auto& c : cases)
        EXPECT_EQ(vx::FilmPoints(c.seconds, limits), c.points) << c.seconds;
}

// A film whose only high-scoring scene lasts one span (the length over the points), put at
// several places: the start, the end, just after a point, just before one, across two.
TEST(LookFilmVerdict, ASceneAsLongAsOneSpanIsAlwaysCaught)
{
    const vx::LookClassifier byRed = [](const RgbImage& image) {
        const float r = float(MeanRed(image) / 255);
        return vx::LookProbabilities{0, 0, 1 - r, r, 0};
    };
    constexpr int kSeconds = 300;   // 10 points, one every 30 s, at 15, 45, ... 285 s
    const vx::FilmLimits limits;
    ASSERT_EQ(vx::FilmPoints(kSeconds, limits), 10);
    constexpr int kSpan = kSeconds / 10;
    vxtest::TempDir dir;
    for (int start : {0, kSeconds - kSpan, 16, 44, 45, 59, 60, 137, 255}) {
        SCOPED_TRACE(start);
        FilmSpec s;
        s.frames = kSeconds;
        s.colours.assign(kSeconds, {20, 128, 128});
        for (int i = start; i < start + kSpan; ++i)
            s.colours[std::size_t(i)] = {235, 128, 128};
        const std::string path = dir.path() + "scene-" + std::to_string(start) + ".mkv";
        s.container = "matroska";
        ASSERT_TRUE(vxtest::WriteFilm(path, s));
        const int fd = vxtest::OpenForJudging(path);
        std::vector<double> budgets;
        const vx::LookVerdict v = vx::JudgeFilmFile(fd, byRed, limits, [&](double b) { budgets.push_back(b); });
        ::close(fd);
        ASSERT_TRUE(v.judged);
        EXPECT_GT(v.score, 0.8f) << "the scene was seen";
        ASSERT_EQ(budgets.size(), 1u);
        EXPECT_DOUBLE_EQ(budgets[0], vx::FilmBudget({kSeconds, 10, 64, 64}));
    }
}

TEST(LookJobBudget, GrowsWithWhatTheFileDeclares)
{
    EXPECT_DOUBLE_EQ(vx::PictureBudget(0, 0), 1.0);
    EXPECT_NEAR(vx::PictureBudget(4000, 3000), 1 + 0.15 * 12, 1e-9);
    EXPECT_NEAR(vx::PictureBudget(6464, 4864), 1 + 0.15 * 6464 * 4864 / 1e6, 1e-9);   // 31 MP
    EXPECT_DOUBLE_EQ(vx::PictureBudget(65535, 65535), 16.0);
    EXPECT_NEAR(vx::FilmBudget({600, 20, 1280, 720}), 4 + 20 * (0.05 + 0.1 * 0.9216), 1e-9);
    EXPECT_NEAR(vx::FilmBudget({0, 1, 0, 0}), 4 + 0.15, 1e-9);
    EXPECT_DOUBLE_EQ(vx::FilmBudget({36000, 64, 16384, 4096}), 120.0);
}

// Which corner of a frame holds the white quarter the film writer marks the top left with.
std::string WhiteCorner(const RgbImage& image)
{
    auto brightness = [&](bool right, bool bottom) {
        const int x = right ? image.width * 3 / 4 : image.width / 4;
        const int y = bottom ? image.height * 3 / 4 : image.height / 4;
        return image.pixels[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 3 + 1];
    };
    std::string corner;
    for (const auto& [name, right, bottom] : {std::tuple{"top left", false, false}, {"top right", true, false},
                                              {"bottom left", false, true}, {"bottom right", true, true}})
        if (brightness(right, bottom) > 200)
            corner += corner.empty() ? name : std::string(", ") + name;
    return corner;
}

std::vector<std::int32_t> Matrix(double clockwise, bool hflip = false, bool vflip = false)
{
    std::vector<std::int32_t> m(9);
    av_display_rotation_set(m.data(), clockwise);
    av_display_matrix_flip(m.data(), hflip, vflip);
    return m;
}

// A film's display matrix turns and mirrors its frames as a player shows them; a matrix
// that is not a quarter turn or a mirror leaves them upright.
TEST(LookFilmFrames, TheDisplayMatrixTurnsTheFrames)
{
    vxtest::TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::int32_t> matrix;
        bool sidesSwapped;
        const char* corner;   // where the stored top left is seen
    } cases[] = {
        {"none", {}, false, "top left"},
        {"upright", Matrix(0), false, "top left"},
        {"a quarter turn clockwise", Matrix(90), true, "top right"},
        {"half a turn", Matrix(180), false, "bottom right"},
        {"a quarter turn anticlockwise", Matrix(-90), true, "bottom left"},
        {"mirrored left to right", Matrix(0, true), false, "top right"},
        {"mirrored top to bottom", Matrix(0, false, true), false, "bottom left"},
        {"a quarter turn, mirrored", Matrix(90, true), true, "top left"},
        {"turned by 45 degrees", Matrix(45), false, "top left"},
        {"stretched, not turned", {2 << 16, 0, 0, 0, 1 << 16, 0, 0, 0, 1 << 30}, false, "top left"},
        {"all zero", std::vector<std::int32_t>(9), false, "top left"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilmSpec s;
        s.width = 64;
        s.height = 48;
        s.frames = 2;
        s.marked = true;
        s.colours = {{20, 20, 160}};
        s.displayMatrix = c.matrix;
        const std::string file = dir.path() + "turned-" + std::to_string(n++) + ".mp4";
        ASSERT_TRUE(vxtest::WriteFilm(file, s));
        const vx::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        std::vector<RgbImage> frames;
        vx::ReadFilmFrames(fd.get(), {.minPoints = 1, .maxPoints = 1}, [&](double, const RgbImage& f) { frames.push_back(f); });
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].width, c.sidesSwapped ? 48 : 64);
        EXPECT_EQ(frames[0].height, c.sidesSwapped ? 64 : 48);
        EXPECT_EQ(WhiteCorner(frames[0]), c.corner);
    }
}

TEST(LookFilmVerdict, TheHighestScoringFrameGivesTheVerdict)
{
    // A stand-in model: the adult score is the frame's mean red.
    const vx::LookClassifier byRed = [](const RgbImage& image) {
        const float r = float(MeanRed(image) / 255);
        return vx::LookProbabilities{0, 0, 1 - r, r, 0};
    };
    struct Case {
        const char* name;
        std::vector<std::array<std::uint8_t, 3>> colours;   // one a second, 16 s
        float score;
        float frameSeconds;   // of the first frame with the highest score
    } cases[] = {
        {"one red frame among dark ones", {{10, 128, 128}, {10, 128, 128}, {10, 128, 128}, {240, 128, 128}}, 240.f / 255, 3},
        {"all dark", {{30, 128, 128}}, 30.f / 255, 1},
        // The red frame at 2 s is between points (1 s and 3 s): never judged.
        {"a frame between points", {{10, 128, 128}, {10, 128, 128}, {240, 128, 128}, {10, 128, 128}}, 10.f / 255, 1},
    };
    vxtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilmSpec s;
        s.frames = 16;
        s.colours = c.colours;
        const std::string path = dir.path() + "film-" + std::to_string(&c - cases) + ".mp4";
        ASSERT_TRUE(vxtest::WriteFilm(path, s));
        const int fd = vxtest::OpenForJudging(path);
        const vx::LookVerdict v = vx::JudgeFilmFile(fd, byRed);
        ::close(fd);
        EXPECT_TRUE(v.judged);
        EXPECT_NEAR(v.score, c.score, 0.03);
        EXPECT_FLOAT_EQ(v.score, vx::AdultScore(v.probabilities));
        EXPECT_NEAR(v.frameSeconds, c.frameSeconds, 0.01);
    }
    // Not a film: not judged, the model never asked.
    const int fd = vxtest::OpenForJudging(dir.File("not-a-film.mp4", std::string(4096, 'x')));
    bool asked = false;
    const vx::LookVerdict v = vx::JudgeFilmFile(fd, [&](const RgbImage&) {
        asked = true;
        return vx::LookProbabilities{};
    });
    ::close(fd);
    EXPECT_FALSE(v.judged);
    EXPECT_EQ(v.why, vx::NotJudged::Undecodable);
    EXPECT_FALSE(asked);

    // A film with no picture at all: no video stream.
    FilmSpec audio;
    audio.container = "matroska";
    audio.audioOnly = true;
    audio.frames = 4;
    const std::string silent = dir.path() + "silent.mkv";
    ASSERT_TRUE(vxtest::WriteFilm(silent, audio));
    const int afd = vxtest::OpenForJudging(silent);
    const vx::LookVerdict none = vx::JudgeFilmFile(afd, [](const RgbImage&) { return vx::LookProbabilities{}; });
    ::close(afd);
    EXPECT_FALSE(none.judged);
    EXPECT_EQ(none.why, vx::NotJudged::NoVideo);
}

} // namespace
