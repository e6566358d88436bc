// The one descent below an open folder that follows no link, in its single-call form and
// in the folder-by-folder form used where the kernel has no openat2.
#include "platform/FileServicesTesting.h"
#include "platform/NoFollow.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using vxtest::TempDir;

class NoFollowTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        vx::testing::ForceComponentWalk(GetParam());
        t.File("a/b/f.dat", "inside");
        outside.File("secret.dat", "outside");
        ASSERT_EQ(symlink(outside.path().c_str(), (t.path() + "a/out").c_str()), 0);
        ASSERT_EQ(symlink("b", (t.path() + "a/alias").c_str()), 0);
        ASSERT_EQ(symlink("b/f.dat", (t.path() + "a/f-link.dat").c_str()), 0);
        ASSERT_EQ(mkfifo((t.path() + "a/fifo.dat").c_str(), 0600), 0);
        root = vx::OpenFolderByPath(t.path());
        ASSERT_TRUE(root.ok());
        struct stat st {};
        ASSERT_EQ(fstat(root.get(), &st), 0);
        device = st.st_dev;
    }
    void TearDown() override { vx::testing::ForceComponentWalk(false); }

    TempDir t, outside;
    vx::UniqueFd root;
    std::uint64_t device = 0;
};

TEST_P(NoFollowTest, FoldersAreReachedOnlyThroughRealFolders)
{
    const struct {
        const char* relative;
        bool reached;
    } cases[] = {
        {"", true}, {"a", true}, {"a/b", true}, {"a/b/", true}, {"a//b", true},
        {"a/out", false},       // the last folder is a link out of the tree
        {"a/out/", false},
        {"a/alias/", false},    // a link, even to a folder inside the tree
        {"a/../a/b", false},    // ".." could climb out
        {"./a", false},
        {"a/b/f.dat", false},   // not a folder
        {"a/missing", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vx::OpenFolderBelow(root.get(), c.relative).ok(), c.reached) << c.relative;
        EXPECT_EQ(vx::OpenFolderBelow(root.get(), c.relative, device).ok(), c.reached) << c.relative;
    }
    EXPECT_FALSE(vx::OpenFolderBelow(root.get(), "a/b", device + 1).ok());
}

TEST_P(NoFollowTest, OnlyARegularFileIsOpenedAndItsIdentityIsGiven)
{
    const struct {
        const char* relative;
        bool opened;
    } cases[] = {
        {"a/b/f.dat", true}, {"a//b/f.dat", true},
        {"a/out/secret.dat", false},   // through a folder that is a link
        {"a/alias/f.dat", false},
        {"a/f-link.dat", false},       // a link to a regular file
        {"a/fifo.dat", false},         // opening it would wait for a writer
        {"a/b", false},
        {"a/b/", false},
        {"a/../a/b/f.dat", false},
        {"a/b/missing.dat", false},
    };
    for (const auto& c : cases) {
        struct stat st {};
        EXPECT_EQ(vx::OpenRegularFileBelow(root.get(), c.relative, &st, device).ok(), c.opened)
            << c.relative;
    }

    struct stat opened {}, real {};
    ASSERT_TRUE(vx::OpenRegularFileBelow(root.get(), "a/b/f.dat", &opened).ok());
    ASSERT_EQ(stat((t.path() + "a/b/f.dat").c_str(), &real), 0);
    EXPECT_EQ(vx::IdentityOf(opened), vx::IdentityOf(real));
    EXPECT_FALSE(vx::OpenRegularFileBelow(root.get(), "a/b/f.dat", nullptr, device + 1).ok());

    const vx::UniqueFd folder = vx::OpenFolderAt(root.get(), "a");
    ASSERT_TRUE(folder.ok());
    EXPECT_FALSE(vx::OpenFolderAt(folder.get(), "out").ok());
    EXPECT_FALSE(vx::OpenRegularFileAt(folder.get(), "b/f.dat").ok());   // one entry only
    EXPECT_FALSE(vx::OpenRegularFileAt(folder.get(), "..").ok());
}

INSTANTIATE_TEST_SUITE_P(Descent, NoFollowTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FolderByFolder" : "OneCall"; });

} // namespace
