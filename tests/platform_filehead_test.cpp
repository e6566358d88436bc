// The bounded read of a file's first bytes: only regular files, reached without a link.
#include "platform/FileHead.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using vxtest::TempDir;

std::optional<std::string> Head(const std::string& root, const std::string& folder,
                                const std::string& name, std::size_t max = 512)
{
    std::vector<unsigned char> buf(max);
    const auto n = vx::ReadFileHead(root, folder, name, buf);
    if (!n)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(buf.data()), *n);
}

TEST(ReadFileHead, OneBoundedReadOfARegularFile)
{
    TempDir t;
    const std::string big(1 << 20, 'b');
    t.File("a/b/big.dat", big);
    t.File("a/empty.dat");
    t.File("top.dat", "short");
    EXPECT_EQ(Head(t.path(), t.path() + "a/b/", "big.dat"), big.substr(0, 512));
    EXPECT_EQ(Head(t.path(), t.path() + "a/b/", "big.dat", 4), "bbbb");
    EXPECT_EQ(Head(t.path(), t.path() + "a/", "empty.dat"), "");
    EXPECT_EQ(Head(t.path(), t.path(), "top.dat"), "short");
}

TEST(ReadFileHead, ARootGivenRelativeOrEmptyIsTheCurrentFolder)
{
    TempDir t;
    t.File("sub/x.dat", "xyz");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(t.path().c_str()), 0);
    const auto fromEmpty = Head("", "sub/", "x.dat");
    const auto fromRelative = Head("sub/", "sub/", "x.dat");
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(fromEmpty, "xyz");
    EXPECT_EQ(fromRelative, "xyz");
}

// Such a root lists its parent by name prefix; its files carry the root text as their
// folder, and a folder met there is the root text + the folder's name.
TEST(ReadFileHead, ARootWithoutItsFinalSlashReadsWhereTheWalkListed)
{
    TempDir t;
    t.File("photos.jpg", "beside");
    t.File("photos/photos.jpg", "inside");
    t.File("photosphotos/deeper.jpg", "deeper");
    const std::string root = t.path() + "photos";
    EXPECT_EQ(Head(root, root, "photos.jpg"), "beside");
    EXPECT_EQ(Head(root, root + "photos/", "deeper.jpg"), "deeper");
}

TEST(ReadFileHead, NothingButARegularFileUnderTheRootIsOpened)
{
    TempDir t;
    TempDir outside;
    outside.File("secret.dat", "outside");
    const std::string real = t.File("real.dat", "inside");
    ASSERT_EQ(symlink(real.c_str(), (t.path() + "link.dat").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (t.path() + "zero.dat").c_str()), 0);
    ASSERT_EQ(symlink("missing", (t.path() + "dangling.dat").c_str()), 0);
    t.Dir("folder.dat");
    // A folder of the path that is a link now, pointing out of the tree.
    ASSERT_EQ(symlink(outside.path().c_str(), (t.path() + "sub").c_str()), 0);

    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = t.path() + "sock.dat";
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sockPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    const struct {
        std::string folder, name;
    } refused[] = {
        {t.path(), "link.dat"},       // a link, even to a regular file in the tree
        {t.path(), "zero.dat"},
        {t.path(), "dangling.dat"},
        {t.path(), "folder.dat"},
        {t.path(), "sock.dat"},
        {t.path(), "gone.dat"},
        {t.path() + "sub/", "secret.dat"},          // through a folder that is a link
        {t.path() + "../", "real.dat"},             // not a folder of the walk
        {outside.path(), "secret.dat"},             // does not lie under the root
        {t.path(), "sub/secret.dat"},               // a name is one entry
        {t.path(), ""},
        {t.path(), ".."},
    };
    for (const auto& r : refused)
        EXPECT_EQ(Head(t.path(), r.folder, r.name), std::nullopt) << r.folder << r.name;
    // The root itself is taken by its path, as the walk takes it.
    EXPECT_EQ(Head(t.path() + "sub/", t.path() + "sub/", "secret.dat"), "outside");
    close(sock);
}

TEST(ReadFileHead, AFifoWithABlockedWriterIsNeverOpened)
{
    TempDir t;
    const std::string fifo = t.path() + "clip.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> writerOpened{false};
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);   // waits for a reader
        writerOpened = true;
        if (fd >= 0)
            close(fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    EXPECT_EQ(Head(t.path(), t.path(), "clip.mp4"), std::nullopt);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(writerOpened) << "the FIFO was opened for reading";

    const int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (release >= 0)
        close(release);
    EXPECT_TRUE(writerOpened);
}

TEST(ReadFileHead, AFileThatCannotBeReadGivesNothing)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files without permission";
    TempDir t;
    const std::string path = t.File("locked.dat", "data");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_EQ(Head(t.path(), t.path(), "locked.dat"), std::nullopt);
    const std::string shut = t.Dir("shut");
    t.File("shut/in.dat", "data");
    ASSERT_EQ(chmod(shut.c_str(), 0), 0);
    EXPECT_EQ(Head(t.path(), shut, "in.dat"), std::nullopt);
    chmod(shut.c_str(), 0700);
}

TEST(ReadFileHead, ReadingLeavesTheAccessTimeOfOwnFiles)
{
    TempDir t;
    const std::string path = t.File("old.dat", "data");
    // Old enough that even a relatime mount would record a read.
    const timespec times[2] = {{1000000000, 0}, {900000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(Head(t.path(), t.path(), "old.dat"), "data");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
}

} // namespace

namespace {

TEST(FileHeadReader, AFolderHeldOpenStaysTheFolderItWas)
{
    TempDir t;
    TempDir outside;
    t.File("a/x.dat", "in x");
    t.File("a/y.dat", "in y");
    t.File("b/z.dat", "in z");
    t.File("top.dat", "top");
    outside.File("y.dat", "outside y");
    vx::FileHeadReader reader;
    unsigned char buf[16];
    auto read = [&](const std::string& root, const std::string& folder, const std::string& name) {
        const auto n = reader.Read(root, folder, name, buf);
        return n ? std::optional(std::string(reinterpret_cast<char*>(buf), *n)) : std::nullopt;
    };
    EXPECT_EQ(read(t.path(), t.path() + "a/", "x.dat"), "in x");
    // The folder is swapped for a link out of the tree while its files are being read.
    ASSERT_EQ(rename((t.path() + "a").c_str(), (t.path() + "a.old").c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), (t.path() + "a").c_str()), 0);
    EXPECT_EQ(read(t.path(), t.path() + "a/", "y.dat"), "in y");
    // Another folder, the root itself, then the swapped one afresh: refused.
    EXPECT_EQ(read(t.path(), t.path() + "b/", "z.dat"), "in z");
    EXPECT_EQ(read(t.path(), t.path(), "top.dat"), "top");
    EXPECT_EQ(read(t.path(), t.path() + "a/", "y.dat"), std::nullopt);
    // A new scan holds nothing of the last one.
    EXPECT_EQ(read(t.path(), t.path() + "b/", "z.dat"), "in z");
    ASSERT_EQ(rename((t.path() + "b").c_str(), (t.path() + "b.old").c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), (t.path() + "b").c_str()), 0);
    reader.Forget();
    EXPECT_EQ(read(t.path(), t.path() + "b/", "y.dat"), std::nullopt);
    // Another root is opened by its own path.
    EXPECT_EQ(read(outside.path(), outside.path(), "y.dat"), "outside y");
}

} // namespace

namespace {

// The access time cannot be kept for another owner's file; the file is read all the same.
TEST(ReadFileHead, AnotherOwnersFileIsReadToo)
{
    TempDir t;
    const std::string path = t.File("theirs.dat", "theirs");
    ASSERT_EQ(chmod(t.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    if (geteuid() != 0) {
        // Running as a user: the file is ours; give the child a file of root's instead.
        EXPECT_TRUE(Head("/etc/", "/etc/", "passwd").has_value());
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        unsigned char buf[16];
        const auto n = vx::ReadFileHead(t.path(), t.path(), "theirs.dat", buf);
        _exit(n && *n == 6 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
