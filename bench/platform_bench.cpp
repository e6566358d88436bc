// Figures for the platform layer: enumeration cost per entry as folders grow, Shift-JIS
// conversion speed, and the copy that backs move and copy.
#include "bench/bench.h"
#include "platform/FileServices.h"
#include "platform/TextEncoding.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds a fresh private folder under $TMPDIR, or under /tmp when that is unset or empty; mkdtemp
// fills in the X's, and failure aborts the run. The returned path ends in a slash so callers can
// append file names directly.
std::string MakeTempFolder()
{
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/vexilo-bench-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        std::abort();
    return tmpl + "/";
}

// ns per entry for a full listing of a folder of `count` empty files (best of 3).
double ListingCost(int count)
{
    const std::string dir = MakeTempFolder();
    for (int i = 0; i < count; ++i) {
        // O_EXCL creates each file new and empty; a file that fails to open is simply skipped,
        // which the entry check below then catches.
        const int fd = open((dir + "photo_" + std::to_string(i) + ".jpg").c_str(),
                            O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0)
            close(fd);
    }
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        vx::FindData d;
        std::uint64_t entries = 0, bytes = 0;
        vx::FindHandle h = vx::FindFirstFile(dir + "*", d);
        if (h != vx::kInvalidFindHandle) {
            do {
                ++entries;
                bytes += d.sizeLow;
            } while (vx::FindNextFile(h, d));
            vx::FindClose(h);
        }
        // Each of the three rounds lists the folder once, and the lowest nanoseconds-per-entry
        // figure is kept.
        best = std::min(best, SecondsSince(start) * 1e9 / static_cast<double>(entries));
        // The listing includes the two dot entries, so 1000 files must yield 1002 entries; since
        // every file is empty the summed sizes must stay zero, and anything else aborts.
        if (entries != static_cast<std::uint64_t>(count) + 2 || bytes != 0)
            std::abort();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return best;
}

const vxbench::Register enumeration("platform_enumeration", [] {
    vxbench::Print("enum_ns_per_entry_1000_files", ListingCost(1000));
    vxbench::Print("enum_ns_per_entry_10000_files", ListingCost(10000));
    vxbench::Print("enum_ns_per_entry_100000_files", ListingCost(100000));
});

const vxbench::Register encoding("platform_shift_jis", [] {
    const std::vector<std::string> names = {
        "IMG_20240101_123456.jpg", "写真_夏休み_2004.jpg", "動画 ファイル (1).avi",
        "user@www.example[1].txt", "cafe\xcc\x81_menu.png",   // decomposed accent
    };
    // sink sums the converted sizes and is checked at the end, so the conversions cannot be
    // dropped as unused work.
    std::size_t bytes = 0, sink = 0;
    const int rounds = 200000;
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        for (const std::string& n : names) {
            sink += vx::ToShiftJis(n).size();
            bytes += n.size();
        }
    double s = SecondsSince(start);
    vxbench::Print("to_sjis_ns_per_name", s * 1e9 / (rounds * static_cast<double>(names.size())));
    // Throughput is counted in input UTF-8 bytes, not in the Shift-JIS output.
    vxbench::Print("to_sjis_mb_per_s", bytes / s / 1e6);

    const std::string line = "D:/movies/夏の思い出/クリップ 12.avi 1.2MB 移動しました";
    // Converted once outside the timed loop, so only the decoding back is measured.
    const std::string sjis = vx::ToShiftJis(line);
    start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        sink += vx::FromShiftJis(sjis).size();
    s = SecondsSince(start);
    vxbench::Print("from_sjis_ns_per_line", s * 1e9 / rounds);
    if (sink == 0)
        std::abort();
});

const vxbench::Register copying("platform_copy", [] {
    const std::string dir = MakeTempFolder();
    const std::string src = dir + "source.bin";
    {
        // A 1 MiB block written 64 times makes a 64 MiB source; the rate printed below assumes all
        // of it was written.
        std::string block(1 << 20, 'v');
        const int fd = open(src.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (int i = 0; i < 64; ++i)
            if (write(fd, block.data(), block.size()) < 0)
                break;
        close(fd);
    }
    const auto start = Clock::now();
    // The copy must create copy.bin, which the fresh folder guarantees does not exist yet.
    const bool ok = vx::CopyFileNoReplace(src, dir + "copy.bin");
    const double s = SecondsSince(start);
    vxbench::Print("copy_64mib_ok", ok ? 1 : 0);
    vxbench::Print("copy_64mib_mb_per_s", 64.0 * 1048576 / s / 1e6);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
});

} // namespace
