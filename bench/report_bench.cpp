/*
 * Times report writing against the decoding it cannot avoid. A folder holds kThumbnailLimit copies
 * of one textured JPEG; thumbnail decodes alone and a full HTML report are timed alternately, best
 * of three each, and their ratio is printed. A 100,000-entry finding log then times taking its
 * snapshot and writing it as CSV. Everything is written under one temporary folder that is removed
 * at the end.
 */
#include "app/ReportThumbnails.h"
#include "bench/bench.h"
#include "detect/Preview.h"
#include "export/Reports.h"
#include "tests/support/PictureFiles.h"
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <stdlib.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using vxbench::MsSince;

// A textured 1280 x 960 photograph, as a phone's smaller pictures are.
std::string PhotoJpeg()
{
    return vxtest::EncodeJpeg(vxtest::TexturedPicture(1280, 960));
}

vx::Finding PictureFinding(const std::string& root, std::size_t i)
{
    // Size and size text are fixed figures, not the file's real size; the index keeps names
    // unique.
    vx::Finding f;
    f.root = root;
    f.folder = root;
    f.name = "写真_" + std::to_string(i) + ".jpg";
    f.size = 250000;
    f.sizeText = "250KB";
    f.status = "保留";
    return f;
}

// The decodes alone, as the thumbnails need them: the work no report can skip.
double DecodeFloorMs(const vx::FindingList& findings)
{
    const auto start = Clock::now();
    for (const vx::Finding& f : findings) {
        // Files are opened and decoded as the thumbnails need them; any failure aborts, so the
        // floor never counts a skipped decode.
        const vx::UniqueFd fd = vx::OpenListedFile(f);
        const vx::PreviewPicture p = vx::DecodePreviewPicture(
            fd.get(), vx::PictureKind::Jpeg, QSize(vx::kThumbnailEdge, vx::kThumbnailEdge));
        if (p.result != vx::PictureLoad::Loaded)
            std::abort();
    }
    return MsSince(start);
}

double HtmlMs(const vx::FindingList& findings, const std::string& out)
{
    vx::ReportThumbnails thumbnails;
    const auto start = Clock::now();
    const std::string path =
        vx::SaveReportFile(out, {2026, 1, 1, 0, 0, 0}, "html", [&](const vx::ReportSink& sink) {
            return vx::WriteHtmlReport({}, findings, thumbnails, sink);
        });
    const double ms = MsSince(start);
    std::filesystem::remove(path);
    return ms;
}

const vxbench::Register kReport("report", [] {
    char base[] = "/tmp/vexilo-bench-report-XXXXXX";
    if (!mkdtemp(base))
        std::abort();
    const std::string pictures = std::string(base) + "/pictures/";
    const std::string out = std::string(base) + "/out/";
    // pictures/ receives the JPEG copies and out/ the reports.
    std::filesystem::create_directories(pictures);
    std::filesystem::create_directories(out);
    const std::string jpeg = PhotoJpeg();
    vx::FindingList findings;
    for (std::size_t i = 0; i < vx::kThumbnailLimit; ++i) {
        findings.push_back(PictureFinding(pictures, i));
        std::ofstream(pictures + findings.back().name, std::ios::binary)
            .write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
    }
    // Alternated, best of three each, so that both see the same warm cache and machine.
    double floor = 1e300, html = 1e300;
    for (int round = 0; round < 3; ++round) {
        floor = std::min(floor, DecodeFloorMs(findings));
        html = std::min(html, HtmlMs(findings, out));
    }
    vxbench::Print("report_thumbnail_decode_floor_ms_2000", floor);
    vxbench::Print("report_html_ms_2000", html);
    vxbench::Print("report_html_over_floor", html / floor);

    vx::FindingLog many;
    for (std::size_t i = 0; i < 100000; ++i) {
        vx::Finding f = PictureFinding("/home/taro/", i);
        // Folders spread over 97 names that contain a comma and double quotes, characters a CSV
        // writer has to quote.
        f.folder = "/home/taro/ピクチャ/" + std::to_string(i % 97) + ",\"x\"/";
        many.Add(std::move(f));
    }
    // What the window itself does before the writer's thread takes over.
    auto start = Clock::now();
    // Only the snapshot is timed here; writing the CSV is timed separately after it.
    const auto snapshot = many.Snapshot();
    vxbench::Print("report_start_ms_100k", MsSince(start));
    start = Clock::now();
    const std::string csv =
        vx::SaveReportFile(out, {2026, 1, 1, 0, 0, 0}, "csv", [&](const vx::ReportSink& sink) {
            return vx::WriteCsvReport(*snapshot, sink);
        });
    vxbench::Print("report_csv_ms_100k", MsSince(start));
    std::filesystem::remove(csv);
    std::filesystem::remove_all(base);
});

} // namespace
