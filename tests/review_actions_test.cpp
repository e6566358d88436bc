// Actions on many findings at once and taking them back, over files changed meanwhile.
#include "review/ReviewActions.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vx;
using namespace vx::review;
using vxtest::ReadFile;

// lstat, so a dangling link or a FIFO counts as present; the tests use it to show that nothing is
// left behind.
bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// A tree with one listed file, its record as the scan made it, a collect folder and a trash.
struct Scene {
    // Members start in declaration order: t first, then xdg, which points XDG_DATA_HOME into the
    // tree so trashed files land under trashFiles, then the folders, made as they are named.
    // collect is only a path; the constructor makes drive but not drive/Vexilo.
    vxtest::TempDir t;
    vxtest::ScopedEnv xdg{"XDG_DATA_HOME", t.path() + "share"};
    std::string root = t.Dir("root");
    std::string folder = t.Dir("root/pics");
    std::string outside = t.Dir("outside/pics");
    std::string collect = t.path() + "drive/Vexilo/";
    std::string trashFiles = t.path() + "share/Trash/files/";
    FindingLog log;

    // A file of the same name with other content sits under outside, so an action that went
    // through a link would show there. The scene's own file becomes finding 0.
    explicit Scene(const std::string& name = "f.jpg", const std::string& content = "picture")
    {
        t.Dir("drive");
        t.File("root/pics/" + name, content);
        t.File("outside/pics/" + name, "outside");
        Add(name);
    }

    // Records what the scan would: device, inode, size and nanosecond mtime from lstat, which does
    // not follow links. When the file is missing, size stays 7 and no identity is set. 保留 is the
    // status of a finding not yet acted on, which the tests compare against after refusals and
    // undo.
    void Add(const std::string& name)
    {
        Finding f;
        f.root = root;
        f.folder = folder;
        f.name = name;
        f.size = 7;
        f.sizeText = "0KB";
        f.status = "保留";
        struct stat st {};
        if (lstat((folder + name).c_str(), &st) == 0) {
            f.size = std::uint64_t(st.st_size);
            f.device = st.st_dev;
            f.inode = st.st_ino;
            f.mtimeSec = st.st_mtim.tv_sec;
            f.mtimeNsec = st.st_mtim.tv_nsec;
        }
        log.Add(f);
    }

    const std::string& Status(std::size_t i = 0) const { return log.Items()[i].status; }
};

// Each action paired with the status it should leave on a finding it has done.
const struct {
    BatchAction action;
    const char* name;
    const char* status;
} kActions[] = {
    {BatchAction::Trash, "trash", kTrashedStatus},
    {BatchAction::Move, "move", kMovedStatus},
    {BatchAction::Copy, "copy", kCopiedStatus},
};

// What may have become of the file between the scan and the action.
TEST(ReviewBatch, HostileCasesAreRefusedWithTheirReason)
{
    // Each case alters the scene before the action and names the refusal expected; trashToo is
    // false for the collect folder cases, which the trash action does not use.
    const struct {
        const char* what;
        std::function<void(Scene&)> arrange;
        ActionFailure expected;   // None: done
        bool trashToo = true;     // applies to the trash as well
    } cases[] = {
        {"nothing changed", [](Scene&) {}, ActionFailure::None},
        {"deleted", [](Scene& s) { unlink((s.folder + "f.jpg").c_str()); }, ActionFailure::Gone},
        {"replaced by another file",
         [](Scene& s) {
             unlink((s.folder + "f.jpg").c_str());
             // Same name but a new inode, so the recorded identity no longer matches: Changed, not
             // Gone.
             s.t.File("root/pics/f.jpg", "another");
         },
         ActionFailure::Changed},
        {"rewritten in place",
         [](Scene& s) {
             // Same inode, but the size grows by one byte, so the file no longer matches its
             // record.
             const int fd = open((s.folder + "f.jpg").c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(write(fd, "+", 1), 1);
             close(fd);
         },
         ActionFailure::Changed},
        {"replaced by a link to a file outside",
         [](Scene& s) {
             unlink((s.folder + "f.jpg").c_str());
             // A link in place of the file is refused as Changed rather than followed, even though
             // its target is a regular file.
             symlink((s.outside + "f.jpg").c_str(), (s.folder + "f.jpg").c_str());
         },
         ActionFailure::Changed},
        {"replaced by a FIFO",
         [](Scene& s) {
             unlink((s.folder + "f.jpg").c_str());
             mkfifo((s.folder + "f.jpg").c_str(), 0600);
         },
         ActionFailure::Changed},
        {"its folder moved away",
         [](Scene& s) { rename(s.folder.c_str(), (s.t.path() + "away").c_str()); },
         ActionFailure::Gone},
        {"its folder replaced by a link to a like tree",
         [](Scene& s) {
             // The folder path now leads through a link to a tree that holds a file of the same
             // name; the link is not followed, so the finding is Gone.
             rename(s.folder.c_str(), (s.t.path() + "away").c_str());
             symlink((s.t.path() + "outside/pics").c_str(), (s.root + "pics").c_str());
         },
         ActionFailure::Gone},
        {"the name taken in the collect folder",
         [](Scene& s) { s.t.File("drive/Vexilo/f.jpg", "earlier"); }, ActionFailure::NameTaken,
         false},
        {"the collect folder a link",
         [](Scene& s) {
             // drive/Vexilo itself is a link to outside; the action refuses instead of creating
             // files there.
             symlink((s.t.path() + "outside").c_str(), (s.t.path() + "drive/Vexilo").c_str());
         },
         ActionFailure::CollectLink, false},
        {"the collect folder's drive removed",
         [](Scene& s) { vxtest::RemoveTree(s.t.path() + "drive"); }, ActionFailure::CollectMissing,
         false},
    };
    for (const auto& a : kActions)
        for (const auto& c : cases) {
            if (a.action == BatchAction::Trash && !c.trashToo)
                continue;
            SCOPED_TRACE(std::string(a.name) + ": " + c.what);
            Scene s;
            c.arrange(s);
            // {0} lists the finding indices to act on, here only the scene's own file.
            const BatchResult r = RunBatch(a.action, {0}, s.log, s.collect);
            if (c.expected == ActionFailure::None) {
                EXPECT_EQ(r.done.size(), 1u);
                EXPECT_EQ(s.Status(), a.status);
            } else {
                ASSERT_EQ(r.failed.size(), 1u);
                EXPECT_EQ(r.failed[0].why, c.expected) << ActionFailureText(r.failed[0].why);
                // A refusal leaves the finding's status untouched.
                EXPECT_EQ(s.Status(), "保留");
            }
            // Nothing outside the tree is ever touched.
            EXPECT_EQ(ReadFile(s.outside + "f.jpg"), "outside");
            // No collect folder and no file appeared under outside, whatever link the case set up.
            EXPECT_FALSE(Exists(s.t.path() + "outside/Vexilo"));
            EXPECT_FALSE(Exists(s.t.path() + "outside/f.jpg"));
        }
}

TEST(ReviewBatch, ABrowserStoreIsNeverActedOn)
{
    Scene s;
    Finding store;
    store.root = s.root;
    store.folder = s.folder;
    store.name = "f.jpg";   // even when a file of that name is there
    store.kind = FindingKind::Host;
    store.host = "example.test";
    store.status = "保留";
    s.log.Add(store);
    // Finding 1 is a browser-store entry whose folder and name point at the scene's real f.jpg; it
    // is refused as NotRegular and the file is kept.
    const BatchResult r = RunBatch(BatchAction::Trash, {1}, s.log, s.collect);
    ASSERT_EQ(r.failed.size(), 1u);
    EXPECT_EQ(r.failed[0].why, ActionFailure::NotRegular);
    EXPECT_EQ(ReadFile(s.folder + "f.jpg"), "picture");
}

TEST(ReviewBatch, AwkwardNamesAndLongPaths)
{
    std::string deep = "root/";
    // Segments of 200 characters plus a slash are added while under 3900 bytes: 5 + 20 × 201 gives
    // 4025 bytes, before the temporary folder's own prefix.
    while (deep.size() < 3900)
        deep += std::string(200, 'd') + "/";
    // A newline in the name, bytes that are not UTF-8 and a 254-byte name; each file's content is
    // its own name, so undo can be checked by reading it back.
    const std::string names[] = {
        "改行\nの名前.jpg",
        std::string("\x8e\xca\x90\x5e\xff.jpg"),   // Shift-JIS, not UTF-8
        std::string(250, 'n') + ".jpg",
    };
    for (const auto& a : kActions) {
        SCOPED_TRACE(a.name);
        Scene s;
        std::vector<std::size_t> all;
        for (const std::string& n : names) {
            s.t.File("root/pics/" + n, n);
            s.Add(n);
            // Index of the finding just added; the scene's f.jpg stays at 0 and is not acted on.
            all.push_back(s.log.Items().size() - 1);
        }
        // A file 4,000 bytes down.
        s.t.File(deep + "x.jpg", "deep");
        // Finding 1, the first of the names, is copied for its root, size text and status, then
        // given the deep file's folder, name and identity.
        Finding f = s.log.Items()[1];
        f.folder = s.t.path() + deep;
        f.name = "x.jpg";
        struct stat st {};
        ASSERT_EQ(lstat((f.folder + f.name).c_str(), &st), 0);
        f.size = std::uint64_t(st.st_size);
        f.device = st.st_dev;
        f.inode = st.st_ino;
        f.mtimeSec = st.st_mtim.tv_sec;
        f.mtimeNsec = st.st_mtim.tv_nsec;
        s.log.Add(f);
        all.push_back(s.log.Items().size() - 1);

        // All four findings in one batch: every one must be done and none refused.
        const BatchResult r = RunBatch(a.action, all, s.log, s.collect);
        EXPECT_EQ(r.done.size(), all.size());
        for (const ActionRefusal& x : r.failed)
            ADD_FAILURE() << s.log.Items()[x.finding].name << ": " << ActionFailureText(x.why);
        // Undo works from the batch result and must bring each file back to its own folder with
        // its content intact, the deep one included.
        const UndoResult u = UndoBatch(r, s.log);
        EXPECT_EQ(u.restored, all.size());
        for (const std::string& n : names)
            EXPECT_EQ(ReadFile(s.folder + n), n);
        EXPECT_EQ(ReadFile(s.t.path() + deep + "x.jpg"), "deep");
    }
}

TEST(ReviewUndo, EachActionIsTakenBack)
{
    for (const auto& a : kActions) {
        SCOPED_TRACE(a.name);
        Scene s;
        const BatchResult r = RunBatch(a.action, {0}, s.log, s.collect);
        ASSERT_EQ(r.done.size(), 1u);
        // Only a copy leaves the original in place; trash and move take it away.
        EXPECT_EQ(Exists(s.folder + "f.jpg"), a.action == BatchAction::Copy);
        const UndoResult u = UndoBatch(r, s.log);
        EXPECT_EQ(u.restored, 1u);
        EXPECT_TRUE(u.failed.empty());
        EXPECT_EQ(ReadFile(s.folder + "f.jpg"), "picture");
        // Undo sets the status back and leaves nothing in the collect folder, the trash files or
        // the trash records.
        EXPECT_EQ(s.Status(), "保留");
        EXPECT_FALSE(Exists(s.collect + "f.jpg"));
        EXPECT_FALSE(Exists(s.trashFiles + "f.jpg"));
        EXPECT_FALSE(Exists(s.t.path() + "share/Trash/info/f.jpg.trashinfo"));
        // The finding is acted on again as the file it now is.
        EXPECT_EQ(RunBatch(a.action, {0}, s.log, s.collect).done.size(), 1u);
    }
}

// Someone changed things after the action: taking it back is refused and nothing is lost.
TEST(ReviewUndo, RefusedAfterOutsideChangesAndNothingIsLost)
{
    // Each case changes something after the action; undo must refuse with the expected reason,
    // keep the status the action set and leave the files that check names as they are.
    const struct {
        const char* what;
        BatchAction action;
        std::function<void(Scene&)> change;
        ActionFailure expected;
        std::function<void(Scene&)> check;
    } cases[] = {
        {"the moved file was written to", BatchAction::Move,
         [](Scene& s) {
             // Appending changes the moved file, so taking it back would carry the edit away
             // unseen: Changed.
             const int fd = open((s.collect + "f.jpg").c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(write(fd, "+", 1), 1);
             close(fd);
         },
         ActionFailure::Changed,
         [](Scene& s) { EXPECT_EQ(ReadFile(s.collect + "f.jpg"), "picture+"); }},
        {"a new file took the old name", BatchAction::Move,
         [](Scene& s) { s.t.File("root/pics/f.jpg", "new one"); }, ActionFailure::NameTaken,
         [](Scene& s) {
             // The old name is taken by a new file: NameTaken, and both the moved file and the new
             // one are kept.
             EXPECT_EQ(ReadFile(s.collect + "f.jpg"), "picture");
             EXPECT_EQ(ReadFile(s.folder + "f.jpg"), "new one");
         }},
        {"the moved file was deleted", BatchAction::Move,
         [](Scene& s) { unlink((s.collect + "f.jpg").c_str()); }, ActionFailure::Gone,
         [](Scene& s) { EXPECT_FALSE(Exists(s.folder + "f.jpg")); }},
        {"the copy was replaced by another file", BatchAction::Copy,
         [](Scene& s) {
             // Undoing a copy would remove it; the file there is no longer that copy, so it must
             // be kept.
             unlink((s.collect + "f.jpg").c_str());
             s.t.File("drive/Vexilo/f.jpg", "someone's own");
         },
         ActionFailure::Changed,
         [](Scene& s) { EXPECT_EQ(ReadFile(s.collect + "f.jpg"), "someone's own"); }},
        {"the trashed file was restored by the desktop and a new one trashed", BatchAction::Trash,
         [](Scene& s) {
             // The trashed file went back by another route and a different file took its trash
             // name; undo refuses because the file there is not the one the action put there.
             rename((s.trashFiles + "f.jpg").c_str(), (s.folder + "f.jpg").c_str());
             s.t.File("share/Trash/files/f.jpg", "other");
         },
         ActionFailure::Changed,
         [](Scene& s) {
             EXPECT_EQ(ReadFile(s.trashFiles + "f.jpg"), "other");
             EXPECT_EQ(ReadFile(s.folder + "f.jpg"), "picture");
         }},
        {"the trash emptied", BatchAction::Trash,
         [](Scene& s) { unlink((s.trashFiles + "f.jpg").c_str()); }, ActionFailure::Gone,
         [](Scene&) {}},
        {"the collect folder swapped for a link", BatchAction::Move,
         [](Scene& s) {
             // The collect folder is renamed to old and replaced by a link to outside/pics, which
             // holds a file of the same name; undo refuses rather than move that file into the
             // tree.
             rename((s.t.path() + "drive/Vexilo").c_str(), (s.t.path() + "drive/old").c_str());
             symlink((s.t.path() + "outside/pics").c_str(), (s.t.path() + "drive/Vexilo").c_str());
         },
         ActionFailure::CollectLink,
         [](Scene& s) {
             EXPECT_EQ(ReadFile(s.t.path() + "drive/old/f.jpg"), "picture");
             EXPECT_EQ(ReadFile(s.outside + "f.jpg"), "outside");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        // Only undo is under test, so the action itself has to succeed first.
        const BatchResult r = RunBatch(c.action, {0}, s.log, s.collect);
        ASSERT_EQ(r.done.size(), 1u);
        c.change(s);
        const UndoResult u = UndoBatch(r, s.log);
        EXPECT_EQ(u.restored, 0u);
        ASSERT_EQ(u.failed.size(), 1u);
        EXPECT_EQ(u.failed[0].why, c.expected) << ActionFailureText(u.failed[0].why);
        // The status stays as the action left it, since nothing was taken back.
        EXPECT_NE(s.Status(), "保留");
        c.check(s);
    }
}

} // namespace
