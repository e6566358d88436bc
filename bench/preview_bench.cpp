#include "bench/bench.h"
#include "detect/Preview.h"
#include "tests/support/PictureFiles.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A 6000 x 4000 camera-sized JPEG. With `detail` it carries fine texture and weighs what a
// camera's file does (about 8 MB); without, it is smooth and small (entropy decoding, which
// no scale can skip, then costs little).
std::string MakeCameraJpeg(bool detail)
{
    const int w = 6000, h = 4000;
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = static_cast<uchar>(x * 255 / w);
            row[3 * x + 1] = static_cast<uchar>(y * 255 / h);
            row[3 * x + 2] = detail ? static_cast<uchar>(((x * x + 3 * y) ^ (x >> 2) ^ (y * 5)) & 0xFF)
                                    : static_cast<uchar>((x + y) * 255 / (w + h));
        }
    }
    return vxtest::EncodeJpeg(img);
}

double MedianMs(const std::string& path, QSize area, int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto picture = vx::LoadPreviewPicture(path, area);
        const auto stop = std::chrono::steady_clock::now();
        if (picture.result != vx::PictureLoad::Loaded) {
            std::fprintf(stderr, "preview bench: picture did not load\n");
            return -1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void Measure(const std::string& folder, bool detail, const char* scaledName, const char* fullName)
{
    const std::string path = folder + (detail ? "/camera.jpg" : "/smooth.jpg");
    const std::string bytes = MakeCameraJpeg(detail);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const double scaled = MedianMs(path, vx::kPreviewArea, 9);
    const double full = MedianMs(path, QSize(), 5);
    vxbench::Print(scaledName, scaled);
    vxbench::Print(fullName, full);
}

void PreviewBench()
{
    char folder[] = "/tmp/vexilo-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::fprintf(stderr, "preview bench: no temp folder\n");
        return;
    }
    Measure(folder, true, "preview_scaled_ms", "preview_full_ms");
    Measure(folder, false, "preview_smooth_scaled_ms", "preview_smooth_full_ms");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

const vxbench::Register reg("preview", PreviewBench);

} // namespace
