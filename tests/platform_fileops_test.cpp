/*
 * Tests that CopyFileNoReplace and MoveFileNoReplace never overwrite a destination and never leave
 * a partial one. The kOps table runs each shared test once for copy and once for move. Faults
 * armed through vx::testing make a copy fail at a chosen step, and the fixture's TearDown clears
 * them after every test. CrossVolume repeats the checks where a move cannot be a rename, and
 * FullVolume uses a small tmpfs that runs out of space.
 */
#include "platform/FileServices.h"
#include "platform/FileServicesTesting.h"
#include "tests/support/ScratchVolume.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vx::testing::CopyFault;

// Names directly inside a folder; directory_iterator never yields "." or "..".
std::set<std::string> Contents(const std::string& folder)
{
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.insert(e.path().filename().string());
    return out;
}

// A content large enough to need several reads and writes.
std::string BigContent(std::size_t size)
{
    // Letters cycle with stride 7919 mod 26 (offset 0 gives 'a', offset 1 gives 'p'), so shifted
    // or repeated blocks in a copy show up as a mismatch.
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + (i * 7919) % 26);
    return s;
}

void SetOldMtime(const std::string& path)
{
    // Access time 1000000000 s, modification time 1100000000 s plus 123456789 ns. The nanoseconds
    // check that full precision is carried over.
    const timespec times[2] = {{1000000000, 0}, {1100000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

timespec Mtime(const std::string& path)
{
    struct stat st {};
    // lstat, so a link reports its own time.
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

bool OnSameDevice(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    // A failed stat counts as different devices.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

class FileOps : public ::testing::Test {
protected:
    // Cleared even when a test stops early, so an unused fault cannot leak into the next test.
    void TearDown() override { vx::testing::ClearCopyFault(); }
    vxtest::TempDir src, dst;
};

using Transfer = bool (*)(const std::string&, const std::string&);
struct Op {
    const char* name;
    Transfer run;
    // Tells each test whether the source should still exist afterwards.
    bool removesSource;
};
const Op kOps[] = {
    {"copy", vx::CopyFileNoReplace, false},
    {"move", vx::MoveFileNoReplace, true},
};

TEST_F(FileOps, CopyAndMoveKeepContentModeAndTime)
{
    for (const Op& op : kOps) {
        // 700 KiB, enough for several reads and writes.
        const std::string content = BigContent(700 * 1024);
        const std::string from = src.File(std::string(op.name) + ".bin", content);
        SetOldMtime(from);
        ASSERT_EQ(chmod(from.c_str(), 0640), 0);
        const std::string to = dst.path() + op.name + ".bin";

        // Content, permission bits and modification time must all arrive intact.
        ASSERT_TRUE(op.run(from, to)) << op.name;
        EXPECT_EQ(vxtest::ReadFile(to), content) << op.name;
        EXPECT_EQ(Mtime(to).tv_sec, 1100000000) << op.name;
        EXPECT_EQ(Mtime(to).tv_nsec, 123456789) << op.name;
        struct stat st {};
        ASSERT_EQ(stat(to.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << op.name;
        EXPECT_EQ(vx::FileExists(from), !op.removesSource) << op.name;
    }
    EXPECT_EQ(Contents(dst.path()), (std::set<std::string>{"copy.bin", "move.bin"}));
}

TEST_F(FileOps, NeverReplaceAnExistingDestination)
{
    for (const Op& op : kOps) {
        // Two detections of the same name from different folders compete for one name.
        const std::string first = src.File(std::string("one/") + op.name + ".jpg", "first");
        const std::string second = src.File(std::string("two/") + op.name + ".jpg", "second");
        const std::string to = dst.path() + op.name + ".jpg";
        ASSERT_TRUE(op.run(first, to)) << op.name;
        // The old time lets a later overwrite be detected even if the content were the same.
        SetOldMtime(to);

        // The second transfer to the same name must fail without touching either file.
        EXPECT_FALSE(op.run(second, to)) << op.name;
        EXPECT_EQ(vxtest::ReadFile(to), "first") << op.name;
        EXPECT_EQ(Mtime(to).tv_sec, 1100000000) << op.name;
        EXPECT_EQ(vxtest::ReadFile(second), "second") << op.name;   // the loser stays put
    }
    EXPECT_EQ(Contents(dst.path()), (std::set<std::string>{"copy.jpg", "move.jpg"}));
}

TEST_F(FileOps, MissingSourceOrFolderFails)
{
    const std::string gone = src.File("gone.txt", "x");
    ASSERT_EQ(unlink(gone.c_str()), 0);   // deleted between listing and action
    const std::string real = src.File("real.txt", "x");
    for (const Op& op : kOps) {
        EXPECT_FALSE(op.run(gone, dst.path() + "gone.txt")) << op.name;
        EXPECT_FALSE(op.run(real, dst.path() + "no/such/folder/real.txt")) << op.name;
        EXPECT_FALSE(op.run(real, "/dev/null/A:/Vexilo/real.txt")) << op.name;
        // An empty source path fails like a missing one.
        EXPECT_FALSE(op.run("", dst.path() + "x")) << op.name;
        // A failed attempt must not remove or damage the source.
        EXPECT_TRUE(vx::FileExists(real)) << op.name;
    }
    EXPECT_TRUE(Contents(dst.path()).empty());
}

// A FIFO must not be opened, since that would block without a writer. A link is refused even when
// its target exists, and so is a folder.
TEST_F(FileOps, CopyTakesOnlyRegularFilesAndNeverOpensAFifo)
{
    ASSERT_EQ(mkfifo((src.path() + "fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("target", (src.path() + "link").c_str()), 0);
    src.File("target", "t");
    src.Dir("folder");
    for (const char* name : {"fifo", "link", "folder"})
        EXPECT_FALSE(vx::CopyFileNoReplace(src.path() + name, dst.path() + name)) << name;
    EXPECT_TRUE(Contents(dst.path()).empty());
}

// On one volume a move renames the entry itself, so a link stays a link with its original target.
TEST_F(FileOps, MoveWithinAVolumeRenamesTheEntryItself)
{
    ASSERT_EQ(symlink("elsewhere", (src.path() + "link.jpg").c_str()), 0);
    ASSERT_TRUE(vx::MoveFileNoReplace(src.path() + "link.jpg", src.path() + "moved.jpg"));
    char buf[64] = {};
    // readlink returns the 9 bytes of "elsewhere" without a terminator, which the zeroed buffer
    // supplies.
    ASSERT_EQ(readlink((src.path() + "moved.jpg").c_str(), buf, sizeof buf - 1), 9);
    EXPECT_STREQ(buf, "elsewhere");
}

// A 255-byte name must still copy, and only that name may remain afterwards.
TEST_F(FileOps, LongestNamesFitBesideTheTemporaryFile)
{
    const std::string name(255, 'x');
    const std::string from = src.File(name, "data");
    ASSERT_TRUE(vx::CopyFileNoReplace(from, dst.path() + name));
    EXPECT_EQ(Contents(dst.path()), std::set<std::string>{name});
}

TEST_F(FileOps, CopyFailingPartWayLeavesNothingBehind)
{
    const std::string content = BigContent(1024 * 1024);
    const std::string from = src.File("video.avi", content);
    dst.File("kept.txt", "kept");
    struct Case {
        const char* what;
        CopyFault fault;
        std::uint64_t after;
    };
    // Faults at the first write, part way at an offset that is not a round size, at sync and at
    // publishing the result; after each, only kept.txt may be in the destination.
    const Case cases[] = {
        {"first write", CopyFault::Write, 0},
        {"write part way", CopyFault::Write, 300 * 1024 + 17},
        {"sync", CopyFault::Sync, 0},
        {"publish", CopyFault::Publish, 0},
    };
    for (const Case& c : cases) {
        // The second value sets how far the copy gets before the fault fires, 0 meaning at once.
        vx::testing::InjectCopyFault(c.fault, c.after);
        EXPECT_FALSE(vx::CopyFileNoReplace(from, dst.path() + "video.avi")) << c.what;
        // The fault must leave no temporary file or partial destination behind.
        EXPECT_EQ(Contents(dst.path()), std::set<std::string>{"kept.txt"}) << c.what;
        EXPECT_EQ(vxtest::ReadFile(from), content) << c.what;
    }
    // Once the fault is spent the same copy goes through.
    EXPECT_TRUE(vx::CopyFileNoReplace(from, dst.path() + "video.avi"));
}

// /tmp (where the temp folders live) and /dev/shm are usually different volumes.
class CrossVolume : public FileOps {
protected:
    // When both folders share a device, a move would be a plain rename, so the test is skipped.
    void SetUp() override
    {
        if (OnSameDevice(src.path(), shm.path()))
            GTEST_SKIP() << "the temp folder and /dev/shm are on the same device";
    }
    // A temporary folder created under /dev/shm.
    vxtest::TempDir shm{"/dev/shm"};
};

TEST_F(CrossVolume, MoveCopiesThenRemovesTheSource)
{
    const std::string content = BigContent(600 * 1024 + 3);
    const std::string from = src.File("movie.mp4", content);
    SetOldMtime(from);
    ASSERT_TRUE(vx::MoveFileNoReplace(from, shm.path() + "movie.mp4"));
    EXPECT_FALSE(vx::FileExists(from));
    EXPECT_EQ(vxtest::ReadFile(shm.path() + "movie.mp4"), content);
    EXPECT_EQ(Mtime(shm.path() + "movie.mp4").tv_sec, 1100000000);
    // Only the moved file remains, with no leftover temporary file.
    EXPECT_EQ(Contents(shm.path()), std::set<std::string>{"movie.mp4"});
}

TEST_F(CrossVolume, FailedMoveLeavesSourceAndNoDestination)
{
    const std::string content = BigContent(900 * 1024);
    const std::string from = src.File("movie.mp4", content);
    struct Case {
        const char* what;
        CopyFault fault;
        std::uint64_t after;
    };
    // RemoveSource fails after the copy has finished; the move must still report failure and take
    // the copy back out.
    const Case cases[] = {
        {"write part way", CopyFault::Write, 512 * 1024},
        {"sync", CopyFault::Sync, 0},
        {"publish", CopyFault::Publish, 0},
        {"source cannot be removed", CopyFault::RemoveSource, 0},
    };
    for (const Case& c : cases) {
        vx::testing::InjectCopyFault(c.fault, c.after);
        // Every failure must leave the destination folder empty and the source content unchanged.
        EXPECT_FALSE(vx::MoveFileNoReplace(from, shm.path() + "movie.mp4")) << c.what;
        EXPECT_TRUE(Contents(shm.path()).empty()) << c.what;
        EXPECT_EQ(vxtest::ReadFile(from), content) << c.what;
    }
}

TEST_F(CrossVolume, ExistingDestinationStopsTheMoveBeforeCopying)
{
    const std::string from = src.File("a.jpg", "new");
    shm.File("a.jpg", "old");
    EXPECT_FALSE(vx::MoveFileNoReplace(from, shm.path() + "a.jpg"));
    EXPECT_EQ(vxtest::ReadFile(shm.path() + "a.jpg"), "old");
    EXPECT_EQ(vxtest::ReadFile(from), "new");
    EXPECT_EQ(Contents(shm.path()), std::set<std::string>{"a.jpg"});
}

// The 256 KiB file cannot fit in a 64 KiB tmpfs, so both operations must fail with the volume left
// empty.
TEST(FullVolume, CopyAndMoveIntoAFullVolumeFailCleanly)
{
    vxtest::ScratchVolume small("size=64k");
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    vxtest::TempDir src;
    const std::string content = BigContent(256 * 1024);
    const std::string from = src.File("big.avi", content);
    for (const Op& op : kOps) {
        EXPECT_FALSE(op.run(from, small.path() + "big.avi")) << op.name;
        EXPECT_TRUE(Contents(small.path()).empty()) << op.name;
        EXPECT_EQ(vxtest::ReadFile(from), content) << op.name;
    }
    // A file that fits still goes through.
    const std::string little = src.File("little.jpg", "tiny");
    // A small file still moves across volumes, and its source is removed.
    EXPECT_TRUE(vx::MoveFileNoReplace(little, small.path() + "little.jpg"));
    EXPECT_FALSE(vx::FileExists(little));
}

} // namespace
