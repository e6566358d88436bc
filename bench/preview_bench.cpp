/*
 * Measures how fast and how heavy previews of large JPEGs are. A camera-sized picture is timed
 * three ways: entropy decoding alone, the scaled preview and a full decode. The ratios show how
 * close the preview comes to the unavoidable floor, and progressive and smooth variants follow.
 * Then crafted pictures with huge declared frames, long or odd scan scripts, or dense noise are
 * each previewed three times in forked children, and the worst median time, processor time and
 * peak memory are printed. Every file lives in one temporary folder that is removed at the end.
 */
#include "bench/bench.h"
#include "detect/Preview.h"
#include "tests/support/PictureFiles.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using vxbench::MsSince;

using vxbench::Median;

QImage CameraPicture(bool detail)
{
    return vxtest::TexturedPicture(6000, 4000, detail);
}

// A 6000 x 4000 camera-sized JPEG. With `detail` it carries fine texture and weighs what a
// camera's file does (about 8 MB); without, it is smooth and small (entropy decoding, which
// no scale can skip, then costs little).
std::string MakeCameraJpeg(bool detail, bool progressive = false)
{
    vxtest::JpegOptions o;
    o.progressive = progressive;
    return vxtest::EncodeJpeg(CameraPicture(detail), o);
}

// Writes through a temporary stream that closes at the end of the statement, and returns the path
// so one call can both make and name a file.
std::string Write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Returns the median of `runs` preview loads, or -1 as soon as one load does not succeed.
double PreviewMs(const std::string& path, QSize area, int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const auto picture = vx::LoadPreviewPicture(path, area);
        ms.push_back(MsSince(start));
        if (picture.result != vx::PictureLoad::Loaded) {
            std::fprintf(stderr, "preview bench: picture did not load\n");
            return -1;
        }
    }
    return Median(ms);
}

// Freed memory stays with the process and is handed out again, so that repeated decodes
// measure decoding, not the kernel supplying fresh pages for the library's big buffers.
class ReusedHeap {
public:
    // Setting the mmap limit to zero serves even large blocks from the heap, and the 1 GiB trim
    // threshold stops free from returning them to the kernel.
    ReusedHeap()
    {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    // Puts back glibc's default limits and hands the retained memory back, so later measurements
    // start from a normal heap.
    ~ReusedHeap()
    {
        mallopt(M_MMAP_MAX, 65536);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        malloc_trim(0);
    }
};

// Opens the file and reads the JPEG header with libjpeg's standard error manager; the destructor
// tears the decoder down before closing the file.
struct StdioJpeg {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    FILE* file;
    explicit StdioJpeg(const std::string& path) : file(std::fopen(path.c_str(), "rb"))
    {
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, file);
        jpeg_read_header(&cinfo, TRUE);
    }
    ~StdioJpeg()
    {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
    }
};

// A real decode at full size into one row buffer that every run reuses.
double FullDecodeMs(const std::string& path, int runs)
{
    ReusedHeap heap;
    // Static so the row's storage outlives the call and later calls reuse its capacity.
    static std::vector<JSAMPLE> row;
    std::vector<double> ms;
    for (int i = 0; i < runs + 1; ++i) {
        const auto start = Clock::now();
        StdioJpeg j(path);
        j.cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&j.cinfo);
        // One RGB row needs three bytes per output pixel, e.g. 18000 bytes for a 6000-pixel-wide
        // picture.
        row.resize(std::size_t{j.cinfo.output_width} * 3);
        JSAMPROW p = row.data();
        while (j.cinfo.output_scanline < j.cinfo.output_height)
            jpeg_read_scanlines(&j.cinfo, &p, 1);
        jpeg_finish_decompress(&j.cinfo);
        if (i > 0)   // the first run only warms the heap
            ms.push_back(MsSince(start));
    }
    return Median(ms);
}

// The coefficients alone: the entropy decoding no scale can skip.
double EntropyFloorMs(const std::string& path, int runs)
{
    ReusedHeap heap;
    std::vector<double> ms;
    for (int i = 0; i < runs + 1; ++i) {
        const auto start = Clock::now();
        StdioJpeg j(path);
        // Reads every scan's coefficients without inverse transforms or colour conversion, leaving
        // only entropy decoding in the time.
        jpeg_read_coefficients(&j.cinfo);
        jpeg_finish_decompress(&j.cinfo);
        if (i > 0)
            ms.push_back(MsSince(start));
    }
    return Median(ms);
}

struct ChildFigures {
    // Each figure stays -1 when the child could not be started or did not report.
    double ms = -1;
    double cpuMs = -1;   // the child's own processor time, which other processes cannot add to
    double peakMb = -1;
};

double CpuMs(const rusage& r)
{
    // User plus system time in milliseconds; 1 s user and 0.5 s system give 1500.
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
           (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// One preview in a child process of its own, so that its peak memory is its own.
ChildFigures PreviewInChild(const std::string& path)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        const auto start = Clock::now();
        // Runs after the fork, so memory reached here counts only against the child.
        vx::LoadPreviewPicture(path, vx::kPreviewArea);
        ChildFigures f;
        f.ms = MsSince(start);
        getrusage(RUSAGE_SELF, &after);
        f.cpuMs = CpuMs(after) - CpuMs(before);
        // ru_maxrss is in kilobytes on Linux, so a rise from 51200 to 153600 gives 100 MB.
        f.peakMb = static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024.0;
        const ssize_t n = write(fds[1], &f, sizeof f);
        // _exit skips atexit handlers and static destructors, which belong to the parent's state;
        // the exit code only says whether the whole struct went down the pipe.
        _exit(n == sizeof f ? 0 : 1);
    }
    close(fds[1]);
    ChildFigures f;
    // A short read, including one from a child that died before writing, leaves every figure at
    // -1.
    if (pid < 0 || read(fds[0], &f, sizeof f) != sizeof f)
        f = {};
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return f;
}

std::vector<jpeg_scan_info> HundredScans()
{
    // One DC scan of all three components comes first, then single-coefficient AC scans per
    // component until there are 100: 63 for the first component and 36 for the second.
    std::vector<jpeg_scan_info> scans{vxtest::JpegScan({0, 1, 2}, 0, 0, 0, 0)};
    for (int c = 0; c < 3 && scans.size() < 100; ++c)
        for (int k = 1; k < 64 && scans.size() < 100; ++k)
            scans.push_back(vxtest::JpegScan({c}, k, k, 0, 0));
    return scans;
}

std::vector<jpeg_scan_info> DcRefinedBitByBit()
{
    std::vector<jpeg_scan_info> scans{vxtest::JpegScan({0, 1, 2}, 0, 0, 0, 10)};   // the most the encoder takes
    for (int c = 0; c < 3; ++c)
        scans.push_back(vxtest::JpegScan({c}, 1, 63, 0, 0));
    // Ten DC-only refinement scans follow, the last two arguments stepping from (10, 9) down to
    // (1, 0), for 14 scans in all.
    for (int al = 9; al >= 0; --al)
        scans.push_back(vxtest::JpegScan({0, 1, 2}, 0, 0, al + 1, al));
    return scans;
}

std::string Encoded(const QImage& picture, bool progressive, bool arithmetic,
                    std::vector<jpeg_scan_info> scans = {})
{
    vxtest::JpegOptions o;
    o.progressive = progressive;
    o.arithmetic = arithmetic;
    o.scans = std::move(scans);
    return vxtest::EncodeJpeg(picture, o);
}

std::string RepeatFirstScan(const std::string& jpeg, int times)
{
    // 0xDA is the JPEG start-of-scan marker; sos steps back two bytes from the position found, and
    // the search for the scan's end starts two bytes past sos.
    const std::size_t sos = vxtest::FindJpegMarker(jpeg, 0xDA) - 2;
    std::size_t end = sos + 2;
    while (end + 1 < jpeg.size()) {
        const auto b = static_cast<unsigned char>(jpeg[end]);
        const auto n = static_cast<unsigned char>(jpeg[end + 1]);
        // Stops at the first real marker: FF followed by a byte that is not a stuffed zero, not
        // another FF fill byte and not a restart marker D0 to D7.
        if (b == 0xFF && n != 0 && n != 0xFF && (n < 0xD0 || n > 0xD7))
            break;
        ++end;
    }
    // The output is the header up to the scan, the scan `times` over, then the rest of the file,
    // so with 50 the first scan appears 50 times.
    std::string out = jpeg.substr(0, sos);
    for (int i = 0; i < times; ++i)
        out += jpeg.substr(sos, end - sos);
    return out + jpeg.substr(end);
}

// Noise: every coefficient carries data, so the entropy-coded bytes outweigh the blocks.
using vxtest::EverySuccessiveApproximationStep;
using vxtest::NoisePicture;

std::string HeavyJpeg(const QImage& picture, bool progressive, bool arithmetic,
                      std::vector<jpeg_scan_info> scans = {})
{
    vxtest::JpegOptions o;
    o.quality = 100;
    o.progressive = progressive;
    o.arithmetic = arithmetic;
    o.scans = std::move(scans);
    return vxtest::EncodeJpeg(picture, o);
}

// Pictures made to cost: huge declared frames over little data, long and odd scan scripts,
// and valid pictures heavy in data.
void HostileFigures(const std::string& folder)
{
    const QImage small = vxtest::GradientPicture(64, 48);
    // Rewrites the declared frame to 15000 x 15000 over the data of a 64 x 48 picture.
    auto huge = [](const std::string& jpeg) { return vxtest::WithDeclaredSize(jpeg, 15000, 15000); };
    using Maker = std::function<std::string()>;
    const std::vector<std::pair<const char*, Maker>> pictures = {
        {"100 Huffman scans", [&] { return huge(Encoded(small, true, false, HundredScans())); }},
        {"100 arithmetic scans", [&] { return huge(Encoded(small, true, true, HundredScans())); }},
        {"standard progression", [&] { return huge(Encoded(small, true, false)); }},
        {"DC refined bit by bit", [&] { return huge(Encoded(small, true, false, DcRefinedBitByBit())); }},
        {"first scan repeated", [&] { return huge(RepeatFirstScan(Encoded(small, true, false), 50)); }},
        {"baseline", [&] { return huge(Encoded(small, false, false)); }},
        {"arithmetic baseline", [&] { return huge(Encoded(small, false, true)); }},
        {"flat baseline, whole", [] { return vxtest::FlatJpeg(15000, 15000); }},
        {"flat DC repeated 40 times", [] { return vxtest::FlatProgressiveJpeg(15000, 15000, 40); }},
        // The largest progressive picture the library still reads whole, 100 scans.
        {"3000 x 2600, 100 scans",
         [] { return Encoded(vxtest::GradientPicture(3000, 2600), true, false, HundredScans()); }},
        // Valid pictures heavy in data, each made once: noise at the highest quality.
        {"every refinement step, 14 MB",
         [] { return HeavyJpeg(NoisePicture(3800, 2500), true, false, EverySuccessiveApproximationStep()); }},
        {"arithmetic, every refinement step",
         [] { return HeavyJpeg(NoisePicture(3800, 2500), true, true, EverySuccessiveApproximationStep()); }},
        {"arithmetic progressive", [] { return HeavyJpeg(NoisePicture(3000, 2000), true, true); }},
        {"baseline, 100 MB", [] { return HeavyJpeg(NoisePicture(8000, 6000), false, false); }},
    };
    double worstMs = 0, worstMb = 0;
    const char* slowest = "";
    const char* largest = "";
    int n = 0;
    double worstCpuMs = 0;
    for (const auto& [what, make] : pictures) {
        // Written and let go at once, so that no child inherits the bytes of the big ones.
        const std::string path = Write(folder + "/hostile" + std::to_string(n++) + ".jpg", make());
        malloc_trim(0);
        std::vector<double> ms, cpuMs;
        double mb = 0;
        for (int run = 0; run < 3; ++run) {
            const ChildFigures f = PreviewInChild(path);
            ms.push_back(f.ms);
            cpuMs.push_back(f.cpuMs);
            // Time and processor time take the median of three runs, memory the maximum; a failed
            // run contributes -1.
            mb = std::max(mb, f.peakMb);
        }
        // The processor-time worst is tracked on its own and is not tied to a picture name.
        worstCpuMs = std::max(worstCpuMs, Median(cpuMs));
        const double median = Median(ms);
        if (median > worstMs) {
            worstMs = median;
            slowest = what;
        }
        if (mb > worstMb) {
            worstMb = mb;
            largest = what;
        }
    }
    std::fprintf(stderr, "preview bench: slowest hostile picture: %s; largest: %s\n", slowest, largest);
    vxbench::Print("preview_hostile_worst_ms", worstMs);
    vxbench::Print("preview_hostile_worst_cpu_ms", worstCpuMs);
    vxbench::Print("preview_hostile_peak_mb", worstMb);
}

void PreviewBench()
{
    // Fixed under /tmp rather than TMPDIR; without a folder the whole benchmark is skipped.
    char folder[] = "/tmp/vexilo-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::fprintf(stderr, "preview bench: no temp folder\n");
        return;
    }
    const std::string camera = Write(std::string(folder) + "/camera.jpg", MakeCameraJpeg(true));
    // Floor, scaled and full use 7, 9 and 5 timed runs; the two decode helpers add one untimed
    // warm-up run each.
    const double floor = EntropyFloorMs(camera, 7);
    const double scaled = PreviewMs(camera, vx::kPreviewArea, 9);
    const double full = FullDecodeMs(camera, 5);
    vxbench::Print("preview_entropy_floor_ms", floor);
    vxbench::Print("preview_scaled_ms", scaled);
    vxbench::Print("preview_full_ms", full);
    vxbench::Print("preview_scaled_over_floor", scaled / floor);   // target: at most 1.15

    const std::string progressive =
        Write(std::string(folder) + "/progressive.jpg", MakeCameraJpeg(true, true));
    const double progressiveMs = PreviewMs(progressive, vx::kPreviewArea, 9);
    vxbench::Print("preview_progressive_ms", progressiveMs);
    vxbench::Print("preview_progressive_over_scaled", progressiveMs / scaled);   // at most 1.5

    const std::string smooth = Write(std::string(folder) + "/smooth.jpg", MakeCameraJpeg(false));
    vxbench::Print("preview_smooth_scaled_ms", PreviewMs(smooth, vx::kPreviewArea, 9));
    vxbench::Print("preview_smooth_full_ms", FullDecodeMs(smooth, 5));

    HostileFigures(folder);

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

const vxbench::Register reg("preview", PreviewBench);

} // namespace
