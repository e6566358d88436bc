// vexilo-judge end to end, through the window's client: found beside the program, its model,
// and films that are damaged or made to hurt.
#include "look/LookJudgeClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/look/FilmWriter.h"
#include "tests/support/look/JudgeTesting.h"
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <random>

using namespace std::chrono_literals;
using vx::LookJudgeClient;
using vx::LookKind;
using vxtest::FilmSpec;

namespace {

std::string Read(const std::string& path)
{
    return vxtest::ReadFile(path);
}

// Writes the film described by spec into the temporary folder under name and returns its bytes; a
// film that cannot be written records a test failure but the function still returns whatever
// reading that path gives.
std::string Film(const vxtest::TempDir& dir, const std::string& name, const FilmSpec& spec)
{
    const std::string path = dir.path() + name;
    std::string error;
    EXPECT_TRUE(vxtest::WriteFilm(path, spec, &error)) << error;
    return Read(path);
}

// Protocol buffers, as far as a small ONNX file needs them.
std::string Varint(std::uint64_t v)
{
    // Encodes v as a protocol buffer varint, seven bits per byte, least significant group first,
    // with the high bit set on every byte but the last. For example 300: the low seven bits are
    // 44, and 300 > 127, so the first byte is 0xAC; then v becomes 2, giving 0x02. The do-while
    // makes zero come out as the single byte 0x00.
    std::string out;
    do {
        out += char((v & 0x7f) | (v > 0x7f ? 0x80 : 0));
        v >>= 7;
    } while (v);
    return out;
}
// A varint field: the key is the field number shifted left by three with wire type 0, then the
// value as a varint.
std::string Field(int number, std::uint64_t value) { return Varint(std::uint64_t(number) << 3) + Varint(value); }
std::string Field(int number, const std::string& bytes)
{
    // A length-delimited field (wire type 2): the key, the byte count as a varint, then the bytes
    // themselves.
    return Varint((std::uint64_t(number) << 3) | 2) + Varint(bytes.size()) + bytes;
}

// A well-formed ONNX model that is another network: y = Identity(x), x a 1 x 3 x 224 x 224
// float tensor, so its output is no five probabilities.
std::string IdentityModel()
{
    // Built from the inside out: each of the four dimensions is a dim entry holding its value, the
    // tensor type pairs element type 1 (float) with that shape, and the same type serves for both
    // the graph input x and output y.
    std::string shape;
    for (int d : {1, 3, 224, 224})
        shape += Field(1, Field(1, std::uint64_t(d)));
    const std::string tensor = Field(1, Field(1, std::uint64_t(1)) + Field(2, shape));
    const std::string node = Field(1, std::string("x")) + Field(2, std::string("y")) +
                             Field(3, std::string("id")) + Field(4, std::string("Identity"));
    const std::string graph = Field(1, node) + Field(2, std::string("g")) +
                              Field(11, Field(1, std::string("x")) + Field(2, tensor)) +
                              Field(12, Field(1, std::string("y")) + Field(2, tensor));
    // The model wraps the graph with an IR version of 7 and an opset import of version 13.
    return Field(1, std::uint64_t(7)) + Field(8, Field(2, std::uint64_t(13))) + Field(7, graph);
}

std::string Noise(std::size_t size, unsigned seed)
{
    // The same seed always yields the same bytes (each is the low byte of one mt19937 output), so
    // a failing case can be repeated exactly.
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = char(rng());
    return s;
}

void PutBig32(std::string& s, std::size_t at, std::uint32_t v)
{
    // Writes v big-endian into four bytes starting at `at`; there is no bounds check, so the
    // caller must make sure at + 4 <= s.size(). For example 0x01020304 becomes the bytes 01 02 03
    // 04.
    for (int i = 0; i < 4; ++i)
        s[at + std::size_t(i)] = char(v >> (24 - 8 * i));
}

std::uint32_t Big32(const std::string& s, std::size_t at)
{
    // The inverse of PutBig32: reads four bytes at `at` as a big-endian unsigned number.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | std::uint8_t(s[at + std::size_t(i)]);
    return v;
}

// An MP4 whose header claims ten hours, followed by 1 KB of data.
std::string TenHourMoov(const vxtest::TempDir& dir)
{
    FilmSpec spec;
    spec.frames = 16;
    std::string f = Film(dir, "ten-hours.mp4", spec);
    // A box's four-byte size comes just before its four-letter type, so stepping back four bytes
    // from the type gives the start of the box.
    const std::size_t moov = f.find("moov") - 4;
    // Keeps everything before the mdat box and appends the whole moov box, whose length is read
    // from its own size field, so the media data itself is left out.
    std::string header = f.substr(0, f.find("mdat") - 4) + f.substr(moov, Big32(f, moov));
    for (const char* box : {"mvhd", "mdhd"}) {
        const std::size_t at = header.find(box);
        // In these boxes the timescale sits 16 bytes after the type (past version/flags, creation
        // and modification times) and the duration 20 bytes after it. Setting duration to
        // timescale * 36000 makes it 36000 seconds, ten hours: a timescale of 1000 gives
        // 36,000,000.
        const std::uint32_t scale = Big32(header, at + 16);
        PutBig32(header, at + 20, scale * 36000);
    }
    // The track header's duration sits 24 bytes after its type and is counted in the movie's
    // timescale, so it is taken from mvhd's.
    PutBig32(header, header.find("tkhd") + 24, Big32(header, header.find("mvhd") + 16) * 36000);
    const std::size_t stts = header.find("stts");
    // The first stts entry's sample delta, 16 bytes after the type, is set so the 16 samples
    // together span ten hours in the media timescale. For example, a timescale of 12800 gives
    // 12800 * 36000 / 16 = 28,800,000 per sample.
    PutBig32(header, stts + 16, Big32(header, header.find("mdhd") + 16) * 36000 / 16);
    return header + Noise(1024, 3);
}

// An AVI whose index sends every frame past the end of the file.
std::string IndexPastTheEnd(const vxtest::TempDir& dir)
{
    FilmSpec spec;
    spec.container = "avi";
    spec.frames = 16;
    std::string f = Film(dir, "index.avi", spec);
    const std::size_t idx = f.find("idx1");
    // RIFF chunk sizes are little-endian, unlike the MP4 fields above, so they are assembled byte
    // by byte here.
    const std::uint32_t size = std::uint8_t(f[idx + 4]) | std::uint8_t(f[idx + 5]) << 8
                             | std::uint8_t(f[idx + 6]) << 16 | std::uint32_t(std::uint8_t(f[idx + 7])) << 24;
    // Each idx1 entry is 16 bytes: id, flags, offset and size. The offset at entry + 8 is
    // overwritten with a large value. The loop stops at the end of the chunk's declared size or at
    // the end of the file, whichever comes first.
    for (std::size_t e = idx + 8; e + 16 <= idx + 8 + size && e + 16 <= f.size(); e += 16)
        std::memcpy(&f[e + 8], "\xF0\xFF\xFF\x7F", 4);
    return f;
}

// Motion JPEG whose every picture claims to be 16000 x 16000.
std::string HugeFrames(const vxtest::TempDir& dir)
{
    FilmSpec spec;
    spec.container = "avi";
    spec.codec = "mjpeg";
    spec.frames = 8;
    std::string f = Film(dir, "huge.avi", spec);
    // Walks every FF C0 (baseline start-of-frame) marker; after the marker come a two-byte length
    // and a one-byte precision, so height and width occupy the four bytes at marker + 5.
    for (std::size_t at = f.find("\xFF\xC0"); at != std::string::npos; at = f.find("\xFF\xC0", at + 2)) {
        // Stops before writing past the end of the file when a marker sits too close to it.
        if (at + 9 > f.size())
            break;
        std::memcpy(&f[at + 5], "\x3E\x80\x3E\x80", 4);
    }
    return f;
}

class LookHelper : public ::testing::Test {
protected:
    // The helper's own model, where it looks for it.
    LookJudgeClient::Options Options()
    {
        LookJudgeClient::Options o;
        o.helperPath = VX_JUDGE_HELPER;
        return o;
    }
    // Yields nullopt when the client refuses the job; otherwise it waits up to 60 seconds for the
    // answer and, if asked, reports the wait through waited.
    std::optional<vx::LookVerdict> Judge(LookJudgeClient& judge, const std::string& path, LookKind kind,
                                         std::chrono::milliseconds* waited = nullptr)
    {
        if (!judge.Submit(vxtest::OpenForJudging(path), kind))
            return std::nullopt;
        return vxtest::WaitForAnswer(judge, 60s, waited);
    }

    vxtest::TempDir dir;
};

TEST_F(LookHelper, FoundBesideTheProgramAndReadyWithItsModel)
{
    EXPECT_EQ(vx::FindJudgeHelper(), std::string(VX_JUDGE_HELPER));
    // This judge stays prepared through the cases below, so its helper is the one child process
    // they expect to find.
    LookJudgeClient judge;   // every default
    std::string error;
    ASSERT_TRUE(judge.Prepare(&error)) << error;

    // A model that cannot be used is named where it belongs, with what to do; OpenCV's own
    // words go to standard error only.
    struct Case {
        const char* name;
        std::string model;
        vx::JudgeFailure failure;
        const char* says;
    } cases[] = {
        {"missing", dir.path() + "no-model.onnx", vx::JudgeFailure::ModelMissing, " がありません。"},
        {"damaged", dir.File("damaged.onnx", Noise(4096, 7)), vx::JudgeFailure::ModelDamaged,
         " が壊れていて読み込めません。"},
        {"cut short", dir.File("cut.onnx", Read(vx::JudgePlacesOfThisProgram().model).substr(0, 5000)),
         vx::JudgeFailure::ModelDamaged, " が壊れていて読み込めません。"},
        {"another network", dir.File("identity.onnx", IdentityModel()),
         vx::JudgeFailure::ModelNotThisNetwork, " が、このプログラムの使うモデルではありません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = Options();
        options.modelPath = c.model;
        {
            // Scoped so that each unusable client is destroyed before the process count is
            // checked; a Prepare that failed must leave no helper of its own behind.
            LookJudgeClient unusable(options);
            ::testing::internal::CaptureStderr();
            EXPECT_FALSE(unusable.Prepare(&error));
            const std::string stderrText = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(unusable.LastFailure(), c.failure) << stderrText;
            EXPECT_EQ(error, "見た目で判定するためのモデル " + c.model + c.says +
                                 "プログラムをビルドし直してください。");
            EXPECT_NE(stderrText.find(c.model), std::string::npos) << stderrText;
        }
        EXPECT_TRUE(vxtest::ChildProcesses().size() == 1) << "the first judge's helper alone";
    }
}

TEST_F(LookHelper, AFilmIsJudgedByItsFramesAndAPictureThatIsNoneIsNot)
{
    LookJudgeClient judge(Options());
    std::string error;
    ASSERT_TRUE(judge.Prepare(&error)) << error;
    const pid_t helper = judge.HelperPid();
    FilmSpec spec;
    spec.frames = 16;
    spec.colours = {{230, 60, 40}, {40, 60, 230}};
    const std::string film = dir.path() + "film.mp4";
    ASSERT_TRUE(vxtest::WriteFilm(film, spec));
    const auto v = Judge(judge, film, LookKind::Film);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->judged);
    float sum = 0;
    for (float p : v->probabilities)
        sum += p;
    EXPECT_NEAR(sum, 1, 0.01);
    // The score must be exactly what AdultScore makes of the same probabilities, not computed some
    // other way.
    EXPECT_FLOAT_EQ(v->score, vx::AdultScore(v->probabilities));

    const auto picture = Judge(judge, dir.File("not-a-picture.jpg", Noise(5000, 1)), LookKind::Picture);
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->judged);
    // Comparing the helper's pid proves that a file that fails to decode was answered by the same
    // process.
    EXPECT_EQ(judge.HelperPid(), helper) << "a file that does not decode costs no restart";
}

// Every container a video scan offers by name is read: H.264 in a transport stream among
// them, and Theora in Ogg.
TEST_F(LookHelper, FilmsInEachContainerAreJudged)
{
    struct Case {
        const char* name;
        const char* container;
        const char* codec;
    } cases[] = {
        {"a.ts", "mpegts", "libx264"},  {"b.m2ts", "mpegts", "mpeg2video"}, {"c.ogv", "ogg", "libtheora"},
        {"d.mkv", "matroska", "libx264"}, {"e.3gp", "3gp", "mpeg4"},       {"f.asf", "asf", "wmv2"},
        {"g.webm", "webm", "libvpx"},
    };
    LookJudgeClient judge(Options());
    std::string error;
    ASSERT_TRUE(judge.Prepare(&error)) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilmSpec spec;
        spec.container = c.container;
        spec.codec = c.codec;
        spec.frames = 16;
        spec.gop = 4;
        spec.width = 96;
        spec.height = 64;
        spec.colours = {{230, 60, 40}, {40, 60, 230}};
        const std::string path = dir.path() + c.name;
        // A container or codec the local encoder cannot write is reported on standard error and
        // skipped rather than failed.
        if (!vxtest::WriteFilm(path, spec, &error)) {
            std::fprintf(stderr, "%s skipped: %s\n", c.name, error.c_str());
            continue;
        }
        const auto v = Judge(judge, path, LookKind::Film);
        ASSERT_TRUE(v);
        EXPECT_TRUE(v->judged) << vx::NotJudgedText(v->why);
    }
}

TEST_F(LookHelper, DamagedAndHostileFilmsEndWithinTheBudget)
{
    FilmSpec plain;
    plain.frames = 16;
    FilmSpec mkv = plain;
    mkv.container = "matroska";
    FilmSpec tracks = plain;
    tracks.container = "matroska";
    tracks.frames = 2;
    tracks.extraTracks = 10000;
    FilmSpec audio;
    audio.container = "matroska";
    audio.audioOnly = true;
    audio.frames = 4;

    struct Case {
        const char* name;
        std::function<std::string()> bytes;
        std::optional<bool> judged;   // nullopt: either, as long as it ends in time
    } cases[] = {
        {"mp4 cut in half", [&] { auto f = Film(dir, "a.mp4", plain); return f.substr(0, f.size() / 2); }, false},
        {"mkv cut in half", [&] { auto f = Film(dir, "b.mkv", mkv); return f.substr(0, f.size() / 2); }, std::nullopt},
        {"header then garbage", [&] { return Film(dir, "c.mkv", mkv).substr(0, 600) + Noise(65536, 2); }, std::nullopt},
        {"ten-hour moov over 1 KB", [&] { return TenHourMoov(dir); }, std::nullopt},
        {"10,000 tracks", [&] { return Film(dir, "d.mkv", tracks); }, std::nullopt},
        {"avi index past the end", [&] { return IndexPastTheEnd(dir); }, std::nullopt},
        {"16000 x 16000 frames", [&] { return HugeFrames(dir); }, false},
        {"audio only", [&] { return Film(dir, "e.mkv", audio); }, false},
        {"empty", [] { return std::string(); }, false},
        {"one frame", [&] { FilmSpec one = plain; one.frames = 1; return Film(dir, "f.mp4", one); }, true},
        {"a key frame only at the start", [&] { FilmSpec once = plain; once.gop = 1000; return Film(dir, "g.mp4", once); }, true},
        {"noise", [] { return Noise(200000, 4); }, false},
    };
    // One client serves every case, so a film that ends or wedges the helper has to be recovered
    // from before the good film that follows it.
    LookJudgeClient judge(Options());
    const std::string good = dir.path() + "good.mp4";
    ASSERT_TRUE(vxtest::WriteFilm(good, plain));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // Prepare is called before every case, not once, so each case starts from a prepared judge
        // even if the previous one ended its helper.
        ASSERT_TRUE(judge.Prepare(&error)) << error;
        // Each file is named by its index in cases and given the .mp4 extension, whatever
        // container it actually holds.
        const std::string path = dir.File(std::string("hostile-") + std::to_string(&c - cases) + ".mp4", c.bytes());
        // Each ends within its processor budget (or as not judged past it).
        const auto v = Judge(judge, path, LookKind::Film);
        ASSERT_TRUE(v);
        if (c.judged) {
            EXPECT_EQ(v->judged, *c.judged);
        }
        // The scan goes on: the next film is judged.
        const auto next = Judge(judge, good, LookKind::Film);
        ASSERT_TRUE(next);
        EXPECT_TRUE(next->judged);
    }
    judge.Shutdown();
    // After Shutdown no helper process may remain, even after the hostile cases.
    EXPECT_TRUE(vxtest::ChildProcesses().empty());
}

} // namespace
