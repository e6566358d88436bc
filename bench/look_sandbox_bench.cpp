// What the judging helper's system-call filter costs: the same pictures judged by the
// helper with its filter and by the same helper without it (the probe build's benchmark
// switch), one picture each in turn, in the same run. Part of "look".
#include "bench/bench.h"
#include "tests/support/PictureFiles.h"
#include "tests/support/look/HelperProcess.h"
#include <QImage>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using vxbench::MsSince;

std::vector<std::string> MakePictures(const std::string& dir)
{
    struct Kind {
        const char* ext;
        int count, width, height;
    };
    // 12 + 2 + 8 + 4 + 4 = 30 pictures; each kind is encoded once and its bytes written count
    // times.
    const Kind kinds[] = {{".jpg", 12, 1920, 1080}, {".jpg", 2, 4000, 3000}, {".png", 8, 1280, 800},
                          {".bmp", 4, 800, 600}, {".webp", 4, 640, 480}};
    std::vector<std::string> paths;
    for (const Kind& k : kinds) {
        const QImage picture = vxtest::TexturedPicture(k.width, k.height);
        const std::string ext = k.ext;
        // JPEGs use EncodeJpeg; other kinds pass the extension without its dot to Qt as the format
        // name.
        const std::string bytes = ext == ".jpg" ? vxtest::EncodeJpeg(picture)
                                                : vxtest::EncodeWithQt(picture, ext.c_str() + 1);
        for (int i = 0; i < k.count; ++i) {
            // Names come from a running index, p0 to p29, so repeated kinds never collide.
            paths.push_back(dir + "/p" + std::to_string(paths.size()) + ext);
            std::ofstream(paths.back(), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        }
    }
    return paths;
}

void LookSandboxBench()
{
    char tmpl[] = "/tmp/vexilo-bench-sandbox-XXXXXX";
    if (!::mkdtemp(tmpl))
        return;
    const std::string dir = tmpl;
    const std::vector<std::string> pictures = MakePictures(dir);
    vxtest::HelperProcess filtered, unfiltered;
    // Both helpers run the same binary, one with its filter turned off, and both must report
    // kReadyOk before any timing.
    if (!filtered.Start(VX_JUDGE_PROBE_HELPER) || !unfiltered.Start(VX_JUDGE_PROBE_HELPER, {"--no-syscall-filter"})
        || filtered.Ready() != vx::judgewire::kReadyOk || unfiltered.Ready() != vx::judgewire::kReadyOk) {
        std::fprintf(stderr, "look_sandbox: the helpers did not start\n");
        std::filesystem::remove_all(dir);
        return;
    }
    double withMs = 0, withoutMs = 0;
    int judged = 0;
    std::uint32_t id = 0;
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            // One descriptor serves both judgements of the picture.
            const int fd = ::open(pictures[i].c_str(), O_RDONLY | O_CLOEXEC);
            // Which goes first alternates, so that neither always finds the file cache warm.
            for (int turn = 0; turn < 2; ++turn) {
                // For picture 0 in pass 0 the filtered helper goes first, for picture 1 the
                // unfiltered one; each pass flips this again.
                const bool withFilter = (turn == 0) == ((i + pass) % 2 == 0);
                vxtest::HelperProcess& helper = withFilter ? filtered : unfiltered;
                const auto start = vxbench::BenchClock::now();
                // `++id` gives every request its own number, starting at 1.
                const auto v = helper.Judge(fd, vx::LookKind::Picture, ++id);
                (withFilter ? withMs : withoutMs) += MsSince(start);
                // Counts only verdicts that came back and were judged.
                judged += v && v->judged;
            }
            ::close(fd);
        }
    }
    // 3 passes x 30 pictures = 90 judgements per helper, so the figures are mean ms per picture.
    const double n = 3.0 * double(pictures.size());
    vxbench::Print("look_sandbox_filtered_ms", withMs / n);
    vxbench::Print("look_sandbox_unfiltered_ms", withoutMs / n);
    // Above 1 means the filtered helper took longer in total.
    vxbench::Print("look_sandbox_overhead_ratio", withoutMs > 0 ? withMs / withoutMs : 0);
    filtered.Stop();
    unfiltered.Stop();
    std::filesystem::remove_all(dir);
    // Both helpers together should make 180 judgements.
    if (judged != int(2 * n))
        std::fprintf(stderr, "look_sandbox: %d of %d judgements made\n", judged, int(2 * n));
}

const vxbench::Register kLookSandbox("look", LookSandboxBench);

} // namespace
