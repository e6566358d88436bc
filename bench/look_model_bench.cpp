// Judging one picture by its look, in-process: the model's inference alone, and a camera
// JPEG decoded as the judge decodes it (the model's reference pixels, where its resize
// reads them) and classified, against its floor (a plain full-size libjpeg decode plus one
// inference).
#include "bench/bench.h"
#include "look/judge/JudgeSide.h"
#include "platform/UniqueFd.h"
#include "tests/support/PictureFiles.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using vxbench::MsSince;

using vxbench::Median;

// A 4000 x 3000 picture with a camera's fine texture (about 5 MB as a JPEG).
std::string CameraJpeg12Mp()
{
    return vxtest::EncodeJpeg(vxtest::TexturedPicture(4000, 3000));
}

// libjpeg alone at full size, into one reused row.
double PlainFullDecodeMs(const std::string& path)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return -1;
    const auto start = Clock::now();
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    std::vector<JSAMPLE> row(std::size_t{cinfo.output_width} * 3);
    JSAMPROW p = row.data();
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, &p, 1);
    jpeg_finish_decompress(&cinfo);
    const double ms = MsSince(start);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return ms;
}

void LookModelBench()
{
    vx::LookModel model;
    std::string error;
    auto start = Clock::now();
    if (!model.Load(vx::LookModelPath(), &error)) {
        std::fprintf(stderr, "look bench: %s\n", error.c_str());
        return;
    }
    vxbench::Print("look_model_load_ms", MsSince(start));

    vx::RgbImage square{vx::kLookInputSide, vx::kLookInputSide, {}};
    square.pixels.resize(std::size_t{vx::kLookInputSide} * vx::kLookInputSide * 3);
    for (std::size_t i = 0; i < square.pixels.size(); ++i)
        square.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
    for (int i = 0; i < 3; ++i)   // the first runs set up the network's buffers
        model.Classify(square);
    std::vector<double> infer;
    for (int i = 0; i < 50; ++i) {
        start = Clock::now();
        model.Classify(square);
        infer.push_back(MsSince(start));
    }
    const double inferMs = Median(infer);
    vxbench::Print("look_infer_ms", inferMs);

    const std::string path =
        (std::filesystem::temp_directory_path() / ("vexilo-look-bench-" + std::to_string(::getpid()) + ".jpg"))
            .string();
    {
        const std::string bytes = CameraJpeg12Mp();
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<double> picture, floorDecode;
    for (int i = 0; i < 11; ++i) {
        const vx::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        start = Clock::now();
        // As the judge does it: decoded where the model's resize reads it.
        vx::LookSamples samples;
        if (!vx::SamplePictureForLook(fd.get(), &samples)) {
            std::fprintf(stderr, "look bench: the 12 MP JPEG did not decode\n");
            break;
        }
        model.Classify(samples);
        picture.push_back(MsSince(start));
        floorDecode.push_back(PlainFullDecodeMs(path));
    }
    std::filesystem::remove(path);
    const double pictureMs = Median(picture);
    const double floorMs = Median(floorDecode) + inferMs;
    vxbench::Print("look_picture_ms_12mp", pictureMs);
    vxbench::Print("look_floor_ms_12mp", floorMs);
    vxbench::Print("look_picture_over_floor_12mp", pictureMs / floorMs);
}

const vxbench::Register kLookModel("look", LookModelBench);

} // namespace
