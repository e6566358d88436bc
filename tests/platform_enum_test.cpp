/*
 * Tests the find-first/find-next folder listing, the existence checks, one-level folder creation
 * and the program-folder lookup against real temporary folders. A listing is always read the same
 * way: FindFirstFile fills the first record and returns a handle, FindNextFile refills the same
 * record until it returns false, and FindClose ends it. The tests pin down that "." and ".." come
 * first, that each record carries the entry's own type and size split into two 32-bit halves, and
 * that a trailing "*" filters by name prefix. They also cover what failures return, what stays in
 * the record on failure, and how handles opened relative to another handle behave.
 */
#include "platform/FileServices.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using vx::FindData;

// One record of a listing, reduced to what the tests compare.
struct Entry {
    std::string name;
    bool isDir;
    // Rebuilt from the record's two 32-bit halves by List.
    std::uint64_t size;
};

// Reads a whole listing in the order given; a pattern that fails yields an empty vector, so
// callers cannot tell "no match" from an error.
std::vector<Entry> List(const std::string& pattern)
{
    std::vector<Entry> out;
    FindData d;
    vx::FindHandle h = vx::FindFirstFile(pattern, d);
    if (h == vx::kInvalidFindHandle)
        return out;
    do {
        // The size is (sizeHigh << 32) | sizeLow; for example high 1 and low 12345 give
        // 4294979641.
        out.push_back({d.name, (d.attributes & vx::kAttrDirectory) != 0,
                       (std::uint64_t{d.sizeHigh} << 32) | d.sizeLow});
        // No entry is expected to carry a short name.
        EXPECT_EQ(d.shortName[0], '\0');
    } while (vx::FindNextFile(h, d));
    // Reached only with a valid handle; the early return above never opened one.
    vx::FindClose(h);
    return out;
}

std::vector<std::string> Names(const std::vector<Entry>& entries)
{
    std::vector<std::string> out;
    for (const Entry& e : entries)
        out.push_back(e.name);
    return out;
}

TEST(Enumeration, DotsFirstThenEveryEntryWithTypeAndSize)
{
    vxtest::TempDir t;
    t.File("a.txt", "hello");
    t.File("empty");
    t.Dir("sub");
    t.File("sub/inner.txt", "x");

    // The listing is not recursive: sub/inner.txt must not show up, which is why five entries are
    // expected (two dot entries plus a.txt, empty and sub).
    const auto entries = List(t.path() + "*");
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].name, ".");
    EXPECT_EQ(entries[1].name, "..");
    EXPECT_TRUE(entries[0].isDir);
    EXPECT_TRUE(entries[1].isDir);

    // Only the dot entries have a fixed position, so the rest are checked by name.
    std::map<std::string, Entry> rest;
    for (std::size_t i = 2; i < entries.size(); ++i)
        rest[entries[i].name] = entries[i];
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_FALSE(rest["a.txt"].isDir);
    EXPECT_EQ(rest["a.txt"].size, 5u);
    EXPECT_EQ(rest["empty"].size, 0u);
    EXPECT_TRUE(rest["sub"].isDir);
    // A folder reports size 0.
    EXPECT_EQ(rest["sub"].size, 0u);
}

TEST(Enumeration, FileSystemRootAlsoStartsWithDots)
{
    // Even at the file system root ".." is expected second, and the loop checks that no later
    // entry repeats a dot name.
    const auto entries = List("/*");
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, ".");
    EXPECT_EQ(entries[1].name, "..");
    for (std::size_t i = 2; i < entries.size(); ++i)
        EXPECT_NE(entries[i].name, ".") << "a dot entry came twice";
}

TEST(Enumeration, SizeOver4GiBIsSplitIntoHalves)
{
    vxtest::TempDir t;
    const std::string big = t.File("big.bin");
    // 2^32 + 12345 must come back as sizeHigh 1 and sizeLow 12345.
    const std::uint64_t size = (std::uint64_t{1} << 32) + 12345;
    ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(size)), 0);   // sparse: no real space

    FindData d;
    vx::FindHandle h = vx::FindFirstFile(t.path() + "big*", d);
    ASSERT_NE(h, vx::kInvalidFindHandle);
    EXPECT_STREQ(d.name, "big.bin");
    EXPECT_EQ(d.sizeHigh, 1u);
    EXPECT_EQ(d.sizeLow, 12345u);
    vx::FindClose(h);
}

// Entries are described by themselves, not by what they point at: a link is a non-folder whose
// size is the length of its target text, a link loop lists without error, and a FIFO is a
// zero-size file.
TEST(Enumeration, LinksFifosAndLoopsAreFilesOfTheirOwnSize)
{
    vxtest::TempDir t;
    const std::string target = t.Dir("realdir");
    ASSERT_EQ(symlink("realdir", (t.path() + "dirlink").c_str()), 0);
    ASSERT_EQ(symlink("loop2", (t.path() + "loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", (t.path() + "loop2").c_str()), 0);
    ASSERT_EQ(mkfifo((t.path() + "fifo").c_str(), 0600), 0);   // opening it would block

    std::map<std::string, Entry> byName;
    for (const Entry& e : List(t.path() + "*"))
        byName[e.name] = e;
    EXPECT_TRUE(byName["realdir"].isDir);
    EXPECT_FALSE(byName["dirlink"].isDir);
    // "realdir" is 7 bytes.
    EXPECT_EQ(byName["dirlink"].size, std::string("realdir").size());
    EXPECT_FALSE(byName["loop1"].isDir);
    // The target text "loop2" is 5 bytes.
    EXPECT_EQ(byName["loop1"].size, 5u);
    EXPECT_FALSE(byName["fifo"].isDir);
    EXPECT_EQ(byName["fifo"].size, 0u);
}

// The dot entries pass through the same prefix filter as every other name, so ".*" matches "." and
// "..", while "..*" matches only "..".
TEST(Enumeration, PrefixPatternsFilterEveryNameDotsIncluded)
{
    vxtest::TempDir t;
    t.File("photo1.jpg");
    t.File("photos.txt");
    t.Dir("photos");
    t.File("other.jpg");
    t.File(".hidden");

    struct Case {
        const char* pattern;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {"pho*", {"photo1.jpg", "photos.txt", "photos"}},
        {"photos*", {"photos.txt", "photos"}},
        {".*", {".", "..", ".hidden"}},
        {"..*", {".."}},
        {"photos", {"photos"}},   // no '*': the exact name only
    };
    for (const Case& c : cases) {
        const auto names = Names(List(t.path() + c.pattern));
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.expected) << c.pattern;
        // The size check catches duplicates that the set comparison above would hide.
        EXPECT_EQ(names.size(), c.expected.size()) << c.pattern;
    }
    // Dot entries still come first when they match.
    EXPECT_EQ(Names(List(t.path() + ".*"))[0], ".");
}

// The four patterns cover a missing folder, a folder part that is a file, no matching name, and a
// path that runs through a device file. Every call that takes a handle must accept the invalid
// one.
TEST(Enumeration, FailuresGiveTheInvalidHandle)
{
    vxtest::TempDir t;
    const std::string file = t.File("plain.txt", "x");
    FindData d;
    // Sentinel name used to prove that a failed FindFirstFile writes nothing into the record.
    std::strcpy(d.name, "unchanged");
    for (const std::string& pattern :
         {t.path() + "missing/*", file + "/*", t.path() + "zzz*", std::string("/dev/null/C:/*")}) {
        EXPECT_EQ(vx::FindFirstFile(pattern, d), vx::kInvalidFindHandle) << pattern;
    }
    EXPECT_STREQ(d.name, "unchanged");
    EXPECT_FALSE(vx::FindNextFile(vx::kInvalidFindHandle, d));
    EXPECT_EQ(vx::FindFolderDevice(vx::kInvalidFindHandle), 0u);
    vx::FindClose(vx::kInvalidFindHandle);
}

// Once FindNextFile has returned false, further calls keep returning false and leave every byte of
// the record as the last good entry.
TEST(Enumeration, ReadPastTheEndLeavesTheRecordAsItWas)
{
    vxtest::TempDir t;
    t.File("only.txt", "abc");
    FindData d;
    vx::FindHandle h = vx::FindFirstFile(t.path() + "*", d);
    ASSERT_NE(h, vx::kInvalidFindHandle);
    while (vx::FindNextFile(h, d)) {
    }
    const FindData last = d;
    EXPECT_STREQ(last.name, "only.txt");
    EXPECT_FALSE(vx::FindNextFile(h, d));
    // memcmp compares the whole struct, padding included, so any write into the record fails the
    // test.
    EXPECT_EQ(std::memcmp(&last, &d, sizeof d), 0);
    vx::FindClose(h);
}

// A pattern without a folder part lists the current folder; the old folder is restored before the
// result is checked.
TEST(Enumeration, EmptyFolderPartListsTheCurrentFolder)
{
    vxtest::TempDir t;
    t.File("here.txt");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(t.path().c_str()), 0);
    const auto names = Names(List("*"));
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "here.txt"}));
}

// FindFolderDevice returns the st_dev of the listed folder.
TEST(Enumeration, ReportsTheDeviceOfTheListedFolder)
{
    vxtest::TempDir t;
    struct stat st {};
    ASSERT_EQ(stat(t.path().c_str(), &st), 0);
    FindData d;
    vx::FindHandle h = vx::FindFirstFile(t.path() + "*", d);
    ASSERT_NE(h, vx::kInvalidFindHandle);
    EXPECT_EQ(vx::FindFolderDevice(h), static_cast<std::uint64_t>(st.st_dev));
    vx::FindClose(h);
}

// Names must survive listing unchanged: invalid UTF-8, an embedded newline, a 255-byte name and
// multibyte characters. Each listed name must also be usable as a path again.
TEST(Enumeration, AwkwardNamesComeBackByteForByte)
{
    vxtest::TempDir t;
    const std::vector<std::string> names = {
        "\xff\xfe not utf8.jpg",
        "line\nbreak.avi",
        std::string(255, 'n'),
        "\xe7\xb9\x8b\xc3\xa9 \xf0\x9f\x98\x80.png",   // Japanese, accent, emoji
    };
    for (const std::string& n : names)
        t.File(n, "data");

    std::set<std::string> listed;
    for (const Entry& e : List(t.path() + "*"))
        if (e.name != "." && e.name != "..")
            listed.insert(e.name);
    EXPECT_EQ(listed, std::set<std::string>(names.begin(), names.end()));
    for (const std::string& n : listed)
        EXPECT_TRUE(vx::FileExists(t.path() + n));
}

TEST(Enumeration, HugeFolderListsEveryEntryExactlyOnce)
{
    vxtest::TempDir t;
    constexpr int kFiles = 100000;
    for (int i = 0; i < kFiles; ++i) {
        const std::string p = t.path() + "f" + std::to_string(i);
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    // A counter per file number; each must end at exactly 1.
    std::vector<char> seen(kFiles, 0);
    FindData d;
    vx::FindHandle h = vx::FindFirstFile(t.path() + "*", d);
    ASSERT_NE(h, vx::kInvalidFindHandle);
    int total = 0, dots = 0;
    do {
        ++total;
        if (d.name[0] == '.') {
            ++dots;
            // Inside a do-while, continue jumps to the loop condition, so FindNextFile still
            // advances.
            continue;
        }
        // Skips the leading 'f' to recover the file number.
        const int i = std::atoi(d.name + 1);
        ASSERT_TRUE(i >= 0 && i < kFiles);
        ++seen[static_cast<std::size_t>(i)];
    } while (vx::FindNextFile(h, d));
    vx::FindClose(h);
    // Each of the 100000 files plus the two dot entries, with nothing repeated or dropped.
    EXPECT_EQ(total, kFiles + 2);
    EXPECT_EQ(dots, 2);
    for (int i = 0; i < kFiles; ++i)
        ASSERT_EQ(seen[static_cast<std::size_t>(i)], 1) << "f" << i;
}

// Two open handles interleaved must not disturb each other's position.
TEST(Enumeration, ManyOpenEnumerationsAreIndependent)
{
    vxtest::TempDir t;
    t.File("a/1");
    t.File("b/2");
    FindData da, db;
    vx::FindHandle ha = vx::FindFirstFile(t.path() + "a/*", da);
    vx::FindHandle hb = vx::FindFirstFile(t.path() + "b/*", db);
    ASSERT_NE(ha, vx::kInvalidFindHandle);
    ASSERT_NE(hb, vx::kInvalidFindHandle);
    // From "." two advances pass ".." and reach the single file.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(vx::FindNextFile(ha, da));
        ASSERT_TRUE(vx::FindNextFile(hb, db));
    }
    EXPECT_STREQ(da.name, "1");
    EXPECT_STREQ(db.name, "2");
    vx::FindClose(ha);
    vx::FindClose(hb);
}

// FileExists is true for any non-folder entry, links included even when dangling; DirectoryExists
// is true only for a real folder. A trailing slash after a file or a link makes both false.
TEST(ExistenceTests, AreExactAndNeverFollowLinks)
{
    vxtest::TempDir t;
    const std::string file = t.File("file.txt", "x");
    const std::string dir = t.Dir("dir");
    ASSERT_EQ(symlink(dir.c_str(), (t.path() + "dirlink").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (t.path() + "dangling").c_str()), 0);

    struct Case {
        std::string path;
        bool file, directory;
    };
    // The fourth case drops the final character of the folder path returned by Dir, which must
    // still count as a folder.
    const Case cases[] = {
        {file, true, false},
        {file + "/", false, false},
        {dir, false, true},
        {dir.substr(0, dir.size() - 1), false, true},
        {t.path() + "dirlink", true, false},
        {t.path() + "dirlink/", false, false},
        {t.path() + "dangling", true, false},
        {t.path() + "missing", false, false},
        {"", false, false},
        {"/", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vx::FileExists(c.path), c.file) << c.path;
        EXPECT_EQ(vx::DirectoryExists(c.path), c.directory) << c.path;
    }
}

// Succeeds only when this call creates the folder; an existing folder, missing parents or a parent
// that is a device file all fail, and no parents are created.
TEST(CreateDirectory, MakesOneLevelOnly)
{
    vxtest::TempDir t;
    EXPECT_TRUE(vx::CreateDirectoryOneLevel(t.path() + "Vexilo/"));
    EXPECT_TRUE(vx::DirectoryExists(t.path() + "Vexilo/"));
    EXPECT_FALSE(vx::CreateDirectoryOneLevel(t.path() + "Vexilo/"));          // exists
    EXPECT_FALSE(vx::CreateDirectoryOneLevel(t.path() + "no/such/parent/"));  // no parents
    EXPECT_FALSE(vx::DirectoryExists(t.path() + "no"));
    EXPECT_FALSE(vx::CreateDirectoryOneLevel("/dev/null/A:/Vexilo/"));
}

// The folder must be absolute, end in '/', and contain this test's own executable.
TEST(ProgramFolder, IsTheFolderOfTheRunningProgram)
{
    const std::string folder = vx::ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(vx::FileExists(folder + "platform_enum_test"));
    vx::ZeroLengthSleep();
}

// A folder inside an open one is opened relative to it and never through a link: a link,
// a file, a missing name or a name that is no single component gives the invalid handle.
TEST(Enumeration, OpeningInsideAFolderNeverFollowsALink)
{
    vxtest::TempDir t;
    t.File("dir/inner.txt", "x");
    t.File("plain.txt", "x");
    const std::string elsewhere = t.Dir("elsewhere");
    t.File("elsewhere/bait.txt", "x");
    ASSERT_EQ(symlink(elsewhere.c_str(), (t.path() + "link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (t.path() + "dangling").c_str()), 0);
    FindData d;
    vx::FindHandle parent = vx::FindFirstFile(t.path() + "*", d);
    ASSERT_NE(parent, vx::kInvalidFindHandle);
    // Besides links, files and missing names, ".", "..", "" and "dir/" are refused because each is
    // not a single plain component naming a folder.
    for (const char* name : {"link", "dangling", "plain.txt", "missing", "..", ".", "", "dir/"}) {
        std::strcpy(d.name, "unchanged");
        EXPECT_EQ(vx::FindFirstFileAt(parent, name, d), vx::kInvalidFindHandle) << name;
        EXPECT_STREQ(d.name, "unchanged") << name;
    }
    // An invalid parent handle gives the invalid handle too.
    EXPECT_EQ(vx::FindFirstFileAt(vx::kInvalidFindHandle, "dir", d), vx::kInvalidFindHandle);

    // A listing opened this way also starts with the dot entries.
    vx::FindHandle dir = vx::FindFirstFileAt(parent, "dir", d);
    ASSERT_NE(dir, vx::kInvalidFindHandle);
    std::vector<std::string> names{d.name};
    while (vx::FindNextFile(dir, d))
        names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "inner.txt"}));
    vx::FindClose(dir);
    vx::FindClose(parent);
}

// A second enumeration of an open folder goes through that folder, wherever it now is,
// keeps the name prefix, and leaves the first enumeration's position alone.
TEST(Enumeration, ReadingAgainFollowsTheFolderNotItsPath)
{
    vxtest::TempDir t;
    t.File("dir/photo1.jpg");
    t.File("dir/photo2.jpg");
    t.File("dir/other.txt");
    FindData d;
    vx::FindHandle h = vx::FindFirstFile(t.path() + "dir/photo*", d);
    ASSERT_NE(h, vx::kInvalidFindHandle);
    const std::string first = d.name;
    ASSERT_TRUE(first.starts_with("photo"));
    // After the rename, the old path holds a new folder; a re-read that went by path would see
    // photo9.jpg.
    ASSERT_EQ(std::rename((t.path() + "dir").c_str(), (t.path() + "moved").c_str()), 0);
    t.File("dir/photo9.jpg");   // a new folder at the old path

    FindData again;
    // Starts a fresh listing of the moved folder with the same "photo" prefix; its first record
    // must match the first one of h, and other.txt stays filtered out.
    vx::FindHandle second = vx::FindFirstFileAgain(h, again);
    ASSERT_NE(second, vx::kInvalidFindHandle);
    EXPECT_EQ(std::string(again.name), first);
    std::vector<std::string> rest;
    while (vx::FindNextFile(second, again))
        rest.push_back(again.name);
    vx::FindClose(second);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_TRUE(rest[0] == "photo1.jpg" || rest[0] == "photo2.jpg") << rest[0];
    // The new listing did not move h, so h's next entry is the same one the new listing found
    // second.
    EXPECT_TRUE(vx::FindNextFile(h, d));   // the first enumeration goes on where it stood
    EXPECT_EQ(std::string(d.name), rest[0]);
    vx::FindClose(h);
}

} // namespace
