#include "bench/bench.h"
#include "app/Fonts.h"
#include "app/LineList.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// Resident set size in bytes.
double ResidentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// A list shaped like the file list of the main window, filled the way a scan fills it:
// one short line at a time, with the event loop running now and then so it really repaints.
void RunListBench()
{
    constexpr int kLines = 1000000;
    constexpr int kChunk = 10000;   // lines between two turns of the event loop

    QWidget top;
    top.resize(540, 110);
    auto* list = new vx::LineList(&top);
    list->setGeometry(8, 8, 513, 89);
    list->setFont(vx::DesignFont(15));
    list->setWordWrap(true);
    top.show();
    if (!QTest::qWaitForWindowExposed(&top))
        std::fprintf(stderr, "list: window not exposed; figures may miss painting\n");

    // About 20 characters, Japanese and ASCII like a folder listing. The number is counted
    // up in place so that making the text costs next to nothing beside the append.
    char text[] = "D:/写真/IMG_0000000.jpg";
    const std::size_t textLen = sizeof text - 1;
    char* const digitsEnd = text + textLen - 4;   // just past the last digit

    // One paint of such lines first, so glyph caches are not charged to the first lines.
    for (int i = 0; i < 10; ++i)
        list->addLine("D:/写真/IMG_0123456789.jpg");
    QCoreApplication::processEvents();
    list->clear();
    QCoreApplication::processEvents();

    const double before = ResidentBytes();
    std::vector<double> chunkSeconds;
    chunkSeconds.reserve(kLines / kChunk);
    using Clock = std::chrono::steady_clock;
    for (int done = 0; done < kLines; done += kChunk) {
        const auto t0 = Clock::now();
        for (int i = done; i < done + kChunk; ++i) {
            list->addLine(std::string_view(text, textLen));
            for (char* d = digitsEnd - 1; *d != '_'; --d) {
                if (*d != '9') {
                    ++*d;
                    break;
                }
                *d = '0';
            }
        }
        QCoreApplication::processEvents();
        chunkSeconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    const double after = ResidentBytes();

    double total = 0;
    for (double s : chunkSeconds)
        total += s;
    const std::size_t tenth = chunkSeconds.size() / 10;
    double first = 0, last = 0;
    for (std::size_t i = 0; i < tenth; ++i) {
        first += chunkSeconds[i];
        last += chunkSeconds[chunkSeconds.size() - 1 - i];
    }

    vxbench::Print("list_bytes_per_line", (after - before) / kLines);
    vxbench::Print("list_append_us", total * 1e6 / kLines);
    vxbench::Print("list_append_slowdown", first > 0 ? last / first : 0);
}

vxbench::Register listBench("list", RunListBench);

} // namespace
