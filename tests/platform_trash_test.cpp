/*
 * Exercises vx::MoveToTrash end to end against real folders: the home trash under XDG_DATA_HOME,
 * the trash of another mounted volume, and shared or per-user trash folders on a scratch tmpfs.
 * HomeTrash points XDG_DATA_HOME at a fresh, not yet existing folder for each test and restores
 * the old value afterwards. VolumeTrash adds a mounted ScratchVolume on top of that set-up. Each
 * test moves a file and then reads back the .trashinfo record and the trashed copy through
 * ExpectEntry, which holds every record to one exact three-line layout and a deletion time no
 * earlier than a given start.
 */
#include "platform/FileServices.h"
#include "platform/Trash.h"
#include "tests/support/ScratchVolume.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Local time with fixed-width fields and no zone, the same shape the record's DeletionDate must
// have, so a plain string comparison of two such stamps orders them by time.
std::string Now()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

// realpath resolves any link in the temporary path, so the expected Path= matches the resolved
// folder that MoveToTrash records; the trailing slash lets a file name be appended directly.
std::string RealFolder(const std::string& folder)
{
    char buf[PATH_MAX];
    EXPECT_NE(realpath(folder.c_str(), buf), nullptr);
    return std::string(buf) + "/";
}

std::set<std::string> Contents(const std::string& folder)
{
    std::set<std::string> out;
    // The error_code form turns a missing folder into an empty set instead of an exception, which
    // the tests rely on when a folder such as info or elsewhere was never made.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        out.insert(e.path().filename().string());
    return out;
}

mode_t Mode(const std::string& path)
{
    struct stat st {};
    // lstat reports a link itself rather than its target; the 07777 mask keeps the sticky and
    // set-id bits along with the permissions.
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

bool OnSameDevice(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    // False when either path cannot be stat'ed, as well as when the two devices differ.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// Checks a record and the trashed file; `path` is the expected (encoded) Path= value.
void ExpectEntry(const std::string& trash, const std::string& trashName, const std::string& path,
                 const std::string& content, const std::string& before)
{
    const std::string record = vxtest::ReadFile(trash + "info/" + trashName + ".trashinfo");
    std::smatch m;
    // regex_match must cover the whole record, so an extra line, a missing final newline or
    // another key order fails; group 1 is the Path value and group 2 the deletion time.
    ASSERT_TRUE(std::regex_match(record, m,
                                 std::regex("\\[Trash Info\\]\nPath=(.*)\nDeletionDate="
                                            "(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\n")))
        << record;
    EXPECT_EQ(m[1].str(), path);
    EXPECT_LE(before, m[2].str());
    EXPECT_LE(m[2].str(), Now());
    EXPECT_EQ(vxtest::ReadFile(trash + "files/" + trashName), content);
}

// Every test gets a data home of its own that does not exist yet.
class HomeTrash : public ::testing::Test {
protected:
    void SetUp() override
    {
        // When the variable was unset, saved_ stays empty and TearDown unsets it instead of
        // writing back an empty value.
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            saved_ = old;
        // Neither data nor data/share exists yet, so a successful move has to create the whole
        // chain, whose mode the first test checks.
        dataHome_ = RealFolder(home_.path()) + "data/share";
        setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
        trash_ = dataHome_ + "/Trash/";
    }
    void TearDown() override
    {
        if (saved_)
            setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    // files_ holds the files to be trashed, kept apart from home_, which holds the data home.
    vxtest::TempDir home_, files_;
    std::string dataHome_, trash_;
    std::optional<std::string> saved_;
};

TEST_F(HomeTrash, CreatesTheTrashAndRecordsTheFile)
{
    // Blank, percent sign and a byte that is not UTF-8 are all escaped.
    const std::string name = "a b%\xff.jpg";
    const std::string file = files_.File(name, "picture");
    const std::string folder = RealFolder(files_.path());
    // The folder part must need no escaping, so appending the escaped name to it gives the whole
    // expected Path.
    ASSERT_TRUE(std::regex_match(folder, std::regex("[A-Za-z0-9/_.-]+")));
    const std::string before = Now();

    ASSERT_TRUE(vx::MoveToTrash(file));
    EXPECT_FALSE(vx::FileExists(file));
    // Both the trash and the data home the move created are private to the user (0700).
    EXPECT_EQ(Mode(trash_) & 0777, 0700u);
    EXPECT_EQ(Mode(dataHome_) & 0777, 0700u);
    // The trashed file keeps the raw name while Path= escapes it: the blank becomes %20, the
    // percent sign %25 and the byte 0xFF %FF.
    ExpectEntry(trash_, name, folder + "a%20b%25%FF.jpg", "picture", before);
}

TEST_F(HomeTrash, ClashingNamesNeverOverwrite)
{
    const std::string before = Now();
    ASSERT_TRUE(vx::MoveToTrash(files_.File("one/photo.jpg", "first")));
    ASSERT_TRUE(vx::MoveToTrash(files_.File("two/photo.jpg", "second")));
    // A stray file without its record still blocks its name.
    std::ofstream(trash_ + "files/photo.3.jpg") << "stray";
    // photo.jpg and photo.2.jpg are taken and photo.3.jpg is blocked by the stray file, so the
    // third file must land as photo.4.jpg.
    ASSERT_TRUE(vx::MoveToTrash(files_.File("three/photo.jpg", "third")));

    const std::string folder = RealFolder(files_.path());
    ExpectEntry(trash_, "photo.jpg", folder + "one/photo.jpg", "first", before);
    ExpectEntry(trash_, "photo.2.jpg", folder + "two/photo.jpg", "second", before);
    ExpectEntry(trash_, "photo.4.jpg", folder + "three/photo.jpg", "third", before);
    EXPECT_EQ(vxtest::ReadFile(trash_ + "files/photo.3.jpg"), "stray");
    // Only three records exist: the stray file got none and no name was reused.
    EXPECT_EQ(Contents(trash_ + "info"),
              (std::set<std::string>{"photo.jpg.trashinfo", "photo.2.jpg.trashinfo",
                                     "photo.4.jpg.trashinfo"}));
}

TEST_F(HomeTrash, HomeTrashMayBeALinkToAFolderOfTheUsersChoice)
{
    const std::string chosen = home_.Dir("chosen");
    ASSERT_TRUE(std::filesystem::create_directories(dataHome_));
    // This link is followed, whereas a volume's shared .Trash that is a link is passed over.
    ASSERT_EQ(symlink(chosen.c_str(), (dataHome_ + "/Trash").c_str()), 0);
    ASSERT_TRUE(vx::MoveToTrash(files_.File("x.jpg", "x")));
    EXPECT_EQ(vxtest::ReadFile(chosen + "files/x.jpg"), "x");
}

TEST_F(HomeTrash, MissingFileFailsAndCreatesNothing)
{
    EXPECT_FALSE(vx::MoveToTrash(files_.path() + "missing.jpg"));
    EXPECT_FALSE(vx::MoveToTrash(""));
    // Neither failed call, including the one with an empty path, created the data home.
    EXPECT_FALSE(vx::DirectoryExists(dataHome_));
}

TEST_F(HomeTrash, LongestNameLeavesRoomForTheRecordName)
{
    // A name of 255 bytes: the record adds .trashinfo (10 bytes) to the trash name, so here the
    // record name is checked to stay within 255 bytes.
    const std::string name(255, 'L');
    const std::string file = files_.File(name, "long");
    ASSERT_TRUE(vx::MoveToTrash(file));
    const auto infos = Contents(trash_ + "info");
    ASSERT_EQ(infos.size(), 1u);
    const std::string infoName = *infos.begin();
    EXPECT_LE(infoName.size(), 255u);
    // Dropping the 10-byte .trashinfo suffix gives the trash name under files/; Path= still
    // carries the full original name.
    const std::string trashName = infoName.substr(0, infoName.size() - 10);
    ExpectEntry(trash_, trashName, RealFolder(files_.path()) + name, "long", "");
}

TEST_F(HomeTrash, FileOnAnotherVolumeGoesToThatVolumesTrash)
{
    // The test needs /dev/shm on a device other than the data home, and skips when a shared .Trash
    // there exists, since the checks below expect the per-user .Trash-<uid> folder.
    vxtest::TempDir shm("/dev/shm");
    if (OnSameDevice(shm.path(), home_.path()))
        GTEST_SKIP() << "/dev/shm and the data home are on the same device";
    if (vx::DirectoryExists("/dev/shm/.Trash"))
        GTEST_SKIP() << "/dev/shm has a shared .Trash of its own";
    const std::string trash = "/dev/shm/.Trash-" + std::to_string(getuid()) + "/";
    // Remembered so cleanup removes the per-user folder only when this test created it.
    const bool hadTrash = vx::DirectoryExists(trash);

    const std::string file = shm.File("clip.avi", "clip");
    // On another volume Path= is relative to the volume top, so the expected prefix is the
    // resolved folder minus /dev/shm/.
    const std::string relative = RealFolder(shm.path()).substr(std::string("/dev/shm/").size());
    const std::string before = Now();
    const bool moved = vx::MoveToTrash(file);
    // Find what this test put there before checking, so it is always cleaned up.
    std::set<std::string> ours;
    // The per-user trash may hold other entries of the same user; records whose text contains this
    // test's relative folder are picked, and each trash name is the record name minus .trashinfo.
    for (const std::string& info : Contents(trash + "info"))
        if (vxtest::ReadFile(trash + "info/" + info).find("Path=" + relative) != std::string::npos)
            ours.insert(info.substr(0, info.size() - 10));
    ASSERT_TRUE(moved);
    ASSERT_EQ(ours.size(), 1u);
    ExpectEntry(trash, *ours.begin(), relative + "clip.avi", "clip", before);
    EXPECT_FALSE(vx::FileExists(file));
    // The move went to the volume's trash only; the home trash was never made.
    EXPECT_FALSE(vx::DirectoryExists(dataHome_));
    EXPECT_EQ(Mode(trash) & 0777, 0700u);

    // Only the entries found above are removed, and the folder itself only if it did not exist
    // before.
    for (const std::string& n : ours) {
        unlink((trash + "files/" + n).c_str());
        unlink((trash + "info/" + n + ".trashinfo").c_str());
    }
    if (!hadTrash)
        vxtest::RemoveTree(trash);
}

// A tmpfs of its own lets the tests shape the volume's top folder.
class VolumeTrash : public HomeTrash {
protected:
    void SetUp() override
    {
        // The HomeTrash set-up runs first, so XDG_DATA_HOME is already isolated when the mount
        // fails and the test skips.
        HomeTrash::SetUp();
        if (!vol_.mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here";
        uid_ = std::to_string(getuid());
    }
    vxtest::ScratchVolume vol_;
    std::string uid_;
};

TEST_F(VolumeTrash, StickySharedTrashGetsAFolderPerUser)
{
    const std::string shared = vol_.dir().Dir(".Trash");
    // Mode 01777, sticky and writable by all, makes the shared trash usable: the file goes to a
    // subfolder named after the uid, made 0700, with Path= relative to the volume top and no
    // .Trash-<uid> made beside it.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string file = vol_.dir().File("deep/er/movie.mp4", "m");
    ASSERT_TRUE(vx::MoveToTrash(file));
    ExpectEntry(shared + uid_ + "/", "movie.mp4", "deep/er/movie.mp4", "m", "");
    EXPECT_EQ(Mode(shared + uid_) & 0777, 0700u);
    EXPECT_FALSE(vx::DirectoryExists(vol_.path() + ".Trash-" + uid_));
}

TEST_F(VolumeTrash, SharedTrashThatIsNotStickyOrIsALinkIsPassedOver)
{
    struct Case {
        const char* what;
        void (*prepare)(const vxtest::TempDir&);
    };
    // Two shared trashes that must be refused: one without the sticky bit, and a link to a sticky
    // folder; in both the file goes to .Trash-<uid> instead.
    const Case cases[] = {
        {"not sticky",
         [](const vxtest::TempDir& d) { chmod(d.Dir(".Trash").c_str(), 0777); }},
        {"a link to a sticky folder",
         [](const vxtest::TempDir& d) {
             chmod(d.Dir("elsewhere").c_str(), 01777);
             symlink("elsewhere", (d.path() + ".Trash").c_str());
         }},
    };
    for (const Case& c : cases) {
        // Each case mounts its own fresh volume so one case's folders cannot affect the other.
        vxtest::ScratchVolume vol;
        ASSERT_TRUE(vol.mounted());
        c.prepare(vol.dir());
        const std::string file = vol.dir().File("a.jpg", "a");
        ASSERT_TRUE(vx::MoveToTrash(file)) << c.what;
        ExpectEntry(vol.path() + ".Trash-" + uid_ + "/", "a.jpg", "a.jpg", "a", "");
        EXPECT_EQ(Mode(vol.path() + ".Trash-" + uid_) & 0777, 0700u) << c.what;
        // Nothing was written through the link; in the first case elsewhere does not exist and
        // Contents gives an empty set.
        EXPECT_TRUE(Contents(vol.path() + "elsewhere").empty()) << c.what;
    }
}

TEST_F(VolumeTrash, SomeoneElsesTrashFolderIsRefused)
{
    const std::string foreign = vol_.dir().Dir(".Trash-" + uid_);
    // Giving .Trash-<uid> to another uid needs privilege, hence the skip when chown fails.
    if (chown(foreign.c_str(), getuid() + 4242, getgid()) != 0)
        GTEST_SKIP() << "cannot give a folder to another user here";
    const std::string file = vol_.dir().File("secret.jpg", "s");
    // The move is refused outright: the file stays with its content and nothing lands in the
    // foreign folder.
    EXPECT_FALSE(vx::MoveToTrash(file));
    EXPECT_EQ(vxtest::ReadFile(file), "s");
    EXPECT_TRUE(Contents(foreign).empty());
}

} // namespace
