// Hidden media: detections by content in the reporter, and the preview by content.
#include "classify/Filters.h"
#include "detect/ContentPreview.h"
#include "detect/Report.h"
#include "scan/ScanState.h"
#include "tests/support/PictureFiles.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using vx::ContentType;
using vx::MsgAnswer;
using Log = std::vector<std::string>;

// Stands in for the detection window. The reporter reads its inputs from the public fields, which
// tests set before each report. Every output the reporter sends is appended to the shared log as a
// prefixed string, so a test can compare the exact order of result lines, counts and previews.
class FakeView : public vx::DetectionView {
public:
    explicit FakeView(Log& log) : log_(log) {}
    // The reporter reads these through the overrides below. The defaults are a video scan with no
    // file action and no preview.
    int target = vx::tmVideo;
    int action = vx::faNone;
    bool preview = false;
    int drive = 3;

    int TargetIndex() const override { return target; }
    int FileActionIndex() const override { return action; }
    // The write goes back into action, so a change the reporter makes is what the next report
    // reads.
    void SetFileActionIndex(int index) override { action = index; }
    bool PreviewChecked() const override { return preview; }
    int DriveIndex() const override { return drive; }
    void AddResultLine(std::string_view text) override { log_.push_back("line " + std::string(text)); }
    void ShowFoundCount(std::uint32_t count) override { log_.push_back("count " + std::to_string(count)); }
    void PreviewImage(const std::string& /*root*/, const std::string& folder,
                      const std::string& name) override
    {
        log_.push_back("preview " + folder + name);
    }
    void PreviewContent(const std::string& root, const std::string& folder, const std::string& name,
                        ContentType type) override
    {
        // The " (other root)" suffix is added only when the root passed in differs from
        // ScanState.pathPrefix[0]. An entry without it therefore shows the preview was handed the
        // scan root set in SetUp.
        log_.push_back("content preview " + std::string(vx::ContentTypeName(type)) + " " + folder +
                       name + (root == vx::ScanState.pathPrefix[0] ? "" : " (other root)"));
    }

private:
    Log& log_;
};

// Logs each message box text before handing back the scripted answer. Boxes and result lines then
// sit in the shared log in the order the reporter produced them.
class LoggingDialogs : public vxtest::ScriptedDialogs {
public:
    explicit LoggingDialogs(Log& log) : log_(log) {}
    MsgAnswer Show(const vx::MessageBoxRequest& r) override
    {
        log_.push_back("box " + r.text);
        return ScriptedDialogs::Show(r);
    }

private:
    Log& log_;
};

// Makes one box per caption, all with the same checked state. For example, Image(false) builds the
// image filter with every box unchecked.
std::vector<vx::FilterBox> Boxes(std::span<const std::string_view> captions, bool checked = true)
{
    std::vector<vx::FilterBox> boxes;
    for (auto c : captions)
        boxes.push_back({checked, std::string(c)});
    return boxes;
}

// The lengths are given explicitly because several of these contents hold NUL bytes, where a plain
// C-string constructor would stop. kMp4 is padded with 40 zero bytes after its 12-byte head.
const std::string kJpeg("\xFF\xD8\xFF\xE0 a picture", 13);
const std::string kMp4 = std::string("\0\0\0\x18" "ftypisom", 12) + std::string(40, '\0');
const std::string kMatroska("\x1A\x45\xDF\xA3 a film", 11);
const std::string kWebP("RIFF\x10\x00\x00\x00WEBPVP8 ", 16);
const std::string kPng("\x89PNG\r\n\x1A\n rest", 13);

class ContentReportTest : public ::testing::Test {
protected:
    // The D drive is mapped to this directory in SetUp, so the move and copy targets land under
    // disk.path() + "Vexilo/".
    vxtest::TempDir disk;   // drive D, where the collect folder goes
    vxtest::TempDir data;
    // The folder name is not ASCII, so the reporter has to pass folder bytes through unchanged for
    // the expected lines to match.
    std::string folder = data.Dir("hidden/宿題");
    vx::DriveMap drives;
    Log log;
    FakeView view{log};
    LoggingDialogs dialogs{log};
    vx::DetectionReporter reporter{view, dialogs, drives};

    // ScanState is global, so every test starts from these values. Found count is zero, the scan
    // root is the data directory, content judging is on, and the video filter is built with every
    // box checked.
    void SetUp() override
    {
        drives.Set('D', disk.path());
        vx::ScanState.foundCount = 0;
        vx::ScanState.pathPrefix[0] = data.path();
        vx::ScanState.contentFilter = true;
        Video();
    }
    // Turns content judging off again so that tests outside this fixture do not inherit it from
    // the global state.
    void TearDown() override { vx::ScanState.contentFilter = false; }

    // Sets the view's target and the matching global filter together, since the reporter reads
    // both and they must agree.
    void Video(bool checked = true)
    {
        view.target = vx::tmVideo;
        vx::BuildVideoFilter(Boxes(vx::kVideoFilterCaptions, checked));
    }
    void Image(bool checked = true)
    {
        view.target = vx::tmImage;
        vx::BuildImageFilter(Boxes(vx::kImageFilterCaptions, checked));
    }

    // Writes the bytes on disk, then reports the file with a size split into high and low 32-bit
    // halves. For 35000000 the high half is 0. The reported size need not match the bytes written:
    // the line shows the reported size, while the content is read from disk.
    void Report(const std::string& name, const std::string& bytes, std::uint64_t size)
    {
        data.File("hidden/宿題/" + name, bytes);
        reporter.ReportFile(folder, name, static_cast<std::uint32_t>(size >> 32),
                            static_cast<std::uint32_t>(size & 0xFFFFFFFFu));
    }
};

TEST_F(ContentReportTest, AContentOnlyDetectionGetsTheTypeAfterTheDesignedLine)
{
    struct Case {
        int target;
        std::string name, bytes;
        std::uint64_t size;
        std::string line;   // empty: not a detection
    };
    // The expected sizes match rounding to the nearest unit of 1000. 1500 gives 2KB, 900 gives
    // 1KB, 2500000 gives 3MB and 20 gives 0KB.
    const Case cases[] = {
        {vx::tmVideo, "homework.dat", kMp4, 35000000, "homework.dat   35MB   (中身: MP4)"},
        {vx::tmVideo, "movie.mkv", kMatroska, 1500, "movie.mkv   2KB   (中身: Matroska)"},
        {vx::tmVideo, "README", kMp4, 0, "README   0KB   (中身: MP4)"},
        // A detection by its extension is the designed line, whatever it holds.
        {vx::tmVideo, "clip.avi", kMp4, 2500000, "clip.avi   3MB"},
        {vx::tmVideo, "clip2.avi", "text", 4, "clip2.avi   0KB"},
        {vx::tmVideo, "photo.doc", kJpeg, 100, ""},     // a picture is not a film
        {vx::tmVideo, "notes.txt", "plain text", 10, ""},
        {vx::tmImage, "holiday.doc", kJpeg, 4200000, "holiday.doc   4MB   (中身: JPEG)"},
        {vx::tmImage, "IMG_0001.HEIC", std::string("\0\0\0\x18" "ftypheic", 12), 900,
         "IMG_0001.HEIC   1KB   (中身: HEIF)"},
        {vx::tmImage, "a.webp", kWebP, 20, "a.webp   0KB   (中身: WebP)"},
        {vx::tmImage, "b.jpg", kPng, 20, "b.jpg   0KB"},
        {vx::tmImage, "film.doc", kMp4, 20, ""},
    };
    // The filter is rebuilt and the log cleared for each case, so each expectation sees only its
    // own entries. foundCount keeps running across cases.
    for (const Case& c : cases) {
        c.target == vx::tmVideo ? Video() : Image();
        log.clear();
        Report(c.name, c.bytes, c.size);
        if (c.line.empty()) {
            EXPECT_TRUE(log.empty()) << c.name;
        } else {
            // A detection logs three entries: its line, the running count, then the action line
            // 保留, because view.action is faNone.
            EXPECT_EQ(log, (Log{"line " + folder + c.line, "count " + std::to_string(vx::ScanState.foundCount),
                                "line 保留"}))
                << c.name;
        }
    }
    // Nine cases expect a line: five video and four image cases. The three empty ones are not
    // counted.
    EXPECT_EQ(vx::ScanState.foundCount, 9u);
}

TEST_F(ContentReportTest, WithTheBoxUncheckedNothingIsJudgedByContent)
{
    // With content judging off, only extensions count, and none of these names has a video or
    // image extension.
    vx::ScanState.contentFilter = false;
    Report("homework.dat", kMp4, 35000000);
    Report("movie.mkv", kMatroska, 1500);
    Image();
    Report("holiday.doc", kJpeg, 4200000);
    EXPECT_TRUE(log.empty());
    // Not even in the web targets with the box left on from an image scan.
    vx::ScanState.contentFilter = true;
    // The web target ignores content even while contentFilter is still true.
    view.target = vx::tmUnknownWeb;
    Report("x.dat", kJpeg, 10);
    EXPECT_TRUE(log.empty());
}

TEST_F(ContentReportTest, ATypeWhoseBoxesAreAllUncheckedIsNotFound)
{
    // Every image box off: JPEG and PNG content no longer count, WebP has no box.
    Image(false);
    Report("a.dat", kJpeg, 10);
    Report("b.dat", kPng, 10);
    Report("c.dat", kWebP, 10);
    // Only the WebP file is found, so the count reads 1.
    EXPECT_EQ(log, (Log{"line " + folder + "c.dat   0KB   (中身: WebP)", "count 1", "line 保留"}));
}

TEST_F(ContentReportTest, AFileNamedAsMusicIsNotJudgedByContent)
{
    // The first bytes of these containers are the same for music and films.
    const std::string asf = std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16) +
                            std::string(40, '\0');
    struct Case {
        int target;
        std::string name, bytes;
        bool found;
    };
    // Music extensions match regardless of case (SONG.M4A, Live.Flac). A name that is only ".opus"
    // is still treated as that extension.
    const Case cases[] = {
        {vx::tmVideo, "track01.wma", asf, false},
        {vx::tmVideo, "album.mka", kMatroska, false},
        {vx::tmVideo, "song.m4a", kMp4, false},
        {vx::tmVideo, "SONG.M4A", kMp4, false},
        {vx::tmVideo, "Live.Flac", kMp4, false},
        {vx::tmVideo, ".opus", kMatroska, false},
        {vx::tmImage, "cover.mp3", kJpeg, false},
        // Only the extension counts: the rest of the name, or no extension, is judged.
        {vx::tmVideo, "song.m4a.dat", kMp4, true},
        {vx::tmVideo, "mp3", kMp4, true},
        {vx::tmVideo, "track01.wmv.bak", asf, true},
        {vx::tmImage, "cover.mp3.doc", kJpeg, true},
    };
    int found = 0;
    for (const Case& c : cases) {
        c.target == vx::tmVideo ? Video() : Image();
        log.clear();
        Report(c.name, c.bytes, 100);
        EXPECT_EQ(!log.empty(), c.found) << c.name;
        found += c.found;
    }
    // Four cases are expected to be found, and only those raise the global count.
    EXPECT_EQ(vx::ScanState.foundCount, std::uint32_t(found));
}

TEST_F(ContentReportTest, PreviewByContentForJpegAndBitmapOnly)
{
    Image();
    view.preview = true;
    Report("p.dat", kJpeg, 10);
    // The content is built so the reporter judges it as BMP despite the .doc name.
    Report("q.doc", "BM" + std::string(12, '\0') + std::string("\x28\0\0\0", 4) + "rest", 10);
    Report("r.dat", kPng, 10);
    Report("s.jpg", kJpeg, 10);    // by extension: the designed preview
    Report("t.jpeg", kJpeg, 10);   // by extension, never previewed
    Log previews;
    // An entry containing "preview" matches both the extension preview and the content preview.
    // Each must be followed directly by a result line, which shows the preview is requested before
    // the line is written.
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].find("preview") != std::string::npos) {
            previews.push_back(log[i]);
            ASSERT_LT(i + 1, log.size());
            EXPECT_TRUE(log[i + 1].starts_with("line ")) << "the preview comes before the line";
        }
    // r.dat holds PNG content and is not previewed; neither is t.jpeg.
    EXPECT_EQ(previews, (Log{"content preview JPEG " + folder + "p.dat",
                             "content preview BMP " + folder + "q.doc", "preview " + folder + "s.jpg"}));
}

TEST_F(ContentReportTest, ActionsAndStatusAreTheDesignedOnes)
{
    // Video: every action is offered.
    view.action = vx::faMove;
    // The first Yes confirms the move and the second answers the continue prompt. The action line
    // then reads 移動.
    dialogs.answers = {MsgAnswer::Yes, MsgAnswer::Yes};
    Report("homework.dat", kMp4, 52);
    EXPECT_EQ(log, (Log{"line " + folder + "homework.dat   0KB   (中身: MP4)", "count 1",
                        "box " + folder + "homework.datを移動しますか？\n移動先: " + disk.path() + "Vexilo/",
                        "box ファイルを移動しました",
                        "box ファイル操作を続けますか？", "line 移動"}));
    // The file is actually moved: the collect folder holds the same bytes.
    EXPECT_EQ(vxtest::ReadFile(disk.path() + "Vexilo/homework.dat"), kMp4);

    // Image: recycle and move stay with the four picture extensions, copy is for all.
    Image();
    log.clear();
    // Recycle on a .doc content detection opens no box and leaves the line at 保留.
    view.action = vx::faRecycle;
    Report("holiday.doc", kJpeg, 10);
    EXPECT_EQ(log, (Log{"line " + folder + "holiday.doc   0KB   (中身: JPEG)", "count 2", "line 保留"}));
    log.clear();
    view.action = vx::faCopy;
    // No declines the copy, so no "copied" box appears and the line stays 保留. Yes still answers
    // the continue prompt. foundCount keeps climbing, to 3, because log.clear() does not reset it.
    dialogs.answers = {MsgAnswer::No, MsgAnswer::Yes};
    Report("holiday.doc", kJpeg, 10);
    EXPECT_EQ(log, (Log{"line " + folder + "holiday.doc   0KB   (中身: JPEG)", "count 3",
                        "box " + folder + "holiday.docをコピーしますか？\nコピー先: " + disk.path() + "Vexilo/",
                        "box ファイル操作を続けますか？",
                        "line 保留"}));
}

TEST_F(ContentReportTest, WhatCannotBeReadAsARegularFileIsNoDetection)
{
    Image();
    data.File("hidden/real.jpg.bak", kJpeg);
    // The link points at real JPEG bytes, so a quiet log shows the link was not followed.
    ASSERT_EQ(symlink((data.path() + "hidden/real.jpg.bak").c_str(), (folder + "link.dat").c_str()), 0);
    ASSERT_EQ(mkfifo((folder + "pipe.dat").c_str(), 0600), 0);
    reporter.ReportFile(folder, "link.dat", 0, 13);
    reporter.ReportFile(folder, "pipe.dat", 0, 0);       // nobody writes: an open could hang
    // vanished.dat is never created; the reporter gets a name with no file behind it.
    reporter.ReportFile(folder, "vanished.dat", 0, 13);  // listed, then gone
    // Zero bytes and two bytes are too short to be judged, so neither yields a detection.
    Report("empty.dat", "", 0);
    Report("short.dat", "\xFF\xD8", 2);
    EXPECT_TRUE(log.empty());

    // A FIFO whose writer waits for a reader: the writer must go on waiting.
    const std::string fifo = folder + "blocked.mp4.dat";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> opened{false};
    // The writer's open for writing blocks until some reader opens the FIFO. If the reporter
    // opened it to read, opened would turn true.
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        opened = true;
        if (fd >= 0)
            close(fd);
    });
    // Gives the writer time to reach its blocking open before the report runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reporter.ReportFile(folder, "blocked.mp4.dat", 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(opened);
    // A non-blocking read open lets the writer's open return, so join cannot hang. It is closed
    // only after the writer has finished.
    const int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    close(release);
    EXPECT_TRUE(log.empty());
}

// ---- the preview by content ------------------------------------------------------------

class RecordingSurface : public vx::PreviewSurface {
public:
    // events records calls in order. shown keeps the size of the last picture, and stays the empty
    // default QSize when no picture was shown.
    Log events;
    QSize shown;
    void ShowPicture(const QImage& image) override
    {
        shown = image.size();
        events.push_back("picture");
    }
    void ShowBroken() override { events.push_back("broken"); }
    void RepaintNow() override { events.push_back("repaint"); }
};

TEST(PreviewContent, DecodesByTheContentWhateverTheName)
{
    vxtest::TempDir dir;
    vx::ScanState.errorImageCount = 0;
    const std::string jpeg = vxtest::EncodeJpeg(vxtest::GradientPicture(160, 120));
    const std::string bitmap = vxtest::EncodeWithQt(vxtest::GradientPicture(40, 30), "BMP");
    dir.File("pics/holiday.doc", jpeg);
    dir.File("pics/scan.txt", bitmap);
    // The first third of a valid JPEG must be reported as broken, not skipped.
    dir.File("pics/broken.dat", jpeg.substr(0, jpeg.size() / 3));
    ASSERT_EQ(symlink((dir.path() + "pics/holiday.doc").c_str(), (dir.path() + "pics/link.dat").c_str()), 0);
    const std::string folder = dir.path() + "pics/";

    struct Case {
        const char* name;
        ContentType type;
        Log events;
        QSize size;
    };
    // A link, a missing file and a type without its own decoder produce no surface call at all. Of
    // these cases, only the truncated file draws "broken".
    const Case cases[] = {
        {"holiday.doc", ContentType::Jpeg, {"picture", "repaint"}, {160, 120}},
        {"scan.txt", ContentType::Bmp, {"picture", "repaint"}, {40, 30}},
        {"broken.dat", ContentType::Jpeg, {"broken", "repaint"}, {}},
        {"link.dat", ContentType::Jpeg, {}, {}},        // never followed
        {"gone.dat", ContentType::Jpeg, {}, {}},
        {"holiday.doc", ContentType::Png, {}, {}},      // no decoder of its own here
    };
    for (const Case& c : cases) {
        // A fresh surface per case keeps events and shown from leaking between cases.
        RecordingSurface surface;
        vx::PreviewContent(surface, dir.path(), folder, c.name, c.type);
        EXPECT_EQ(surface.events, c.events) << c.name;
        EXPECT_EQ(surface.shown, c.size) << c.name;
    }
    // Only broken.dat counts as an image error; unreadable or unsupported cases leave the count
    // alone.
    EXPECT_EQ(vx::ScanState.errorImageCount, 1u);
}

} // namespace
