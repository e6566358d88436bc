#include "platform/FileServices.h"
#include "scan/RootSequence.h"
#include "scan/ScanState.h"
#include "scan/WalkRoot.h"
#include "scan/Walk.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <set>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vx;
using vxtest::TempDir;

namespace {

struct Reported {
    std::string folder, name;
    std::uint64_t size;
    bool operator==(const Reported&) const = default;
};

void PrintTo(const Reported& r, std::ostream* os)
{
    *os << r.folder << r.name << " (" << r.size << ")";
}

class RecordingView : public ScanView {
public:
    int target = tmImage;
    std::vector<std::string> folders, files, results;
    std::string elapsed;
    unsigned depthShown = 0;
    std::uint32_t accessShown = 0;
    std::vector<std::uint32_t> accessHistory;
    int repaints = 0;

    void AddFolderLine(std::string_view n) override { folders.emplace_back(n); }
    void AddFileLine(std::string_view n) override { files.emplace_back(n); }
    void AddResultLine(std::string_view t) override { results.emplace_back(t); }
    void ShowDepth(unsigned d) override { depthShown = d; }
    void ShowAccessCount(std::uint32_t c) override
    {
        accessShown = c;
        accessHistory.push_back(c);
    }
    void ShowElapsed(std::string_view t) override { elapsed = t; }
    void RepaintNow() override { ++repaints; }
    int TargetIndex() const override { return target; }
};

class RecordingReporter : public FileReporter {
public:
    std::vector<Reported> seen;
    // Runs inside the per-file step, as a confirmation box would let time pass.
    std::function<void(const Reported&)> during;
    void ReportFile(const std::string& folder, const std::string& name, std::uint32_t hi,
                    std::uint32_t lo) override
    {
        seen.push_back({folder, name, (std::uint64_t(hi) << 32) | lo});
        if (during)
            during(seen.back());
    }
};

class FixedClock : public Clock {
public:
    LocalDateTime now{2026, 12, 14, 10, 0, 5};
    LocalDateTime Now() const override { return now; }
};

// Runs a whole walk from `root`, one HddCheck per simulated tick; `afterCall` may change
// the file system between ticks.
struct WalkRun {
    RecordingView view;
    RecordingReporter reporter;
    FixedClock clock;
    int calls = 0;
    std::vector<std::uint32_t> entriesPerCall;

    void Run(const std::string& root, std::function<void(WalkRun&)> afterCall = {})
    {
        ResetScanState();
        ScanState.pathPrefix[0] = root;
        ScanState.startHour = 10;
        ScanState.startMinute = 0;
        ScanState.startSecond = 0;
        for (;;) {
            std::uint32_t before = ScanState.accessCount;
            ++calls;
            bool ended = HddCheck(view, reporter, clock);
            entriesPerCall.push_back(ScanState.accessCount - before);
            if (ended)
                break;
            ASSERT_LT(calls, 2000000) << "walk does not end";
            if (afterCall)
                afterCall(*this);
        }
    }
};

// An independent recursive reading of the same tree in the same enumeration order: what
// the walk must list and report, and how many entries it must touch.
struct Expected {
    std::vector<std::string> folders;
    std::vector<std::string> folderPaths;
    std::vector<Reported> files;
    std::uint32_t entries = 0;

    // What is left when the folder `path` (ending in '/') cannot be opened: nothing below
    // it is listed; the folder itself is when `listed`.
    Expected Without(const std::string& path, bool listed) const
    {
        Expected out;
        for (std::size_t i = 0; i < folders.size(); ++i) {
            if (!folderPaths[i].starts_with(path) || (listed && folderPaths[i] == path)) {
                out.folders.push_back(folders[i]);
                out.folderPaths.push_back(folderPaths[i]);
            }
        }
        for (const Reported& r : files)
            if (!r.folder.starts_with(path))
                out.files.push_back(r);
        return out;
    }
};

void ExpectTree(const std::string& folder, int depth, Expected& out)
{
    FindData d;
    FindHandle h = FindFirstFile(folder + "*", d);
    if (h == kInvalidFindHandle)
        return;
    do {
        ++out.entries;
        std::string name = d.name;
        if (d.attributes & kAttrDirectory) {
            if (name == "." || name == "..")
                continue;
            if (depth >= 24)
                continue;   // never entered, never listed; the level goes on
            out.folders.push_back(name);
            out.folderPaths.push_back(folder + name + "/");
            ExpectTree(folder + name + "/", depth + 1, out);
            ++out.entries;   // the re-read of this level's first entry on the way back
        } else {
            out.files.push_back({folder, name, (std::uint64_t(d.sizeHigh) << 32) | d.sizeLow});
        }
    } while (FindNextFile(h, d));
    FindClose(h);
}

const std::vector<std::string> kDeepestOnly(const std::string& text)
{
    return {"", "最も深い階層にあるフォルダ", text};
}

class WalkTest : public ::testing::Test {
protected:
    void TearDown() override { CloseOpenLevels(); }
    TempDir tmp;
};

TEST_F(WalkTest, WalksTheDesignTreeOnceInEnumerationOrder)
{
    tmp.File("a.txt", "aa");
    tmp.File("B/b1.txt", "b");
    tmp.File("B/BB/x.txt", std::string(1500, 'x'));
    tmp.File("B/b2.txt");
    tmp.File("c.txt");
    tmp.File("D/d1.txt");
    Expected want;
    ExpectTree(tmp.path(), 0, want);

    WalkRun run;
    run.Run(tmp.path());

    EXPECT_EQ(run.view.folders, want.folders);
    EXPECT_EQ(run.reporter.seen, want.files);
    EXPECT_EQ(run.view.files.size(), 6u);   // every file once: no first entry is repeated
    // 6 + 2 re-reads at the root, 5 + 1 in B, 3 in BB, 3 in D.
    EXPECT_EQ(ScanState.accessCount, 20u);
    EXPECT_EQ(want.entries, 20u);
    EXPECT_EQ(ScanState.maxDepth, 2);
    EXPECT_EQ(ScanState.deepestFolderText, "階層数:2 " + tmp.path() + "B/BB");
    EXPECT_EQ(ScanState.folderMisdetected, 0);
    EXPECT_EQ(run.view.results, kDeepestOnly("階層数:2 " + tmp.path() + "B/BB"));
    EXPECT_EQ(ScanState.depth, 0);
    for (FindHandle h : ScanState.findHandles)
        EXPECT_EQ(h, kInvalidFindHandle);
    for (std::uint32_t n : run.entriesPerCall)
        EXPECT_LE(n, 6u);
    // Every display takes every value, one entry at a time; the window is painted once per
    // call that processed entries.
    std::vector<std::uint32_t> everyCount(20);
    for (std::uint32_t i = 0; i < 20; ++i)
        everyCount[i] = i + 1;
    EXPECT_EQ(run.view.accessHistory, everyCount);
    EXPECT_EQ(run.view.repaints,
              std::count_if(run.entriesPerCall.begin(), run.entriesPerCall.end(),
                            [](std::uint32_t n) { return n > 0; }));
    EXPECT_EQ(run.view.repaints, ScanState.workTickCount);
    EXPECT_EQ(run.view.elapsed, "0時間0分5秒");
}

TEST_F(WalkTest, TenFilesTakeThreeCallsOfSixSixAndNone)
{
    for (int i = 0; i < 10; ++i)
        tmp.File("f" + std::to_string(i) + ".jpg");
    WalkRun run;
    run.Run(tmp.path());
    EXPECT_EQ(run.entriesPerCall, (std::vector<std::uint32_t>{6, 6, 0}));
    EXPECT_EQ(ScanState.workTickCount, 2);
    EXPECT_EQ(run.reporter.seen.size(), 10u);
}

TEST_F(WalkTest, AFileThatTookLongEndsTheStep)
{
    for (int i = 0; i < 10; ++i)
        tmp.File("f" + std::to_string(i) + ".jpg");
    struct SlowReporter : RecordingReporter {
        bool EndStepNow() const override { return true; }
    };
    SlowReporter slow;
    ResetScanState();
    ScanState.pathPrefix[0] = tmp.path();
    RecordingView view;
    FixedClock clock;
    int calls = 0;
    for (std::size_t before = 0;; before = slow.seen.size()) {
        ASSERT_LT(++calls, 100);
        const bool ended = HddCheck(view, slow, clock);
        EXPECT_LE(slow.seen.size() - before, 1u) << "call " << calls;
        if (ended)
            break;
    }
    EXPECT_EQ(slow.seen.size(), 10u);   // nothing skipped, nothing twice
    std::set<std::string> names;
    for (const auto& r : slow.seen)
        names.insert(r.name);
    EXPECT_EQ(names.size(), 10u);
}

TEST_F(WalkTest, EndOfWalkLinesByRootAndTarget)
{
    const std::string emptyRoot = tmp.Dir("empty");
    const std::string fileRoot = tmp.File("plain.txt") + "/";
    const std::string missingRoot = tmp.path() + "missing/";
    const std::vector<std::string> noFiles{"ファイルが存在しません。"};
    struct Case {
        std::string root;
        int target;
        std::vector<std::string> lines;
    } cases[] = {
        {emptyRoot, tmImage, noFiles},
        {emptyRoot, tmUnknownWeb, noFiles},
        {missingRoot, tmVideo, kDeepestOnly("")},
        {missingRoot, tmAdultSites, {}},
        {fileRoot, tmImage, kDeepestOnly("")},
        {fileRoot, tmDatingSites, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root + " target " + std::to_string(c.target));
        WalkRun run;
        run.view.target = c.target;
        run.Run(c.root);
        EXPECT_EQ(run.calls, 1);
        EXPECT_EQ(run.view.results, c.lines);
    }
}

TEST_F(WalkTest, CookieFolderWithFewShortNamesIsNotReportedAsEmpty)
{
    tmp.File("abc.txt");
    tmp.File("owner@site[1].txt");
    WalkRun run;
    run.view.target = tmAdultSites;
    run.Run(tmp.path());
    EXPECT_EQ(run.reporter.seen.size(), 2u);
    EXPECT_TRUE(run.view.results.empty());
}

TEST_F(WalkTest, DeepestLevelSkipsFoldersButVisitsTheFilesAfterThem)
{
    std::string rel;
    for (int i = 1; i <= 24; ++i)
        rel += "L" + std::to_string(i) + "/";
    tmp.File(rel + "a");
    tmp.File(rel + "z");
    tmp.File(rel + "S/inside.txt");
    // Far deeper than the walk may go.
    std::string deeper = rel + "S/";
    for (int i = 0; i < 16; ++i)
        deeper += "d" + std::to_string(i) + "/";
    tmp.File(deeper + "bottom.txt");

    WalkRun run;
    run.Run(tmp.path());

    EXPECT_EQ(ScanState.maxDepth, 24);
    EXPECT_EQ(run.view.folders.size(), 24u);
    EXPECT_EQ(std::count(run.view.folders.begin(), run.view.folders.end(), "S"), 0);
    std::vector<std::string> files = run.view.files;
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a", "z"}));
    EXPECT_EQ(run.view.files.size(), 2u);
    EXPECT_EQ(ScanState.deepestFolderText, "階層数:24 " + tmp.path() + rel.substr(0, rel.size() - 1));
}

TEST_F(WalkTest, RootFolderNamesStoreFortyNineAndTheWalkVisitsAll)
{
    for (int i = 0; i < 55; ++i)
        tmp.Dir("dir" + std::to_string(i));
    WalkRun run;
    run.Run(tmp.path());
    EXPECT_EQ(run.view.folders.size(), 55u);
    EXPECT_EQ(ScanState.rootNameCount, 49);
    EXPECT_TRUE(ScanState.rootNames[49].empty());
    for (int i = 0; i < 49; ++i)
        EXPECT_EQ(ScanState.rootNames[i], run.view.folders[i]);
    EXPECT_EQ(ScanState.folderMisdetected, 0);
}

TEST(WalkHelpers, RepeatedNameTestReadsTheFirstTwentySlotsOnly)
{
    ResetScanState();
    ScanState.rootNames[0] = "Photos";
    ScanState.rootNames[19] = "last";
    ScanState.rootNames[20] = "beyond";
    EXPECT_FALSE(IsNewRootFolder("Photos"));
    EXPECT_FALSE(IsNewRootFolder("last"));
    EXPECT_TRUE(IsNewRootFolder("photos"));   // bytes, not case folded
    EXPECT_TRUE(IsNewRootFolder("beyond"));
    EXPECT_TRUE(IsNewRootFolder("Photo"));
}

TEST(WalkHelpers, CompareWithChildTakesTheComponentBelowTheLevel)
{
    struct Case {
        const char *name, *level, *child;
        bool equal;
    } cases[] = {
        {"B", "/r/", "/r/B/", true},
        {"B", "/r/", "/r/BB/", false},
        {"BB", "/r/", "/r/B/", false},
        {"D", "/r/", "/r/B/", false},
        {"x", "/r/a/", "/r/b/", false},   // the paths part before the level's end
        {"日本語", "/r/", "/r/日本語/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.level + " " + c.child);
        EXPECT_EQ(CompareWithChild(c.name, c.level, c.child) == 0, c.equal);
    }
}

TEST(WalkHelpers, ElapsedTimeBorrowsAcrossFieldsModuloADay)
{
    struct Case {
        int sh, sm, ss, h, m, s;
        const char* text;
    } cases[] = {
        {9, 59, 50, 10, 0, 10, "0時間0分20秒"},
        {10, 30, 50, 11, 0, 10, "0時間29分20秒"},
        {23, 59, 50, 0, 0, 10, "0時間0分20秒"},
        {23, 0, 0, 22, 59, 59, "23時間59分59秒"},
        {10, 0, 0, 11, 0, 0, "1時間0分0秒"},   // also what 25 hours show
        {12, 0, 0, 12, 0, 0, "0時間0分0秒"},
        {0, 0, 1, 0, 0, 0, "23時間59分59秒"},
        {1, 5, 9, 2, 10, 18, "1時間5分9秒"},
    };
    for (const Case& c : cases) {
        LocalDateTime now{2026, 1, 1, c.h, c.m, c.s};
        EXPECT_EQ(ElapsedText(now, c.sh, c.sm, c.ss), c.text);
    }
}

TEST(WalkHelpers, ClosingBlocksByState)
{
    ResetScanState();
    ScanState.folderMisdetected = 1;
    ScanState.deepestFolderText = "階層数:3 /data/Photos/2009";
    ScanState.errorImageCount = 12;
    RecordingView view;
    WriteMisdetectionNotice(view);
    WriteDeepestFolder(view);
    WriteErrorImageCount(view);
    EXPECT_EQ(view.results,
              (std::vector<std::string>{
                  "", "作業中にフォルダの誤検出が発生しています。",
                  "ドライブ直下に特殊文字や数字の名前のフォルダが存在しませんか？",
                  "特殊文字や数字をフォルダ名に使うときは先頭に _ を付けて下さい。", "",
                  "最も深い階層にあるフォルダ", "階層数:3 /data/Photos/2009", "",
                  "エラー画像を 12 枚検出しました。"}));
}

TEST_F(WalkTest, CountersStopAtTheirLimits)
{
    tmp.File("a");
    tmp.File("b");
    ResetScanState();
    ScanState.pathPrefix[0] = tmp.path();
    ScanState.accessCount = kAccessCountLimit - 1;
    ScanState.workTickCount = kWorkTickLimit - 1;
    RecordingView view;
    RecordingReporter reporter;
    FixedClock clock;
    while (!HddCheck(view, reporter, clock)) {
    }
    EXPECT_EQ(ScanState.accessCount, kAccessCountLimit);
    EXPECT_EQ(ScanState.workTickCount, kWorkTickLimit);
    EXPECT_EQ(reporter.seen.size(), 2u);
}

TEST_F(WalkTest, LinksFifosAndOddNamesAreFilesOfTheirOwn)
{
    const std::string root = tmp.Dir("root");
    ASSERT_EQ(symlink(root.c_str(), (root + "loop").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (root + "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((root + "pipe.jpg").c_str(), 0600), 0);
    const std::string oddNames[] = {
        std::string("bad\xff\xfe.jpg"),
        std::string("new\nline.jpg"),
        std::string(251, 'n') + ".jpg",
        "絵文字😀.jpg",
    };
    for (const std::string& n : oddNames)
        tmp.File("root/" + n, "data");

    WalkRun run;
    run.Run(root);

    EXPECT_TRUE(run.view.folders.empty());
    std::vector<std::string> names;
    for (const auto& r : run.reporter.seen) {
        EXPECT_EQ(r.folder, root);
        names.push_back(r.name);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> want{"dangling", "loop", "pipe.jpg"};
    for (const std::string& n : oddNames)
        want.push_back(n);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
}

TEST_F(WalkTest, FolderReplacedByAFileWhileInsideIt)
{
    tmp.File("top/sub/one.txt");
    tmp.File("top/sub/two.txt");
    tmp.File("top/after.txt");
    bool replaced = false;
    WalkRun run;
    run.Run(tmp.path(), [&](WalkRun&) {
        if (!replaced && ScanState.depth == 2) {
            vxtest::RemoveTree(tmp.path() + "top/sub");
            tmp.File("top/sub", "now a file");
            replaced = true;
        }
    });
    ASSERT_TRUE(replaced);
    EXPECT_EQ(ScanState.depth, 0);
    EXPECT_NE(std::find_if(run.reporter.seen.begin(), run.reporter.seen.end(),
                           [](const Reported& r) { return r.name == "after.txt"; }),
              run.reporter.seen.end());
}

TEST_F(WalkTest, HundredThousandFilesInOneFolder)
{
    const std::string root = tmp.Dir("many");
    for (int i = 0; i < 100000; ++i) {
        std::FILE* f = std::fopen((root + std::to_string(i)).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    WalkRun run;
    run.Run(root);
    EXPECT_EQ(run.reporter.seen.size(), 100000u);
    EXPECT_EQ(ScanState.accessCount, 100002u);
    // 16,667 full calls, then one that finds no further entry.
    EXPECT_EQ(run.calls, 100002 / 6 + 1);
}

TEST_F(WalkTest, NeverLeavesTheRootsFileSystem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    const std::string mnt = tmp.Dir("mnt");
    if (mount("vexilo-test", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    {
        std::FILE* f = std::fopen((mnt + "inside.jpg").c_str(), "w");
        if (f)
            std::fclose(f);
    }
    tmp.File("outside.jpg");
    WalkRun run;
    run.Run(tmp.path());
    umount(mnt.c_str());
    EXPECT_EQ(run.view.folders, std::vector<std::string>{"mnt"});
    ASSERT_EQ(run.reporter.seen.size(), 1u);
    EXPECT_EQ(run.reporter.seen[0].name, "outside.jpg");
}

// Folders of the tree replaced by links to a folder outside it (the original moved away),
// at different points of the walk: between calls, as while paused, and inside the
// per-file step, as while a confirmation box is open. The walk keeps to the folders it
// opened: it lists what the original tree held and nothing from outside; a folder it had
// not opened yet counts as one that cannot be opened.
TEST_F(WalkTest, FoldersSwappedForLinksNeverTakeTheWalkOutOfItsTree)
{
    enum When { BetweenCalls, DuringReport };
    // The tree has two like branches A and Z; whichever the walk takes first, the other is
    // still ahead of it.
    auto insideC = [] {
        return ScanState.depth == 3 && ScanState.stepState != wsEnter &&
               ScanState.pathPrefix[3].ends_with("/B/C/");
    };
    auto enteringC = [] {
        return ScanState.depth == 3 && ScanState.stepState == wsEnter &&
               ScanState.pathPrefix[3].ends_with("/B/C/");
    };
    auto level = [](int d) { return [d] { return ScanState.pathPrefix[d]; }; };
    auto otherBranch = [] {
        const std::string& first = ScanState.pathPrefix[1];
        return ScanState.pathPrefix[0] + (first.ends_with("/A/") ? "Z/" : "A/");
    };
    struct Case {
        const char* what;
        When when;
        std::function<bool()> ready;          // the moment to swap
        std::function<std::string()> target;  // the folder swapped, ending in '/'
        bool openedBefore;                    // the walk had opened it: nothing is lost
    };
    const Case cases[] = {
        {"the current folder", BetweenCalls, insideC, level(3), true},
        {"a folder two levels above", BetweenCalls, insideC, level(1), true},
        {"the folder above, during the per-file step", DuringReport, insideC, level(2), true},
        {"the walk root itself", BetweenCalls, insideC, level(0), true},
        {"a folder listed but not yet opened", BetweenCalls, enteringC, level(3), false},
        {"a folder not yet met", BetweenCalls, insideC, otherBranch, false},
        {"a folder not yet met, during the per-file step", DuringReport, insideC, otherBranch,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        const std::string tree = t.Dir("tree");
        t.File("tree/a.txt", "a");
        for (const std::string branch : {"A", "Z"}) {
            t.File("tree/" + branch + "/a1.txt", "a1");
            t.File("tree/" + branch + "/B/b1.txt", "b1");
            for (int i = 0; i < 9; ++i)   // more than one call's worth: the walk stays inside
                t.File("tree/" + branch + "/B/C/c" + std::to_string(i) + ".txt", "c");
            t.File("tree/" + branch + "/B/C/D/d1.txt", "d1");
            t.File("tree/" + branch + "/B/C/E/e1.txt", "e1");   // one of D and E is ahead
            t.File("tree/" + branch + "/B/C2/x.txt", "x");
        }
        // Bait outside the tree, under every name the walk might look for.
        const std::string outside = t.Dir("outside");
        for (const std::string prefix : {"", "A/", "Z/", "B/", "C/", "A/B/", "Z/B/", "B/C/",
                                         "A/B/C/", "Z/B/C/"})
            for (const char* leaf : {"bait.txt", "B/bait.txt", "C2/bait.txt", "D/bait.txt",
                                     "E/bait.txt"})
                t.File("outside/" + prefix + leaf, "bait");
        Expected original;
        ExpectTree(tree, 0, original);

        std::string swappedPath;
        auto swap = [&] {
            if (!swappedPath.empty() || !c.ready())
                return;
            swappedPath = c.target();
            const std::string target = swappedPath.substr(0, swappedPath.size() - 1);
            ASSERT_EQ(std::rename(target.c_str(), (t.path() + "moved").c_str()), 0);
            ASSERT_EQ(symlink(outside.c_str(), target.c_str()), 0);
        };
        WalkRun run;
        if (c.when == DuringReport)
            run.reporter.during = [&](const Reported&) { swap(); };
        run.Run(tree, [&](WalkRun&) {
            if (c.when == BetweenCalls)
                swap();
        });
        ASSERT_FALSE(swappedPath.empty());

        if (c.openedBefore) {
            EXPECT_EQ(run.view.folders, original.folders);
            EXPECT_EQ(run.reporter.seen, original.files);
            EXPECT_EQ(ScanState.accessCount, original.entries);
            EXPECT_EQ(ScanState.folderMisdetected, 0);
        } else {
            // A folder not yet read from its parent is met as what it is now: a link,
            // listed as a file of its own. One already read is listed as a folder that
            // cannot be opened.
            const Expected listed = original.Without(swappedPath, true);
            const Expected unlisted = original.Without(swappedPath, false);
            std::vector<Reported> files = run.reporter.seen;
            std::erase_if(files, [&](const Reported& r) {
                return r.folder + r.name + "/" == swappedPath;
            });
            EXPECT_EQ(files, listed.files);
            EXPECT_TRUE(run.view.folders == listed.folders ||
                        run.view.folders == unlisted.folders)
                << ::testing::PrintToString(run.view.folders);
        }
        for (const Reported& r : run.reporter.seen)
            EXPECT_NE(r.name, "bait.txt") << r.folder;
        EXPECT_EQ(ScanState.depth, 0);
        for (FindHandle h : ScanState.findHandles)
            EXPECT_EQ(h, kInvalidFindHandle);
    }
}

// A per-file step that fails leaves the call early; the next call goes on right after the
// file that failed. With folders of the same names in several branches, a stale child path
// must never make the walk skip a folder or enter one twice.
TEST_F(WalkTest, AFurtherRootIsWalkedOnlyWhileItIsTheFolderFoundWithoutLinks)
{
    TempDir outside;
    outside.File("Cookies/outside.txt", "x");
    tmp.File("a/Cookies/inside.txt", "x");
    const std::string further = tmp.path() + "a/Cookies/";
    struct stat st {};
    ASSERT_EQ(stat(further.c_str(), &st), 0);
    const FileIdentity found = IdentityOf(st);

    BeginNextWalkRoot(further, &found);
    EXPECT_TRUE(OpenWalkRoot());
    CloseOpenLevels();

    // A folder on the way swapped for a link since the root was found.
    ASSERT_EQ(rename((tmp.path() + "a").c_str(), (tmp.path() + "old-a").c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), (tmp.path() + "a").c_str()), 0);
    BeginNextWalkRoot(further, &found);
    EXPECT_FALSE(OpenWalkRoot());
    RecordingView view;
    RecordingReporter reporter;
    FixedClock clock;
    for (int calls = 0; calls < 100 && !HddCheck(view, reporter, clock); ++calls) {
    }
    EXPECT_TRUE(reporter.seen.empty());

    // The first root is taken by its path, whatever it leads to.
    BeginNextWalkRoot(further);
    EXPECT_TRUE(OpenWalkRoot());
}

TEST_F(WalkTest, AFailingPerFileStepResumesRightAfterThatFile)
{
    for (const char* rel : {"f0", "A/f1", "A/A/f2", "A/B/f3", "A/f4", "B/f5", "B/A/f6", "B/f7",
                            "B/B/f8", "C/f9", "C/B/fa", "C/A/fb", "C/fc", "C/C/A/fd", "fe"})
        tmp.File(rel, "x");
    WalkRun plain;
    plain.Run(tmp.path());
    const std::vector<std::string> wantFolders = plain.view.folders;
    const std::vector<Reported> wantFiles = plain.reporter.seen;
    const std::uint32_t wantEntries = ScanState.accessCount;
    ASSERT_EQ(wantFiles.size(), 15u);

    for (std::size_t failing = 0; failing < wantFiles.size(); ++failing) {
        SCOPED_TRACE("failing file " + wantFiles[failing].folder + wantFiles[failing].name);
        WalkRun run;
        bool thrown = false;
        run.reporter.during = [&](const Reported&) {
            if (!thrown && run.reporter.seen.size() == failing + 1) {
                thrown = true;
                throw std::runtime_error("per-file step failed");
            }
        };
        ResetScanState();
        ScanState.pathPrefix[0] = tmp.path();
        int calls = 0;
        for (;;) {
            ASSERT_LT(++calls, 1000);
            try {
                if (HddCheck(run.view, run.reporter, run.clock))
                    break;
            } catch (const std::runtime_error&) {
                // The window pauses the scan here; resuming calls HddCheck again.
            }
        }
        EXPECT_TRUE(thrown);
        EXPECT_EQ(run.view.folders, wantFolders);
        EXPECT_EQ(run.reporter.seen, wantFiles);
        EXPECT_EQ(ScanState.accessCount, wantEntries);
    }
}

// A root without its final '/' lists the entries of its parent that begin with its name,
// and a folder met there is looked for under the root text + its name, as its path text
// says, even though every folder is opened relative to the one above it.
TEST_F(WalkTest, RootWithoutAFinalSlashListsByNamePrefix)
{
    tmp.File("photos.jpg");
    tmp.File("photos/inside.jpg");
    tmp.File("photosphotos/deeper.jpg");
    tmp.File("other.jpg");
    const std::string root = tmp.path() + "photos";
    WalkRun run;
    run.Run(root);
    std::vector<Reported> seen = run.reporter.seen;
    std::sort(seen.begin(), seen.end(), [](const Reported& a, const Reported& b) {
        return a.folder + a.name < b.folder + b.name;
    });
    // "photosphotos" is looked for as photosphotosphotos/ and cannot be opened; "photos"
    // as photosphotos/, which holds deeper.jpg.
    EXPECT_EQ(seen, (std::vector<Reported>{{root, "photos.jpg", 0},
                                           {root + "photos/", "deeper.jpg", 0}}));
    std::vector<std::string> folders = run.view.folders;
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"photos", "photosphotos"}));
}

} // namespace
