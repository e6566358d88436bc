// The walk root swapped for a link while a scan runs: previews and content reads keep to
// the tree the walk listed, and nothing outside it is ever opened.
#include "classify/Filters.h"
#include "detect/ContentPreview.h"
#include "detect/Report.h"
#include "platform/ListedFiles.h"
#include "scan/ScanState.h"
#include "scan/Walk.h"
#include "tests/support/PictureFiles.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <functional>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using Log = std::vector<std::string>;

// Reports every file of `folder` opened by anyone (this process included) since it was made.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0)
            inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
    }
    ~OpenWatch()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    std::vector<std::string> Opened()
    {
        std::vector<std::string> names;
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
                names.push_back(e->len ? e->name : "(the folder)");
                i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return names;
    }

private:
    int fd_;
};

class Clock0 : public vx::Clock {
public:
    vx::LocalDateTime Now() const override { return {2026, 12, 14, 10, 0, 0}; }
};

// The window as the walk, the reporter and the preview see it.
class Window : public vx::ScanView, public vx::DetectionView, public vx::PreviewSurface {
public:
    Log log;
    int action = vx::faNone;

    int TargetIndex() const override { return vx::tmImage; }
    void AddFolderLine(std::string_view) override {}
    void AddFileLine(std::string_view) override {}
    void AddResultLine(std::string_view text) override
    {
        // "…/d.dat   1KB   (中身: JPEG)" is logged as "d.dat JPEG".
        const std::size_t type = text.find("(中身: ");
        if (type == std::string_view::npos)
            return;
        const std::string_view name = text.substr(text.rfind('/') + 1);
        log.push_back(std::string(name.substr(0, name.find(' '))) + " " +
                      std::string(text.substr(type + std::string_view("(中身: ").size()))
                          .substr(0, text.size() - type - std::string_view("(中身: ").size() - 1));
    }
    void ShowDepth(unsigned) override {}
    void ShowAccessCount(std::uint32_t) override {}
    void ShowElapsed(std::string_view) override {}
    void RepaintNow() override {}
    int FileActionIndex() const override { return action; }
    void SetFileActionIndex(int index) override { action = index; }
    bool PreviewChecked() const override { return true; }
    int DriveIndex() const override { return 3; }
    void ShowFoundCount(std::uint32_t) override {}
    void PreviewImage(const std::string& root, const std::string& folder,
                      const std::string& name) override
    {
        vx::PreviewImage(*this, root, folder, name);
    }
    void PreviewContent(const std::string& root, const std::string& folder,
                        const std::string& name, vx::ContentType type) override
    {
        vx::PreviewContent(*this, root, folder, name, type);
    }
    void ShowPicture(const QImage& image) override
    {
        log.push_back("picture " + std::to_string(image.width()) + "x" +
                      std::to_string(image.height()));
    }
    void ShowBroken() override { log.push_back("broken"); }
};

class HookedDialogs : public vxtest::ScriptedDialogs {
public:
    std::function<void()> onQuestion;
    vx::MsgAnswer Show(const vx::MessageBoxRequest& r) override
    {
        if (onQuestion && r.text.find("をコピーしますか？") != std::string::npos)
            std::exchange(onQuestion, nullptr)();
        return ScriptedDialogs::Show(r);
    }
};

TEST(WalkRootSwap, PreviewsAndContentReadsNeverLeaveTheListedTree)
{
    enum class When { BeforeFirstFile, BetweenTicks, WhileAQuestionIsOpen };
    const struct {
        const char* what;
        When when;
    } points[] = {
        {"before the first file", When::BeforeFirstFile},
        {"between two ticks", When::BetweenTicks},
        {"while a question box is open", When::WhileAQuestionIsOpen},
    };
    // Inside, every picture is 16 x 8; outside, under the same names, 24 x 12.
    const std::string inside = vxtest::EncodeJpeg(vxtest::GradientPicture(16, 8));
    const std::string outside = vxtest::EncodeJpeg(vxtest::GradientPicture(24, 12));
    const std::string bitmapInside = vxtest::EncodeWithQt(vxtest::GradientPicture(16, 8), "BMP");
    const std::string bitmapOutside = vxtest::EncodeWithQt(vxtest::GradientPicture(24, 12), "BMP");
    const std::vector<std::string> names = {"a.jpg", "b.JPG", "c.bmp", "d.dat", "e.doc",
                                            "f.jpg", "g.dat", "h.jpg", "i.bmp", "j.dat",
                                            "k.jpg", "l.txt"};

    for (const auto& point : points) {
        SCOPED_TRACE(point.what);
        vxtest::TempDir t;
        const std::string root = t.Dir("root");
        t.Dir("outside/pics");
        for (const std::string& n : names) {
            const bool bmp = n.ends_with(".bmp") || n == "j.dat";
            t.File("root/pics/" + n, bmp ? bitmapInside : inside);
            t.File("outside/pics/" + n, bmp ? bitmapOutside : outside);
        }
        OpenWatch watch(t.path() + "outside/pics");
        ASSERT_TRUE(watch.ok());

        auto swapRoot = [&] {
            ASSERT_EQ(std::rename((t.path() + "root").c_str(), (t.path() + "moved").c_str()), 0);
            ASSERT_EQ(symlink((t.path() + "outside").c_str(), (t.path() + "root").c_str()), 0);
        };

        Window window;
        HookedDialogs dialogs;
        vx::DriveMap drives;
        vx::DetectionReporter reporter(window, dialogs, drives);
        vx::ResetScanState();
        vx::ScanState.pathPrefix[0] = root;
        vx::ScanState.contentFilter = true;
        vx::ScanState.batchLimit = 2;
        std::vector<vx::FilterBox> boxes;
        for (auto c : vx::kImageFilterCaptions)
            boxes.push_back({true, std::string(c)});
        vx::BuildImageFilter(boxes);
        reporter.BeginScan();
        if (point.when == When::WhileAQuestionIsOpen) {
            window.action = vx::faCopy;
            dialogs.onQuestion = swapRoot;
            dialogs.answers = {vx::MsgAnswer::No, vx::MsgAnswer::No};
        }

        Clock0 clock;
        int ticks = 0;
        bool swapped = point.when == When::WhileAQuestionIsOpen;
        for (bool ended = false; !ended; ++ticks) {
            ASSERT_LT(ticks, 1000);
            // The first tick opens the root and enters the folder; files follow.
            if (!swapped && ((point.when == When::BeforeFirstFile && ticks == 1) ||
                             (point.when == When::BetweenTicks && !window.log.empty()))) {
                ASSERT_TRUE(window.log.size() < names.size());
                swapRoot();
                swapped = true;
            }
            ended = vx::HddCheck(window, reporter, clock);
        }
        reporter.EndScan();
        vx::ScanState.contentFilter = false;

        EXPECT_TRUE(watch.Opened().empty());
        // Every picture and every content finding came from the listed tree.
        Log expected(names.size(), "picture 16x8");
        for (const char* line : {"d.dat JPEG", "e.doc JPEG", "g.dat JPEG", "j.dat BMP", "l.txt JPEG"})
            expected.push_back(line);
        Log got = window.log, want = expected;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        // The scan is over: nothing of the root is held open any more.
        EXPECT_FALSE(vx::WalkRootHeld());
    }
}

// A scan that ends (by its walk or by 終了) closes the held root; one that has not ended
// holds it, and a look at a listed file afterwards goes by the path, which must still lead
// to the folder the walk opened.
TEST(WalkRootSwap, TheRootIsHeldOnlyWhileTheScanRuns)
{
    vxtest::TempDir t;
    const std::string root = t.Dir("root");
    t.File("root/pics/a.jpg", vxtest::EncodeJpeg(vxtest::GradientPicture(16, 8)));
    t.File("outside/pics/a.jpg", vxtest::EncodeJpeg(vxtest::GradientPicture(24, 12)));
    Window window;
    Clock0 clock;
    class Nothing : public vx::FileReporter {
        void ReportFile(const std::string&, const std::string&, std::uint32_t,
                        std::uint32_t) override {}
    } nothing;

    auto count = [] {
        int n = 0;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (readdir(d))
                ++n;
            closedir(d);
        }
        return n;
    };
    const int before = count();
    vx::ResetScanState();
    vx::ScanState.pathPrefix[0] = root;
    vx::HddCheck(window, nothing, clock);
    EXPECT_TRUE(vx::WalkRootHeld());
    // Ended by the user while paused.
    vx::CloseOpenLevels();
    EXPECT_FALSE(vx::WalkRootHeld());
    EXPECT_EQ(count(), before);

    // Ended by its walk.
    vx::ResetScanState();
    vx::ScanState.pathPrefix[0] = root;
    int ticks = 0;
    while (!vx::HddCheck(window, nothing, clock))
        ASSERT_LT(++ticks, 100);
    EXPECT_FALSE(vx::WalkRootHeld());
    EXPECT_EQ(count(), before);

    // Afterwards the path is followed only while it still leads to the walked folder.
    EXPECT_EQ(vx::LoadPreviewPicture(root, root + "pics/", "a.jpg", vx::kPreviewArea).image.width(),
              16);
    ASSERT_EQ(std::rename((t.path() + "root").c_str(), (t.path() + "moved").c_str()), 0);
    ASSERT_EQ(symlink((t.path() + "outside").c_str(), (t.path() + "root").c_str()), 0);
    EXPECT_EQ(vx::LoadPreviewPicture(root, root + "pics/", "a.jpg", vx::kPreviewArea).result,
              vx::PictureLoad::Unreadable);
    EXPECT_FALSE(vx::OpenListedFile(root, root + "pics/", "a.jpg").ok());
    // A new scan forgets the old root: the path is the new root.
    vx::ResetScanState();
    EXPECT_EQ(vx::LoadPreviewPicture(root, root + "pics/", "a.jpg", vx::kPreviewArea).image.width(),
              24);
}

} // namespace
