// The picture model against nsfwjs itself (tests/data/look/reference.csv, made by
// scripts/look/make_reference.sh: nsfwjs decodes and classifies the files themselves), its
// input resize, and loading a missing or damaged file.
#include "look/judge/JudgeSide.h"
#include "platform/UniqueFd.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kData = VX_LOOK_TEST_DATA;

vx::LookModel& Model()
{
    static vx::LookModel model;
    if (!model.Loaded()) {
        std::string error;
        EXPECT_TRUE(model.Load(vx::LookModelPath(), &error)) << error;
    }
    return model;
}

std::map<std::string, vx::LookProbabilities> ReadReference()
{
    std::map<std::string, vx::LookProbabilities> rows;
    std::ifstream in(kData / "reference.csv");
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string name, value;
        std::getline(fields, name, ',');
        vx::LookProbabilities p{};
        for (float& v : p) {
            std::getline(fields, value, ',');
            v = std::stof(value);
        }
        rows[name] = p;
    }
    return rows;
}

// Every reference picture (JPEG at several sizes, progressive, turned by EXIF; PNG, some
// transparent or turned by eXIf; HEIF, AVIF, WebP, GIF, TIFF), decoded by our own decoders
// from the file as the judge does, gives the five probabilities nsfwjs gives for the same
// file.
TEST(LookModel, EqualsTheReferenceOnEveryPicture)
{
    const auto reference = ReadReference();
    std::vector<fs::path> pictures;
    for (const auto& entry : fs::directory_iterator(kData / "pictures"))
        pictures.push_back(entry.path());
    std::sort(pictures.begin(), pictures.end());
    ASSERT_GE(pictures.size(), 30u);
    ASSERT_EQ(reference.size(), pictures.size()) << "reference.csv is not up to date";

    float largest = 0;
    std::string largestAt;
    for (const fs::path& path : pictures) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const vx::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.ok());
        // As the judge decodes it: only where the model's resize reads, the same pixels
        // there as the whole picture decoded.
        vx::LookSamples samples;
        ASSERT_TRUE(vx::SamplePictureForLook(fd.get(), &samples));
        vx::RgbImage image;
        ASSERT_TRUE(vx::DecodePictureForLook(fd.get(), &image));
        const vx::LookSamples whole = vx::LookSamplesOf(image);
        EXPECT_EQ(samples.width, whole.width);
        EXPECT_EQ(samples.height, whole.height);
        EXPECT_EQ(samples.rows, whole.rows);
        EXPECT_EQ(samples.columns, whole.columns);
        EXPECT_TRUE(samples.pixels == whole.pixels);
        const auto row = reference.find(name);
        ASSERT_NE(row, reference.end());
        const vx::LookProbabilities p = Model().Classify(samples);
        for (std::size_t i = 0; i < p.size(); ++i) {
            EXPECT_NEAR(p[i], row->second[i], 0.002f) << "class " << i;
            const float diff = std::fabs(p[i] - row->second[i]);
            if (diff > largest) {
                largest = diff;
                largestAt = name;
            }
        }
    }
    std::printf("largest difference from the reference: %.7f (%s)\n", largest,
                    largestAt.c_str());
}

TEST(LookModel, ProbabilitiesOfAnyPictureSumToOne)
{
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {224, 224}, {3, 500}}) {
        vx::RgbImage image{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = static_cast<std::uint8_t>(i * 37 % 251);
        const vx::LookProbabilities p = Model().Classify(image);
        float sum = 0;
        for (float v : p) {
            EXPECT_GE(v, 0.0f);
            sum += v;
        }
        EXPECT_NEAR(sum, 1.0f, 1e-4f) << w << "x" << h;
    }
}

// The resize keeps the corners on the source's corners (not half a pixel in), takes a
// picture of the model's size as it is, and spreads a single pixel over the whole input.
TEST(LookModel, InputResizeAlignsCorners)
{
    constexpr int S = vx::kLookInputSide;
    constexpr std::size_t kPlane = std::size_t{S} * S;
    std::vector<float> planes(3 * kPlane);
    auto at = [&](int c, int y, int x) { return planes[std::size_t(c) * kPlane + std::size_t(y) * S + std::size_t(x)]; };

    // Two pixels side by side, black and white: a straight ramp from 0 to 1 along x.
    vx::RgbImage ramp{2, 1, {0, 0, 0, 255, 255, 255}};
    vx::LookInput(ramp, planes.data());
    for (int x : {0, 1, 57, 111, 222, 223})
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(at(c, 0, x), float(x) / (S - 1), 1e-6f) << x;
            EXPECT_EQ(at(c, 223, x), at(c, 0, x));
        }

    // Four corners of different colours land on the four corners exactly.
    vx::RgbImage corners{2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 51, 102, 153}};
    vx::LookInput(corners, planes.data());
    EXPECT_EQ(at(0, 0, 0), 1.0f);
    EXPECT_EQ(at(1, 0, S - 1), 1.0f);
    EXPECT_EQ(at(2, S - 1, 0), 1.0f);
    EXPECT_FLOAT_EQ(at(0, S - 1, S - 1), 0.2f);
    EXPECT_FLOAT_EQ(at(2, S - 1, S - 1), 0.6f);

    // The model's own size: every value is the pixel / 255, in R, G, B planes.
    vx::RgbImage exact{S, S, std::vector<std::uint8_t>(kPlane * 3)};
    for (std::size_t i = 0; i < exact.pixels.size(); ++i)
        exact.pixels[i] = static_cast<std::uint8_t>(i % 256);
    vx::LookInput(exact, planes.data());
    for (int y : {0, 100, 223})
        for (int x : {0, 7, 223})
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(at(c, y, x),
                          float(exact.pixels[(std::size_t(y) * S + std::size_t(x)) * 3 + std::size_t(c)] / 255.0));

    vx::RgbImage dot{1, 1, {10, 20, 30}};
    vx::LookInput(dot, planes.data());
    EXPECT_EQ(*std::min_element(planes.begin(), planes.begin() + kPlane), float(10 / 255.0));
    EXPECT_EQ(*std::max_element(planes.begin(), planes.begin() + kPlane), float(10 / 255.0));
    EXPECT_EQ(at(2, 200, 13), float(30 / 255.0));
}

TEST(LookModel, TheModelFileIsFoundBesideTheProgram)
{
    const std::string path = vx::LookModelPath();
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_EQ(fs::path(path).filename(), "nsfw_mobilenet_v2_mid.onnx");
}

// A missing or damaged model file is refused with a reason, and nothing is classified.
TEST(LookModel, MissingOrDamagedFilesAreRefused)
{
    vxtest::TempDir dir;
    std::ifstream in(vx::LookModelPath(), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 1000u);
    std::string flipped = whole;
    for (std::size_t i = whole.size() / 3; i < whole.size() / 3 + 64; ++i)
        flipped[i] = static_cast<char>(~flipped[i]);

    struct Case {
        const char* name;
        std::string path;
        bool mayLoad;   // a flipped run of bytes may fall inside a weight and go unnoticed
    };
    const Case cases[] = {
        {"missing", dir.path() + "none.onnx", false},
        {"a folder", dir.Dir("folder.onnx"), false},
        {"empty", dir.File("empty.onnx", ""), false},
        {"text", dir.File("text.onnx", "not a model at all\n"), false},
        {"first half", dir.File("half.onnx", whole.substr(0, whole.size() / 2)), false},
        {"header only", dir.File("head.onnx", whole.substr(0, 200)), false},
        {"bytes flipped", dir.File("flipped.onnx", flipped), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vx::LookModel model;
        std::string error;
        if (model.Load(c.path, &error)) {
            EXPECT_TRUE(c.mayLoad);
            continue;
        }
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(model.Loaded());
        const vx::LookProbabilities p = model.Classify(vx::RgbImage{1, 1, {1, 2, 3}});
        EXPECT_EQ(p, vx::LookProbabilities{});
    }

    // A model that failed to load can load the real file afterwards.
    vx::LookModel model;
    std::string error;
    EXPECT_FALSE(model.Load(cases[0].path, &error));
    EXPECT_TRUE(model.Load(vx::LookModelPath(), &error)) << error;
    EXPECT_TRUE(model.Loaded());
}

} // namespace
