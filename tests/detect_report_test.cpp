/*
 * Tests how the detection reporter handles each file that a folder walk passes to ReportFile. A
 * fake window and scripted dialogs write every effect into one shared log, in order, and the tests
 * compare that log, the view's memo lines, the global found count and the files left on disk.
 * Before each test the fixture maps drive D to a temporary directory that receives the collect
 * folder, resets ScanState.foundCount and rebuilds the image filter with every box checked. Tests
 * that use the video target build the video filter first and queue dialog answers in the order the
 * questions come.
 */
#include "classify/Filters.h"
#include "detect/Report.h"
#include "scan/ScanState.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <utility>
#include <chrono>
#include <thread>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {

using vxtest::ScopedEnv;

using vx::MsgAnswer;
using vxtest::ReadFile;
using Log = std::vector<std::string>;

// lstat does not follow links, so a dangling symlink still counts as present; any stat failure
// gives false.
bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The window as detection reporting sees it; every effect goes into one ordered log.
class FakeView : public vx::DetectionView {
public:
    explicit FakeView(Log& log) : log_(log) {}
    // These public fields stand in for the window's controls: tests set them directly and the
    // reporter reads them back through the overrides below.
    int target = vx::tmImage;
    int action = vx::faNone;
    bool preview = false;
    // Index 3 picks drive D, which the fixture maps to its disk directory; the tests use 4 for E
    // and -1 for no selection.
    int drive = 3;
    std::vector<std::string> memo;

    int TargetIndex() const override { return target; }
    int FileActionIndex() const override { return action; }
    // Logged so tests can see when the reporter itself changes the action, as it does after a No
    // to going on.
    void SetFileActionIndex(int index) override
    {
        action = index;
        log_.push_back("rg2 " + std::to_string(index));
    }
    bool PreviewChecked() const override { return preview; }
    int DriveIndex() const override { return drive; }
    // memo holds only the text for checks on the result lines, while log places the same line
    // among counts, previews and dialogs.
    void AddResultLine(std::string_view text) override
    {
        memo.emplace_back(text);
        log_.push_back("line " + std::string(text));
    }
    void ShowFoundCount(std::uint32_t count) override { log_.push_back("count " + std::to_string(count)); }
    std::chrono::milliseconds previewTakes{0};
    std::string previewRoot;
    // The root is kept to show the preview is reached from the walk root, and the sleep makes a
    // preview slow for the EndStepNow test.
    void PreviewImage(const std::string& root, const std::string& folder,
                      const std::string& name) override
    {
        previewRoot = root;
        log_.push_back("preview " + folder + name);
        std::this_thread::sleep_for(previewTakes);
    }

private:
    Log& log_;
};

class LoggingDialogs : public vxtest::ScriptedDialogs {
public:
    explicit LoggingDialogs(Log& log) : log_(log) {}
    // The box is logged before the scripted answer, so its caption and text fall in order with the
    // lines and counts.
    MsgAnswer Show(const vx::MessageBoxRequest& r) override
    {
        log_.push_back("box " + r.caption + " " + r.text);
        return ScriptedDialogs::Show(r);
    }

private:
    Log& log_;
};

// Every caption checked, so the built filter accepts every kind it offers.
std::vector<vx::FilterBox> AllChecked(std::span<const std::string_view> captions)
{
    std::vector<vx::FilterBox> boxes;
    for (auto c : captions)
        boxes.push_back({true, std::string(c)});
    return boxes;
}

// The question asked after an action whether file operations should go on.
const std::string kContinue = "box 警告 ファイル操作を続けますか？";

class ReportTest : public ::testing::Test {
protected:
    vxtest::TempDir disk;   // drive D, where the collect folder goes
    vxtest::TempDir data;
    std::string folder = data.Dir("pics");
    vx::DriveMap drives;
    // Members start in declaration order: log must exist before view and dialogs take it by
    // reference, and reporter needs all three of view, dialogs and drives.
    Log log;
    FakeView view{log};
    LoggingDialogs dialogs{log};
    vx::DetectionReporter reporter{view, dialogs, drives};

    void SetUp() override
    {
        drives.Set('D', disk.path());
        // foundCount is global and outlives each test, and a test may leave the video filter
        // built, so both are reset here.
        vx::ScanState.foundCount = 0;
        vx::BuildImageFilter(AllChecked(vx::kImageFilterCaptions));
    }

    // A file of `size` bytes (sparse) in the scanned folder, reported as the walk would.
    void Report(const std::string& name, std::uint64_t size = 0)
    {
        // The file is only written if absent, with at most 4096 bytes, so large sizes are passed
        // on but never written.
        if (!Exists(folder + name))
            data.File("pics/" + name, std::string(static_cast<std::size_t>(std::min<std::uint64_t>(size, 4096)), 'x'));
        // The size reaches the reporter as high and low 32-bit halves: 5000000000 gives 1 and
        // 705032704.
        reporter.ReportFile(folder, name, static_cast<std::uint32_t>(size >> 32),
                            static_cast<std::uint32_t>(size & 0xFFFFFFFFu));
    }
};

TEST_F(ReportTest, ADetectionWithoutActionIsListedCountedAndHeld)
{
    Report("a.jpg", 350);
    Report("b.JPG", 5000000000ull);   // both halves of the size count
    // With no action, each detection logs its line, the new count and the status 保留. The sizes
    // shown are 350 bytes as 0KB, 1000 as 1KB, 1500 as 2KB and 5000000000 as 5000MB.
    EXPECT_EQ(log, (Log{"line " + folder + "a.jpg   0KB", "count 1", "line 保留",
                        "line " + folder + "b.JPG   5000MB", "count 2", "line 保留"}));
    EXPECT_EQ(vx::ScanState.foundCount, 2u);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ReportTest, WhatIsNotADetectionLeavesNoTrace)
{
    for (const char* name : {"notes.txt", "README", "photo.Jpg", "clip.mpg.part"})
        Report(name, 10);
    // An invalid target must give nothing even for a name the image filter accepts.
    view.target = -1;   // no target chosen
    Report("a.jpg", 10);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(vx::ScanState.foundCount, 0u);
}

TEST_F(ReportTest, TheRuleFollowsTheTarget)
{
    struct Case {
        int target;
        std::string name;
        bool detected;
    };
    const Case cases[] = {
        {vx::tmVideo, "clip.avi", true},
        {vx::tmVideo, "movie.Mpg", false},
        {vx::tmAdultSites, "tokyohentai[1].txt", true},
        {vx::tmAdultSites, "tokyohentai[1].TXT", false},      // only ".txt" is a cookie
        {vx::tmAdultSites, "アダルトサイト[1].txt", true},    // tested in Shift-JIS
        // Named by an older system: アダル in its own CP932 bytes, not UTF-8.
        {vx::tmAdultSites, "\x83\x41\x83\x5f\x83\x8bsj.txt", true},
        {vx::tmAdultSites, "\x96\xb3\x8f\x43\x90\xb3.txt", true},   // 無修正
        {vx::tmAdultSites, "\x96\xb3\x8f\x43.txt", false},            // 無修 only
        {vx::tmDatingSites, "\x83\x41love\xff.txt", true},              // neither UTF-8 nor CP932
        {vx::tmUnknownWeb, "\x83\x41google.co\x0a[1].txt", false},
        {vx::tmAdultSites, "ADULT[1].txt", false},
        {vx::tmDatingSites, "lovely[1].txt", true},
        {vx::tmDatingSites, "x.txt", false},
        {vx::tmUnknownWeb, "x.txt", true},
        {vx::tmUnknownWeb, "cookie.TXT", false},
        {vx::tmUnknownWeb, "google.co[1].txt", false},
        {vx::tmUnknownWeb, "google[1].txt", true},
    };
    for (const auto& c : cases) {
        if (c.target == vx::tmVideo)
            vx::BuildVideoFilter(AllChecked(vx::kVideoFilterCaptions));
        view.target = c.target;
        view.memo.clear();
        Report(c.name, 1);
        // A detection adds exactly two memo lines, the file line and its status; a miss adds none.
        EXPECT_EQ(view.memo.size(), c.detected ? 2u : 0u) << c.target << " " << c.name;
    }
}

TEST_F(ReportTest, PreviewComesBeforeTheLineForExactlyFourExtensions)
{
    view.preview = true;
    // The walk root is swapped for the data directory and the old value kept, because ScanState is
    // shared and must be restored below.
    const std::string walkRoot = std::exchange(vx::ScanState.pathPrefix[0], data.path());
    for (const char* name : {"PHOTO.JPG", "a.jpg", "b.bmp", "c.BMP", "photo.jpeg", "d.JPEG", "e.png"})
        Report(name, 1);
    Log previews;
    // Each preview must be followed at once by the line for the same path; substr(8) drops the
    // "preview " prefix.
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].starts_with("preview ")) {
            previews.push_back(log[i]);
            ASSERT_LT(i + 1, log.size());
            EXPECT_EQ(log[i + 1], "line " + log[i].substr(8) + "   0KB");
        }
    EXPECT_EQ(previews, (Log{"preview " + folder + "PHOTO.JPG", "preview " + folder + "a.jpg",
                             "preview " + folder + "b.bmp", "preview " + folder + "c.BMP"}));
    // Reached from the walk root, not by the path as a whole.
    EXPECT_EQ(view.previewRoot, data.path());
    vx::ScanState.pathPrefix[0] = walkRoot;

    // Neither an unchecked preview box nor the video target may lead to a preview.
    log.clear();
    view.preview = false;
    Report("f.jpg", 1);
    vx::BuildVideoFilter(AllChecked(vx::kVideoFilterCaptions));
    view.target = vx::tmVideo;
    view.preview = true;
    Report("g.avi", 1);
    for (const auto& e : log)
        EXPECT_FALSE(e.starts_with("preview ")) << e;
}

TEST_F(ReportTest, ImageModeOffersRecycleAndMoveForPicturesOnlyButCopyForAll)
{
    struct Case {
        int action;
        const char* name;
        const char* question;   // suffix, or nullptr when nothing is asked
    };
    const Case cases[] = {
        {vx::faRecycle, "photo.png", nullptr},   {vx::faMove, "photo.gif", nullptr},
        {vx::faCopy, "photo.png", "をコピーしますか？"}, {vx::faRecycle, "p.JPG", "を削除しますか？"},
        {vx::faMove, "p.bmp", "を移動しますか？"},   {vx::faMove, "p.jpeg", nullptr},
        {vx::faNone, "p.jpg", nullptr},
    };
    for (const auto& c : cases) {
        log.clear();
        view.action = c.action;
        // The first No declines the action and the Yes then answers the question about going on.
        dialogs.answers = {MsgAnswer::No, MsgAnswer::Yes};   // decline, then go on
        Report(c.name, 1);
        // A move or copy names where the file would go.
        const std::string destination = c.action == vx::faMove   ? "\n移動先: " + disk.path() + "Vexilo/"
                                        : c.action == vx::faCopy ? "\nコピー先: " + disk.path() + "Vexilo/"
                                                                 : "";
        if (c.question)
            EXPECT_EQ(log, (Log{"line " + folder + c.name + "   0KB", "count " + std::to_string(vx::ScanState.foundCount),
                                "box 警告 " + folder + c.name + c.question + destination, kContinue, "line 保留"}))
                << c.name;
        else
            EXPECT_EQ(log, (Log{"line " + folder + c.name + "   0KB", "count " + std::to_string(vx::ScanState.foundCount),
                                "line 保留"}))
                << c.name;
        // Declining the action and then going on leaves the chosen action as it was.
        EXPECT_EQ(view.action, c.action) << c.name;
    }
}

TEST_F(ReportTest, StatusWordsFollowTheOutcome)
{
    vxtest::TempDir dataHome;
    ScopedEnv xdg("XDG_DATA_HOME", dataHome.path());
    vx::BuildVideoFilter(AllChecked(vx::kVideoFilterCaptions));
    view.target = vx::tmVideo;

    struct Case {
        int action;
        std::string name;
        bool removeFirst;   // gone before the action
        const char* status;
    };
    const Case cases[] = {
        {vx::faRecycle, "r.avi", false, "削除"},
        {vx::faRecycle, "r2.avi", true, "削除できない！"},
        {vx::faMove, "m.avi", false, "移動"},
        {vx::faMove, "m2.avi", true, "移動できない！"},
        {vx::faCopy, "c.avi", false, "移動"},
        {vx::faCopy, "c.avi", false, "移動できない！"},   // the collect folder already holds it
    };
    for (const auto& c : cases) {
        view.memo.clear();
        view.action = c.action;
        dialogs.answers = {MsgAnswer::Yes, MsgAnswer::Yes};
        data.File("pics/" + c.name, "v");
        if (c.removeFirst)
            std::remove((folder + c.name).c_str());
        // The file was written just above, so the reporter is called directly with a size of one
        // byte.
        reporter.ReportFile(folder, c.name, 0, 1);
        ASSERT_EQ(view.memo.size(), 2u) << c.name;
        EXPECT_EQ(view.memo[1], c.status) << c.name;
    }
    EXPECT_EQ(ReadFile(disk.path() + "Vexilo/m.avi"), "v");
    EXPECT_EQ(ReadFile(disk.path() + "Vexilo/c.avi"), "v");
    EXPECT_EQ(ReadFile(dataHome.path() + "Trash/files/r.avi"), "v");
}

TEST_F(ReportTest, CountIsShownBeforeTheQuestionAndNoStopsFurtherActions)
{
    vx::BuildVideoFilter(AllChecked(vx::kVideoFilterCaptions));
    view.target = vx::tmVideo;
    view.action = vx::faCopy;
    // Yes to the copy, then No to going on, which must stop the action for two.avi.
    dialogs.answers = {MsgAnswer::Yes, MsgAnswer::No};
    Report("one.avi", 1000);
    Report("two.avi", 1000);
    EXPECT_EQ(log, (Log{
                       "line " + folder + "one.avi   1KB",
                       "count 1",
                       "box 警告 " + folder + "one.aviをコピーしますか？\nコピー先: " + disk.path() + "Vexilo/",
                       "box 成功 ファイルをコピーしました",
                       kContinue,
                       "rg2 3",
                       "line 移動",   // its own outcome still shows
                       "line " + folder + "two.avi   1KB",
                       "count 2",
                       "line 保留",
                   }));
    // Three dialogs are shown: the copy question, the success notice and the question about going
    // on.
    ASSERT_EQ(dialogs.shown.size(), 3u);
    const auto& goOn = dialogs.shown[2];
    EXPECT_EQ(goOn.buttons, vx::MsgButtons::YesNo);
    EXPECT_EQ(goOn.defaultButton, MsgAnswer::Yes);
    EXPECT_EQ(goOn.icon, vx::MsgIcon::None);
}

TEST_F(ReportTest, TheCollectFolderIsTheDriveBoxesAtTheMomentOfTheAction)
{
    vxtest::TempDir other;
    drives.Set('E', other.path());
    view.action = vx::faMove;

    view.drive = 4;   // E
    dialogs.answers = {MsgAnswer::Yes, MsgAnswer::Yes};
    Report("x.jpg", 1);
    EXPECT_TRUE(Exists(other.path() + "Vexilo/x.jpg"));

    // With no drive selected there is no collect folder, so the move fails and the file stays.
    view.drive = -1;   // nothing selected: no drive, the move fails and the file stays
    dialogs.answers = {MsgAnswer::Yes, MsgAnswer::Yes};
    Report("y.jpg", 1);
    EXPECT_EQ(view.memo.back(), "移動できない！");
    EXPECT_TRUE(Exists(folder + "y.jpg"));
}

TEST_F(ReportTest, ReportLineKeepsTheNameBytes)
{
    view.action = vx::faCopy;
    const std::string names[] = {
        "日本語の写真.jpg",
        std::string("\x8e\xca\x90\x5e\xff.jpg"),   // not UTF-8
        std::string(140, 'p') + ".jpg",
    };
    for (const auto& name : names) {
        view.memo.clear();
        dialogs.answers = {MsgAnswer::Yes, MsgAnswer::Yes};
        Report(name, 1500);
        ASSERT_EQ(view.memo.size(), 2u);
        EXPECT_EQ(view.memo[0], folder + name + "   2KB");
        EXPECT_EQ(view.memo[1], "移動");
        EXPECT_TRUE(Exists(disk.path() + "Vexilo/" + name));
    }
}

TEST_F(ReportTest, ASlowPreviewEndsTheScanStepAfterItsFile)
{
    view.preview = true;
    Report("quick.jpg", 1);
    // EndStepNow reflects only the file just reported: it turns true after a preview slower than
    // the reporter's limit and false again for the next file.
    EXPECT_FALSE(reporter.EndStepNow());
    view.previewTakes = std::chrono::milliseconds(40);
    Report("slow.jpg", 1);
    EXPECT_TRUE(reporter.EndStepNow());
    Report("notpreviewed.png", 1);   // each file on its own
    EXPECT_FALSE(reporter.EndStepNow());
    view.preview = false;
    Report("off.jpg", 1);
    EXPECT_FALSE(reporter.EndStepNow());
}

TEST_F(ReportTest, AShiftJisCookieNameIsListedAsItsOwnBytes)
{
    view.target = vx::tmAdultSites;
    // The Shift-JIS bytes must be listed as they are, not converted.
    const std::string name = "\x83\x41\x83\x5f\x83\x8bsj.txt";   // アダルsj.txt
    Report(name, 10);
    ASSERT_EQ(view.memo.size(), 2u);
    EXPECT_EQ(view.memo[0], folder + name + "   0KB");
}

} // namespace
