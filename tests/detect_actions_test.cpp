/*
 * Exercises the recycle, move and copy actions against real temporary folders: where the collect
 * folder is placed for each drive box index, what every question, success and failure box says,
 * and which failure reason is reported when something stands in the way. Scripted dialogs supply
 * the answers, and a hooked subclass lets a test change the disk between a question and its
 * answer, as another program would. The swap test runs a real walk through HddCheck with a silent
 * view, a fixed clock and a reporter that acts on one file, then compares the file outside the
 * tree by inode, link count and content. Trash checks point XDG_DATA_HOME at a temporary folder,
 * and permission checks fork a child that drops to an unprivileged user and hands back the failure
 * code as its exit status.
 */
#include "detect/FileActions.h"
#include "platform/FileServicesTesting.h"
#include "scan/ScanState.h"
#include "scan/Walk.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vxtest::ScopedEnv;

using vx::MsgAnswer;
using vx::MsgButtons;
using vx::MsgIcon;
using vxtest::ReadFile;

// Uses lstat, so a dangling link or a link to anything counts as present under the name.
bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Runs `beforeAnswer` when a question comes up, as if another program acted meanwhile.
class HookedDialogs : public vxtest::ScriptedDialogs {
public:
    std::function<void()> beforeAnswer;
    MsgAnswer Show(const vx::MessageBoxRequest& r) override
    {
        // Only Yes/No boxes trigger the hook, so the success or failure box shown afterwards never
        // runs it a second time.
        if (r.buttons == MsgButtons::YesNo && beforeAnswer)
            beforeAnswer();
        return ScriptedDialogs::Show(r);
    }
};

// Streams the box text after each field check so a failure shows which box was wrong.
void ExpectBox(const vx::MessageBoxRequest& box, const std::string& caption, const std::string& text,
               MsgButtons buttons, MsgAnswer defaultButton, MsgIcon icon)
{
    EXPECT_EQ(box.caption, caption);
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.buttons, buttons) << text;
    EXPECT_EQ(box.defaultButton, defaultButton) << text;
    EXPECT_EQ(box.icon, icon) << text;
}

void ExpectQuestion(const vx::MessageBoxRequest& box, const std::string& text)
{
    // Every confirmation shares this caption, Yes/No buttons with Yes as default, and no icon;
    // only the text differs.
    ExpectBox(box, "警告", text, MsgButtons::YesNo, MsgAnswer::Yes, MsgIcon::None);
}

class FileActionsTest : public ::testing::Test {
protected:
    // Declaration order matters: `data` is built before `folder`, whose initializer calls data.Dir
    // before SetUp runs.
    vxtest::TempDir disk;                     // drive D
    vxtest::TempDir data;                     // where the scanned files lie
    vx::DriveMap drives;
    std::string collect;
    std::string folder = data.Dir("photos");

    void SetUp() override
    {
        drives.Set('D', disk.path());
        // Index 3 of the drive box is D:, so for every test in this fixture collect is disk.path()
        // + "Vexilo/"; it is only a name here and is made on first use.
        collect = vx::CollectFolder(drives, 3);
    }
};

TEST_F(FileActionsTest, CollectFolderFollowsTheDriveBox)
{
    EXPECT_EQ(collect, disk.path() + "Vexilo/");
    // Nothing selected (-1), the empty last item (26) and unmapped letters name no drive:
    // the folder can never be made, so moves and copies into it fail.
    for (int index : {-1, 0, 25, 26}) {
        const std::string c = vx::CollectFolder(drives, index);
        EXPECT_TRUE(c.ends_with("/Vexilo/")) << index;
        EXPECT_FALSE(c.starts_with(disk.path())) << index;
        // The source lies directly in data's root and is named from the index, so each round uses
        // a fresh file that must survive the failed copy.
        const std::string file = data.File("n" + std::to_string(index + 1) + ".avi", "x");
        EXPECT_FALSE(vx::CopyToCollectFolder(c, data.path(), "n" + std::to_string(index + 1) + ".avi"))
            << index;
        EXPECT_FALSE(Exists(c)) << index;
        EXPECT_TRUE(Exists(file));
    }
}

struct WrapperCase {
    const char* name;
    const char* suffix;
    const char* destination;   // the question's second line, before the collect folder
    const char* success;
    const char* failure;
    // Gives all three actions one signature; the recycle lambda ignores the collect folder
    // argument.
    std::function<vx::ActionResult(vx::DialogService&, const std::string& collect,
                                   const std::string& folder, const std::string& name)>
        run;
    // true only for copy, whose source must remain after a Yes.
    bool keepsSource;
    // false only for recycle, whose file is looked for in the trash instead.
    bool landsInCollect;
};

std::vector<WrapperCase> Wrappers()
{
    return {
        {"recycle", "を削除しますか？", nullptr, "ファイルを削除しました", "ファイルの削除に失敗しました",
         [](vx::DialogService& d, const std::string&, const std::string& f, const std::string& n) {
             return vx::ConfirmRecycle(d, f, n);
         },
         false, false},
        {"move", "を移動しますか？", "\n移動先: ", "ファイルを移動しました", "ファイルの移動に失敗しました",
         [](vx::DialogService& d, const std::string& c, const std::string& f, const std::string& n) {
             return vx::ConfirmMove(d, c, f, n);
         },
         false, true},
        {"copy", "をコピーしますか？", "\nコピー先: ", "ファイルをコピーしました", "ファイルのコピーに失敗しました",
         [](vx::DialogService& d, const std::string& c, const std::string& f, const std::string& n) {
             return vx::ConfirmCopy(d, c, f, n);
         },
         true, true},
    };
}

TEST_F(FileActionsTest, EachWrapperAsksThenReportsWhatHappened)
{
    vxtest::TempDir dataHome;
    // Moves the trash into the temporary folder: a recycled file lands in share/Trash/files/
    // there.
    ScopedEnv xdg("XDG_DATA_HOME", dataHome.path() + "share");

    for (const auto& w : Wrappers()) {
        SCOPED_TRACE(w.name);
        const std::string name = std::string("a_") + w.name + ".avi";
        const std::string source = data.File("photos/" + name, "movie bytes");

        // No: nothing more is shown and the file stays. A move or copy names its
        // destination folder on a line of its own.
        const std::string question =
            folder + name + w.suffix + (w.destination ? w.destination + collect : "");
        vxtest::ScriptedDialogs no;
        no.answers = {MsgAnswer::No};
        // Declining returns arDeclined after exactly one box; the next check confirms no result
        // box follows.
        EXPECT_EQ(w.run(no, collect, folder, name), vx::arDeclined);
        ASSERT_EQ(no.shown.size(), 1u);
        ExpectQuestion(no.shown[0], question);
        EXPECT_EQ(ReadFile(source), "movie bytes");
        EXPECT_FALSE(Exists(collect + name));

        // Yes: done, with the success box.
        vxtest::ScriptedDialogs yes;
        yes.answers = {MsgAnswer::Yes};
        // The same file is reused for the Yes round, which only works because No left it
        // untouched.
        EXPECT_EQ(w.run(yes, collect, folder, name), vx::arDone);
        ASSERT_EQ(yes.shown.size(), 2u);
        ExpectQuestion(yes.shown[0], question);
        ExpectBox(yes.shown[1], "成功", w.success, MsgButtons::Ok, MsgAnswer::Ok, MsgIcon::None);
        EXPECT_EQ(Exists(source), w.keepsSource);
        if (w.landsInCollect)
            EXPECT_EQ(ReadFile(collect + name), "movie bytes");
        else
            EXPECT_EQ(ReadFile(dataHome.path() + "share/Trash/files/" + name), "movie bytes");
    }
}

TEST_F(FileActionsTest, AFileGoneBeforeTheAnswerGivesTheFailureBox)
{
    for (const auto& w : Wrappers()) {
        SCOPED_TRACE(w.name);
        const std::string name = std::string("gone_") + w.name + ".mpg";
        const std::string source = data.File("photos/" + name, "x");
        HookedDialogs d;
        d.answers = {MsgAnswer::Yes};
        // Deletes the source after the question is shown and before Yes is returned, so the action
        // starts on a file that is no longer there.
        d.beforeAnswer = [&] { unlink(source.c_str()); };
        EXPECT_EQ(w.run(d, collect, folder, name), vx::arFailed);
        ASSERT_EQ(d.shown.size(), 2u);
        // The designed failure text, then why.
        ExpectBox(d.shown[1], "エラー",
                  std::string(w.failure) + "\n" + vx::ActionFailureText(vx::ActionFailure::Gone),
                  MsgButtons::Ok, MsgAnswer::Ok, MsgIcon::Error);
        EXPECT_FALSE(Exists(collect + name));
    }
}

TEST_F(FileActionsTest, SameNameFromAnotherFolderNeverReplacesTheFirst)
{
    const std::string other = data.Dir("other");
    data.File("photos/a.jpg", "first copy");
    data.File("other/a.jpg", "second copy");
    data.File("photos/b.jpg", "first move");
    data.File("other/b.jpg", "second move");

    EXPECT_FALSE(Exists(collect));
    EXPECT_TRUE(vx::CopyToCollectFolder(collect, folder, "a.jpg"));
    EXPECT_TRUE(Exists(collect));   // made on first use, then reused
    // The name is already taken in the collect folder, so the copy from the second folder is
    // refused instead of overwriting the first copy.
    EXPECT_FALSE(vx::CopyToCollectFolder(collect, other, "a.jpg"));
    EXPECT_EQ(ReadFile(collect + "a.jpg"), "first copy");
    EXPECT_EQ(ReadFile(other + "a.jpg"), "second copy");

    EXPECT_TRUE(vx::MoveToCollectFolder(collect, folder, "b.jpg"));
    // A move is refused the same way, and the refused source stays in `other`.
    EXPECT_FALSE(vx::MoveToCollectFolder(collect, other, "b.jpg"));
    EXPECT_EQ(ReadFile(collect + "b.jpg"), "first move");
    EXPECT_EQ(ReadFile(other + "b.jpg"), "second move");
    EXPECT_FALSE(Exists(folder + "b.jpg"));

    // A file met inside the collect folder itself is its own destination: refused, kept.
    EXPECT_FALSE(vx::MoveToCollectFolder(collect, collect, "b.jpg"));
    EXPECT_FALSE(vx::CopyToCollectFolder(collect, collect, "b.jpg"));
    EXPECT_EQ(ReadFile(collect + "b.jpg"), "first move");
}

TEST_F(FileActionsTest, ACollectFolderWhosePlaceIsTakenFails)
{
    // A regular file occupies the collect folder's name, so the folder cannot be made there.
    disk.File("Vexilo", "not a folder");
    data.File("photos/c.avi", "clip");
    EXPECT_FALSE(vx::CopyToCollectFolder(collect, folder, "c.avi"));
    EXPECT_FALSE(vx::MoveToCollectFolder(collect, folder, "c.avi"));
    EXPECT_EQ(ReadFile(disk.path() + "Vexilo"), "not a folder");
    EXPECT_EQ(ReadFile(folder + "c.avi"), "clip");
}

TEST_F(FileActionsTest, MoveToAnotherVolumeKeepsTheContent)
{
    struct stat a {}, b {};
    // The test needs /dev/shm on a different device from the data folder, so that a plain
    // rename(2), which cannot cross devices, cannot do the move.
    if (stat("/dev/shm", &b) != 0 || stat(data.path().c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "/dev/shm is not a volume of its own here";
    vxtest::TempDir shm("/dev/shm");
    vx::DriveMap other;
    other.Set('E', shm.path());
    // Index 4 selects E:, mapped to the /dev/shm folder.
    const std::string target = vx::CollectFolder(other, 4);

    // 3 MiB plus 17 bytes is not a whole number of large blocks, and the byte pattern (i=0 gives
    // 7, i=1 gives 38) varies with position, so a truncated, shifted or partly copied file fails
    // the comparison.
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 31 + 7);
    data.File("photos/big.mov", content);
    EXPECT_TRUE(vx::MoveToCollectFolder(target, folder, "big.mov"));
    EXPECT_EQ(ReadFile(target + "big.mov"), content);
    EXPECT_FALSE(Exists(folder + "big.mov"));
}

TEST_F(FileActionsTest, RecycleUsesTheTrashAndNeedsAFile)
{
    vxtest::TempDir dataHome;
    ScopedEnv xdg("XDG_DATA_HOME", dataHome.path());
    const std::string trash = dataHome.path() + "Trash/";

    const std::string path = data.File("photos/r.wmv", "to restore");
    EXPECT_TRUE(vx::RecycleFile(path));
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(ReadFile(trash + "files/r.wmv"), "to restore");
    // The info file must carry the trash info header and the original absolute path so the file
    // can be restored.
    const std::string info = ReadFile(trash + "info/r.wmv.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
    EXPECT_NE(info.find("Path=" + path), std::string::npos);

    // A second recycle of the same path fails because it is no longer there, and a folder is
    // refused while staying in place.
    EXPECT_FALSE(vx::RecycleFile(path));                 // already gone
    EXPECT_FALSE(vx::RecycleFile(data.Dir("photos")));   // a folder is not a file
    EXPECT_TRUE(Exists(folder));
}

TEST_F(FileActionsTest, NamesAreHandledAsTheirBytes)
{
    vxtest::TempDir dataHome;
    ScopedEnv xdg("XDG_DATA_HOME", dataHome.path());
    // One multibyte UTF-8 name, one name of raw non-UTF-8 bytes, and one long ASCII name.
    const std::string names[] = {
        "動画ファイル.avi",
        std::string("\x83\x81\x83\x82\xff.avi"),   // Shift-JIS bytes, not UTF-8
        std::string(120, 'x') + ".avi",
    };
    int n = 0;
    for (const auto& base : names) {
        SCOPED_TRACE(n);
        // Prefixes with the round number and with "m" or "t" keep every name distinct, so no
        // action meets a name taken by an earlier one.
        const std::string copyName = std::to_string(n) + base;
        const std::string moveName = std::to_string(n) + "m" + base;
        const std::string trashName = std::to_string(n) + "t" + base;
        ++n;
        data.File("photos/" + copyName, "c");
        data.File("photos/" + moveName, "m");
        data.File("photos/" + trashName, "t");
        EXPECT_TRUE(vx::CopyToCollectFolder(collect, folder, copyName));
        EXPECT_TRUE(vx::MoveToCollectFolder(collect, folder, moveName));
        EXPECT_TRUE(vx::RecycleFile(folder + trashName));
        EXPECT_EQ(ReadFile(collect + copyName), "c");
        EXPECT_EQ(ReadFile(collect + moveName), "m");
        EXPECT_EQ(ReadFile(dataHome.path() + "Trash/files/" + trashName), "t");
    }
}

// ---- the file actions never reach a file outside the walked tree

class QuietView : public vx::ScanView {
public:
    void AddFolderLine(std::string_view) override {}
    void AddFileLine(std::string_view) override {}
    void AddResultLine(std::string_view) override {}
    void ShowDepth(unsigned) override {}
    void ShowAccessCount(std::uint32_t) override {}
    void ShowElapsed(std::string_view) override {}
    void RepaintNow() override {}
    // Tells the walk to look for the video target type.
    int TargetIndex() const override { return vx::tmVideo; }
};

// Returns a constant time so the walk does not depend on the real clock.
class FixedClock : public vx::Clock {
public:
    vx::LocalDateTime Now() const override { return {2026, 12, 14, 10, 0, 0}; }
};

// Acts on one file as detection reporting does, from inside a real walk.
class ActingReporter : public vx::FileReporter {
public:
    std::string target;
    std::function<void(const std::string& folder, const std::string& name)> act;
    int acted = 0;
    // The two numeric arguments are ignored; only folder and name are used.
    void ReportFile(const std::string& folder, const std::string& name, std::uint32_t,
                    std::uint32_t) override
    {
        // Runs the action only for the target name and counts it, so the test can check it ran
        // exactly once.
        if (name == target) {
            ++acted;
            act(folder, name);
        }
    }
};

// Inode and link count reveal a file that was replaced or given another name even when its content
// is unchanged; the defaulted == compares all four fields.
struct FileState {
    bool exists = false;
    ino_t inode = 0;
    nlink_t links = 0;
    std::string content;
    bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::string& path)
{
    FileState f;
    struct stat st {};
    // A missing path yields the default state, with exists false and empty content.
    if (lstat(path.c_str(), &st) != 0)
        return f;
    f.exists = true;
    f.inode = st.st_ino;
    f.links = st.st_nlink;
    f.content = ReadFile(path);
    return f;
}

void WalkAll(const std::string& root, vx::FileReporter& reporter)
{
    QuietView view;
    FixedClock clock;
    // Clears the global scan state before setting the root, so an earlier walk cannot leak into
    // this one.
    vx::ResetScanState();
    vx::ScanState.pathPrefix[0] = root;
    // HddCheck is called repeatedly until it reports the walk finished; more than 10000 calls
    // fails the test instead of looping forever.
    for (int calls = 0; !vx::HddCheck(view, reporter, clock); ++calls)
        ASSERT_LT(calls, 10000);
}

// Between the report and the answer Yes, a folder on the file's path (or the file itself,
// or the walk root) is swapped for a link to a like tree outside: the action fails with its
// failure box, the file outside is untouched (same inode, links and content), nothing
// arrives in the collect folder or the trash, and the file of the tree is still there.
TEST_F(FileActionsTest, ASwapBetweenReportAndActionNeverReachesAFileOutsideTheTree)
{
    const struct {
        const char* what;
        // The empty string swaps the walk root itself.
        const char* swapped;   // relative to the walk root; nullptr swaps nothing
        bool hardLink = false;   // a second name of the file outside instead of a link
    } swaps[] = {
        {"nothing swapped", nullptr},
        {"the file's folder", "a/b/c"},
        {"a folder two levels above", "a"},
        {"the file itself", "a/b/c/clip.avi"},
        {"the file itself, by a hard link", "a/b/c/clip.avi", true},
        {"the walk root", ""},
    };
    // Every case runs twice: once with openat2 path resolution and once resolving one folder at a
    // time.
    for (const bool componentWalk : {false, true}) {
        vx::testing::ForceComponentWalk(componentWalk);
        for (const auto& w : Wrappers()) {
            for (const auto& swap : swaps) {
                SCOPED_TRACE(std::string(w.name) + ", " + swap.what +
                             (componentWalk ? ", one folder at a time" : ", openat2"));
                // Fresh folders each round, so an earlier swap or a planted link cannot affect the
                // next round.
                vxtest::TempDir t, dataHome;
                ScopedEnv xdg("XDG_DATA_HOME", dataHome.path() + "share");
                const std::string root = t.Dir("root");
                const std::string inside = t.File("root/a/b/c/clip.avi", "inside");
                const std::string outsideTree = t.Dir("outside");
                const std::string outside = t.File("outside/a/b/c/clip.avi", "outside");
                const FileState outsideBefore = StateOf(outside);
                // Kept inside this round's folder so nothing landing in it can outlast the round.
                const std::string collectHere = t.path() + "Vexilo/";
                std::string moved;   // where the tree's file is after the swap

                HookedDialogs dialogs;
                dialogs.answers = {MsgAnswer::Yes};
                dialogs.beforeAnswer = [&] {
                    if (!swap.swapped)
                        return;
                    const std::string rel = swap.swapped;
                    std::string from = root + rel;
                    // With an empty relative path `from` is the root with its trailing slash,
                    // which rename would reject as a source for the swap; dropping the slash makes
                    // it the root's own name.
                    if (from.back() == '/')
                        from.pop_back();
                    const std::string away = t.path() + "moved";
                    // The real entry is moved aside first, so its name is free for the planted
                    // link.
                    ASSERT_EQ(std::rename(from.c_str(), away.c_str()), 0);
                    if (swap.hardLink)
                        ASSERT_EQ(link((outsideTree + rel).c_str(), from.c_str()), 0);
                    else
                        ASSERT_EQ(symlink((outsideTree + rel).c_str(), from.c_str()), 0);
                    // For rel "a", inside.substr(from.size()) is "/b/c/clip.avi" and moved becomes
                    // t/moved/b/c/clip.avi; when the file itself is swapped the remainder is empty
                    // and moved is t/moved.
                    moved = away + inside.substr(from.size());
                };
                vx::ActionResult result = vx::arDeclined;
                ActingReporter reporter;
                reporter.target = "clip.avi";
                reporter.act = [&](const std::string& f, const std::string& n) {
                    result = w.run(dialogs, collectHere, f, n);
                };
                WalkAll(root, reporter);
                vx::testing::ForceComponentWalk(componentWalk);
                // Exactly one report and two boxes: the question and then the result box.
                ASSERT_EQ(reporter.acted, 1);
                ASSERT_EQ(dialogs.shown.size(), 2u);

                FileState outsideNow = StateOf(outside);
                // The planted hard link adds one link to the outside file; taking it off lets the
                // state compare equal if nothing else changed.
                if (swap.hardLink)
                    outsideNow.links -= 1;   // the planted second name, still in place
                EXPECT_EQ(outsideNow, outsideBefore);
                // With nothing swapped the action must succeed; only the outside-file check
                // applies.
                if (!swap.swapped) {
                    EXPECT_EQ(result, vx::arDone);
                    continue;
                }
                EXPECT_EQ(result, vx::arFailed);
                // Refused with why: the path leads elsewhere, or to another file.
                const std::string why = dialogs.shown[1].text.substr(
                    std::min(dialogs.shown[1].text.size(), std::string(w.failure).size() + 1));
                // Which of the three reasons is reported depends on where the swap is met, so any
                // one of them is accepted.
                EXPECT_TRUE(why == vx::ActionFailureText(vx::ActionFailure::Gone) ||
                            why == vx::ActionFailureText(vx::ActionFailure::Changed) ||
                            why == vx::ActionFailureText(vx::ActionFailure::NotRegular))
                    << dialogs.shown[1].text;
                ExpectBox(dialogs.shown[1], "エラー", std::string(w.failure) + "\n" + why,
                          MsgButtons::Ok, MsgAnswer::Ok, MsgIcon::Error);
                EXPECT_FALSE(Exists(collectHere + "clip.avi"));
                EXPECT_FALSE(Exists(dataHome.path() + "share/Trash/files/clip.avi"));
                // The tree's own file, now at its moved location, still holds its original
                // content.
                EXPECT_EQ(ReadFile(moved), "inside");
            }
        }
    }
    // Leaves the global mode at openat2 so later tests are not affected.
    vx::testing::ForceComponentWalk(false);
}

// The collect folder must be a real folder of the user's (or root's): with anything else
// under its name, move and copy fail and nothing is written through it.
TEST_F(FileActionsTest, ACollectFolderThatIsNoFolderOfOursTakesNothing)
{
    const std::string elsewhere = disk.Dir("elsewhere");
    const std::string nowhere = disk.path() + "nowhere";
    const std::string place = disk.path() + "Vexilo";
    const struct {
        const char* what;
        std::function<bool()> make;   // false: cannot be made here
    } cases[] = {
        {"a link to another folder", [&] { return symlink(elsewhere.c_str(), place.c_str()) == 0; }},
        {"a dangling link", [&] { return symlink(nowhere.c_str(), place.c_str()) == 0; }},
        {"a file", [&] { return disk.File("Vexilo", "not a folder").size() > 0; }},
        {"another user's folder",
         [&] {
             // chown to a foreign uid needs privileges, and the geteuid check makes sure the
             // folder really belongs to someone else; if either fails the case is skipped.
             return mkdir(place.c_str(), 0777) == 0 && chown(place.c_str(), 54321, 54321) == 0 &&
                    geteuid() != 54321;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears whatever the previous case left under the collect folder's name.
        vxtest::RemoveTree(place);
        if (!c.make()) {
            // Printing and continuing skips just this case; GTEST_SKIP would end the whole test.
            std::printf("skipped: %s cannot be made here\n", c.what);
            continue;
        }
        struct stat before {};
        ASSERT_EQ(lstat(place.c_str(), &before), 0);
        data.File("photos/k.avi", "keep");
        EXPECT_FALSE(vx::CopyToCollectFolder(collect, folder, "k.avi"));
        EXPECT_FALSE(vx::MoveToCollectFolder(collect, folder, "k.avi"));
        EXPECT_EQ(ReadFile(folder + "k.avi"), "keep");
        // Nothing may have been written through the link into its target, and the dangling link's
        // target must not have been created.
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
        EXPECT_FALSE(Exists(nowhere));
        struct stat after {};
        ASSERT_EQ(lstat(place.c_str(), &after), 0);
        // The same inode means the entry under the name was neither replaced nor re-created.
        EXPECT_EQ(after.st_ino, before.st_ino);
        // lstat gives a link's own mode, so this holds only for the real folder of another user,
        // which must stay empty.
        if (S_ISDIR(after.st_mode)) {
            EXPECT_TRUE(std::filesystem::is_empty(place));
        }
    }
}

} // namespace

// ---- where moves and copies go, and why one fails

namespace {

TEST(CollectFolderRule, HomeForTheSystemRootTheVolumeForOthersTheTypedFoldersVolume)
{
    vxtest::TempDir t;
    vx::DriveMap drives;
    drives.Set('C', "/");
    const std::string volD = t.Dir("volD");
    drives.Set('D', volD);
    const std::string underD = t.Dir("volD/photos/2024");
    const std::string elsewhere = t.Dir("elsewhere/pics");   // on no drive but C:
    const std::string rootHome = t.Dir("roothome");           // made by us: root's when we are root
    const std::string userHome = t.Dir("taro");
    const bool asRoot = geteuid() == 0;
    // Giving the folder to uid 1000 is possible only as root; the sudo case is skipped without it.
    const bool userOwned = asRoot && chown(userHome.c_str(), 1000, 1000) == 0;

    const vx::DataHome taro{std::nullopt, "/home/taro", "/home/taro", 1000};
    const vx::DataHome taroNoHomeVariable{std::nullopt, std::nullopt, "/home/taro", 1000};
    const vx::DataHome nobodyAtAll{std::nullopt, std::nullopt, "", 1000};
    // Root's home field is a folder made by the test, so the C: root cases expect a path under the
    // temporary folder.
    const vx::DataHome root{std::nullopt, rootHome, "/root", 0};
    // sudo keeps the user's HOME: root passes it over for its own.
    const vx::DataHome rootUnderSudo{std::nullopt, userHome, "/root", 0};

    const struct {
        const char* what;
        int drive;   // the drive box's index: 0 A:, 2 C:, 3 D:
        std::string walked;
        vx::DataHome where;
        std::string expected;
        bool needsRoot = false;
    } cases[] = {
        {"C:, an ordinary user", 2, "/", taro, "/home/taro/Vexilo/"},
        {"C:, HOME unset", 2, "/", taroNoHomeVariable, "/home/taro/Vexilo/"},
        {"C:, no home at all: the designed place", 2, "/", nobodyAtAll, "/Vexilo/"},
        {"C:, root", 2, "/", root, rootHome + "Vexilo/", true},
        {"C:, root keeping a user's HOME", 2, "/", rootUnderSudo, "/root/Vexilo/", true},
        {"D:, a mounted volume", 3, volD, taro, volD + "Vexilo/"},
        {"D: chosen, a folder typed elsewhere: the drive box decides", 3, elsewhere, taro,
         volD + "Vexilo/"},
        {"A:, a folder typed on D:", 0, underD, taro, volD + "Vexilo/"},
        {"A:, a folder typed on C:", 0, elsewhere, taro, "/home/taro/Vexilo/"},
        {"A:, root, a folder typed on C:", 0, elsewhere, root, rootHome + "Vexilo/", true},
        {"A:, a folder typed on D: through a link", 0, t.path() + "toD/photos/", taro,
         volD + "Vexilo/"},
    };
    // Made after the table, which only holds its path, and before any case resolves it.
    ASSERT_EQ(symlink(volD.c_str(), (t.path() + "toD").c_str()), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !asRoot) {
            std::printf("skipped: %s needs root\n", c.what);
            continue;
        }
        // The sudo case needs userHome to belong to another user; without that its expected result
        // does not hold.
        if (c.where.home == userHome && !userOwned) {
            std::printf("skipped: %s needs a folder of another user\n", c.what);
            continue;
        }
        // This overload also takes the walked folder and the home information, which decide the
        // result when A: is chosen.
        EXPECT_EQ(vx::CollectFolder(drives, c.drive, c.walked, c.where), c.expected);
    }
    // A: with no folder typed (a scan would not start): no folder that can be made.
    const std::string none = vx::CollectFolder(drives, 0, {}, taro);
    // /dev/null is not a folder, so nothing can be created under this path and moves or copies
    // into it fail.
    EXPECT_TRUE(none.starts_with("/dev/null/")) << none;
}

// What a failed action says, over a table of what can stand in its way.
TEST(ActionFailures, EachRefusalSaysWhy)
{
    using vx::ActionFailure;
    const struct {
        const char* what;
        std::function<void(vxtest::TempDir&)> arrange;   // the file is photos/f.avi
        const char* action;                              // "move", "copy" or "trash"
        ActionFailure expected;
    } cases[] = {
        {"the file is gone", [](vxtest::TempDir& t) { unlink((t.path() + "photos/f.avi").c_str()); },
         "move", ActionFailure::Gone},
        {"the file's folder is gone",
         [](vxtest::TempDir& t) { vxtest::RemoveTree(t.path() + "photos"); }, "copy",
         ActionFailure::Gone},
        {"a FIFO under the name",
         [](vxtest::TempDir& t) {
             unlink((t.path() + "photos/f.avi").c_str());
             mkfifo((t.path() + "photos/f.avi").c_str(), 0600);
         },
         "copy", ActionFailure::NotRegular},
        {"a folder under the name",
         [](vxtest::TempDir& t) {
             unlink((t.path() + "photos/f.avi").c_str());
             t.Dir("photos/f.avi");
         },
         "move", ActionFailure::NotRegular},
        {"the name is taken in the collect folder",
         [](vxtest::TempDir& t) { t.File("volD/Vexilo/f.avi", "earlier"); }, "copy",
         ActionFailure::NameTaken},
        {"the name is taken, move", [](vxtest::TempDir& t) { t.File("volD/Vexilo/f.avi", "earlier"); },
         "move", ActionFailure::NameTaken},
        {"the collect folder is a link",
         [](vxtest::TempDir& t) {
             symlink((t.path() + "elsewhere").c_str(), (t.path() + "volD/Vexilo").c_str());
         },
         "move", ActionFailure::CollectLink},
        {"the collect folder is a file", [](vxtest::TempDir& t) { t.File("volD/Vexilo", "x"); },
         "copy", ActionFailure::CollectNotFolder},
        {"the drive's folder is gone",
         [](vxtest::TempDir& t) { vxtest::RemoveTree(t.path() + "volD"); }, "copy",
         ActionFailure::CollectMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vxtest::TempDir t, dataHome;
        ScopedEnv xdg("XDG_DATA_HOME", dataHome.path());
        t.Dir("elsewhere");
        t.Dir("volD");
        const std::string folder = t.Dir("photos");
        t.File("photos/f.avi", "film");
        vx::DriveMap drives;
        drives.Set('D', t.path() + "volD");
        // The collect folder is t/volD/Vexilo/, which does not exist until an action makes it, so
        // the arrange steps can occupy or remove its place first.
        const std::string collect = vx::CollectFolder(drives, 3);
        c.arrange(t);
        // Starts at None so a refusal that sets no reason shows up as a mismatch.
        ActionFailure why = ActionFailure::None;
        const std::string action = c.action;
        const bool ok = action == "move"   ? vx::MoveToCollectFolder(collect, folder, "f.avi", &why)
                        : action == "copy" ? vx::CopyToCollectFolder(collect, folder, "f.avi", &why)
                                           : vx::RecycleFile(folder + "f.avi", &why);
        EXPECT_FALSE(ok);
        EXPECT_EQ(why, c.expected) << vx::ActionFailureText(why);
        // No case may write anything into the folder the collect-folder link points to.
        EXPECT_TRUE(std::filesystem::is_empty(t.path() + "elsewhere"));
    }
}

// An ordinary user refused is told which side refused: the folder the file is in, the file
// itself, or the collect folder (also when it cannot be made in a folder of root's).
TEST(ActionFailures, AnOrdinaryUserIsToldWhichSideRefused)
{
    using vx::ActionFailure;
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    struct Case {
        const char* what;
        const char* action;
        mode_t folderMode, fileMode;
        int collectMode;   // -1: not made (its drive is root's)
        ActionFailure expected;
    } cases[] = {
        {"move out of a folder the user cannot write", "move", 0755, 0644, 0777, ActionFailure::SourcePermission},
        {"move into a collect folder the user cannot write", "move", 0777, 0644, 0755, ActionFailure::DestinationPermission},
        {"copy of a file the user cannot read", "copy", 0755, 0600, 0777, ActionFailure::SourceReadPermission},
        {"copy into a collect folder the user cannot write", "copy", 0755, 0644, 0755, ActionFailure::DestinationPermission},
        {"collect folder that cannot be made", "copy", 0755, 0644, -1, ActionFailure::DestinationPermission},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vxtest::TempDir t;
        // The unprivileged child must be able to pass through the temporary folder to reach both
        // the drive and the picture folder.
        chmod(t.path().c_str(), 0755);
        const std::string drive = t.Dir("drive");   // root's
        chmod(drive.c_str(), 0755);
        // With -1 no collect folder is made, and the drive stays root's with 0755, so the child
        // cannot create it.
        if (c.collectMode >= 0) {
            t.Dir("drive/Vexilo");
            chmod((drive + "Vexilo").c_str(), mode_t(c.collectMode));
        }
        const std::string folder = t.Dir("pics");
        t.File("pics/a.jpg", "picture");
        chmod((folder + "a.jpg").c_str(), c.fileMode);
        // The folder's mode is set last, after the file inside it has been made and its mode set.
        chmod(folder.c_str(), c.folderMode);
        // The identity change happens in a child so the test process keeps root for the next case.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The gid is dropped before the uid, because once the uid is unprivileged the process
            // can no longer change its gid; 100 marks a failed drop.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(100);
            vx::ActionFailure why = vx::ActionFailure::None;
            const bool ok = std::string(c.action) == "move"
                                ? vx::MoveToCollectFolder(drive + "Vexilo/", folder, "a.jpg", &why)
                                : vx::CopyToCollectFolder(drive + "Vexilo/", folder, "a.jpg", &why);
            // _exit skips atexit handlers and stdio flushing in the child; 101 marks an unexpected
            // success, any other status is the failure value.
            _exit(ok ? 101 : static_cast<int>(why));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // Streams the text of the reason actually returned, so a mismatch is readable.
        EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(c.expected))
            << vx::ActionFailureText(static_cast<ActionFailure>(WEXITSTATUS(status)));
        EXPECT_TRUE(Exists(folder + "a.jpg"));
        // A refused action must leave the source in place and nothing in, or as, the collect
        // folder.
        if (c.collectMode < 0)
            EXPECT_FALSE(Exists(drive + "Vexilo"));
        else
            EXPECT_FALSE(Exists(drive + "Vexilo/a.jpg"));
    }
}

} // namespace
