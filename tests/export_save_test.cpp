/*
 * Tests the results export in three parts. ResultsFileName turns a local date and time into a file
 * name. ResultsFileContent turns a line reader into CRLF-ended Shift-JIS bytes and stops at the
 * first empty line. SaveResultsFile writes that content into a folder and creates at most the last
 * level of that folder. The helpers feed lines through a LineReader closure, list a folder, and
 * set a file's modification time relative to the start of the save's minute. That lets the tests
 * check when a file under the designed name is replaced and when it is kept and the new list goes
 * to a numbered name. Failures are expected as runtime_error text that names the folder and the
 * reason.
 */
#include "export/SaveResults.h"
#include "platform/Clock.h"
#include "tests/support/TempDir.h"
#include <chrono>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using vx::LocalDateTime;
using vxtest::ReadFile;
using vxtest::TempDir;

// Wraps a fixed list as a LineReader. Any index past the end reads as an empty string, the same as
// an empty line, so the content ends there and a reader never runs off its vector.
vx::LineReader Lines(std::vector<std::string> lines)
{
    // The vector is moved into the closure, so the reader owns its lines and stays usable after
    // the caller's temporary list is gone.
    return [lines = std::move(lines)](std::size_t i) { return i < lines.size() ? lines[i] : std::string(); };
}

// Collects the names in a folder, without . and .., as a sorted set. A folder that cannot be
// opened gives an empty set rather than failing here.
std::set<std::string> Listing(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// Turns the date and time, with its seconds dropped, back into a time_t for the start of that
// minute. It uses mktime, so the local time zone applies, as it would for the save itself.
std::time_t MinuteStart(const LocalDateTime& now)
{
    std::tm tm{};
    tm.tm_year = now.year - 1900;
    tm.tm_mon = now.month - 1;
    tm.tm_mday = now.day;
    tm.tm_hour = now.hour;
    tm.tm_min = now.minute;
    // -1 lets mktime decide whether daylight saving time is in effect, so the minute start matches
    // the local clock on either side of a change.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

void SetMtime(const std::string& path, std::time_t when)
{
    // Access and modification times are both set to `when` with zero nanoseconds, so the
    // whole-second offsets in the tests land exactly.
    const timespec times[2] = {{when, 0}, {when, 0}};
    // AT_SYMLINK_NOFOLLOW changes a link itself, not its target. A failure is reported with the
    // path and ends this helper.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The real local time, away from the end of a minute so two saves fall in the same one.
LocalDateTime NowWithinAMinute()
{
    LocalDateTime now = vx::SystemClock().Now();
    // From second 55 on, the wait lands just past the next minute. For example, at second 56 it
    // sleeps 61 - 56 = 5 s and wakes at second 1.
    if (now.second >= 55) {
        std::this_thread::sleep_for(std::chrono::seconds(61 - now.second));
        now = vx::SystemClock().Now();
    }
    return now;
}

// The name is the year, then month and day, then hour and minute, each unpadded and joined by
// underscores; seconds are dropped. Because nothing is padded, 11 January 01:15 and 1 November
// 11:05 both give 2010_111_115.txt, and the clash tests below rely on that.
TEST(ResultsFileName, DateAndTimeWithoutLeadingZeros)
{
    const struct {
        LocalDateTime when;
        const char* name;
    } cases[] = {
        {{2004, 7, 5, 9, 3, 41}, "2004_75_93.txt"},
        {{2004, 12, 23, 14, 30, 0}, "2004_1223_1430.txt"},
        {{2010, 1, 11, 1, 15, 0}, "2010_111_115.txt"},
        {{2010, 11, 1, 11, 5, 0}, "2010_111_115.txt"},
        {{2024, 1, 1, 0, 0, 59}, "2024_11_00.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vx::ResultsFileName(c.when), c.name);
}

// Each case pairs input lines with the exact bytes expected. CRLF follows every line up to the
// first empty one, and UTF-8 text becomes Shift-JIS. A character with no Shift-JIS form becomes
// one '?'. Bytes that are not UTF-8 pass through as they are. Each control character, tab and DEL
// included, becomes one '?'.
TEST(ResultsFileContent, LinesUpToTheFirstEmptyOneInShiftJisWithCrLf)
{
    const struct {
        std::vector<std::string> lines;
        std::string bytes;
    } cases[] = {
        {{}, ""},
        {{"", "after an empty first line"}, ""},
        {{"a", "b"}, "a\r\nb\r\n"},
        {{"a", "", "summary"}, "a\r\n"},
        {{"検出"}, "\x8c\x9f\x8f\x6f\r\n"},
        {{"ファイルが存在しません。"},
         "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81\x42\r\n"},
        {{"a\xF0\x9F\x98\x80" "b"}, "a?b\r\n"},
        // A name from an older system keeps its own Shift-JIS bytes, in a UTF-8 folder too.
        {{"/\xe5\x86\x99/\x83\x41\x83\x5f\x83\x8bsj.txt   1KB", "保留"},
         "/\x8e\xca/\x83\x41\x83\x5f\x83\x8bsj.txt   1KB\r\n\x95\xdb\x97\xaf\r\n"},
        {{"\xFF\xFE"}, "\xFF\xFE\r\n"},
        // Control characters never break a line of the file.
        {{"/d/nl\n\nname.gif   1KB", "/d/cr\rtab\tdel\x7f.jpg   1KB"},
         "/d/nl??name.gif   1KB\r\n/d/cr?tab?del?.jpg   1KB\r\n"},
    };
    // The input lines are printed on failure so the failing case can be told apart from the
    // others.
    for (const auto& c : cases)
        EXPECT_EQ(vx::ResultsFileContent(Lines(c.lines)), c.bytes) << ::testing::PrintToString(c.lines);
}

TEST(SaveResultsFile, WritesTheListByteForByteAndCreatesTheFolder)
{
    TempDir dir;
    // Data/ does not exist yet inside the temporary folder, so SaveResultsFile has to create it.
    const std::string folder = dir.path() + "Data/";
    const LocalDateTime when{2004, 12, 23, 14, 30, 12};
    // The empty third line ends the list, so the line after it never reaches the file, as the
    // expected bytes below show.
    const std::string path = vx::SaveResultsFile(
        folder, when,
        Lines({"/home/owner/写真/海.jpg 120KB", "　ごみ箱へ移動しました。", "", "最深フォルダ"}));

    // The seconds (12) are dropped from the name: 2004-12-23 14:30 gives 2004_1223_1430.
    EXPECT_EQ(path, folder + "2004_1223_1430.txt");
    EXPECT_EQ(ReadFile(path),
              "/home/owner/\x8e\xca\x90\x5e/\x8a\x43.jpg 120KB\r\n"
              "\x81\x40\x82\xb2\x82\xdd\x94\xa0\x82\xd6\x88\xda\x93\xae\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\r\n");
    // Nothing else is left behind in the folder.
    EXPECT_EQ(Listing(folder), std::set<std::string>{"2004_1223_1430.txt"});

    // The folder is reused, and an empty list gives an empty file.
    const std::string empty = vx::SaveResultsFile(folder, {2004, 12, 23, 14, 31, 0}, Lines({}));
    // A minute later gives a new name, so the earlier file stays as it was.
    EXPECT_EQ(empty, folder + "2004_1223_1431.txt");
    struct stat st{};
    ASSERT_EQ(stat(empty.c_str(), &st), 0);
    // Zero lines write no bytes at all, not even a CRLF.
    EXPECT_EQ(st.st_size, 0);
}

TEST(SaveResultsFile, FolderWithoutTrailingSlashIsAccepted)
{
    TempDir dir;
    // Without a trailing slash one is added: Data + / + 2005_12_34.txt for 2 January 03:04.
    const std::string path = vx::SaveResultsFile(dir.path() + "Data", {2005, 1, 2, 3, 4, 5}, Lines({"x"}));
    EXPECT_EQ(path, dir.path() + "Data/2005_12_34.txt");
    EXPECT_EQ(ReadFile(path), "x\r\n");
}

TEST(SaveResultsFile, TwoSavesInOneMinuteShareTheFile)
{
    TempDir dir;
    // Both saves use the same real minute. The first file's modification time therefore falls
    // inside it, and the second save replaces that file rather than taking a numbered name.
    const LocalDateTime now = NowWithinAMinute();
    const std::string first = vx::SaveResultsFile(dir.path(), now, Lines({"first", "list"}));
    const std::string second = vx::SaveResultsFile(dir.path(), now, Lines({"second"}));
    EXPECT_EQ(first, second);
    // The second content replaces the first entirely; nothing of the longer first list is left
    // after it.
    EXPECT_EQ(ReadFile(second), "second\r\n");
    // Only one entry remains: no numbered name and no temporary leftover.
    EXPECT_EQ(Listing(dir.path()).size(), 1u);
}

TEST(SaveResultsFile, KeepsAFileOfTheSameNameFromAnotherMinute)
{
    // The designed name is held by a file last written at `offset` seconds from the start
    // of the minute of the save.
    const struct {
        long offset;
        bool replaced;
    } cases[] = {
        {-1, false},
        {-365L * 24 * 3600, false},  // 11 January vs 1 November style clash
        {0, true},
        {59, true},
        {60, false},  // a later minute: the clock went back; keep it too
    };
    // 11:05:30 on 1 November 2010 gives 2010_111_115.txt, the same name that 11 January 01:15
    // gives.
    const LocalDateTime when{2010, 11, 1, 11, 5, 30};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        TempDir dir;
        const std::string designed = dir.File("2010_111_115.txt", "old\r\n");
        // Offsets 0 to 59 fall inside the save's own minute, so the old file counts as this
        // minute's save and is replaced. Offsets -1 and 60 fall outside that minute, so the new
        // list goes to the _2 name.
        SetMtime(designed, MinuteStart(when) + c.offset);
        const std::string path = vx::SaveResultsFile(dir.path(), when, Lines({"new"}));
        if (c.replaced) {
            EXPECT_EQ(path, designed);
            EXPECT_EQ(Listing(dir.path()).size(), 1u);
        } else {
            // The number goes before .txt, after an underscore.
            EXPECT_EQ(path, dir.path() + "2010_111_115_2.txt");
            EXPECT_EQ(ReadFile(designed), "old\r\n");
        }
        EXPECT_EQ(ReadFile(path), "new\r\n");
    }
}

TEST(SaveResultsFile, NumberedNamesFollowTheSameRule)
{
    TempDir dir;
    const LocalDateTime now = NowWithinAMinute();
    const std::string designed = vx::ResultsFileName(now);
    // Drops the four-character .txt so the numbered names can be built from the stem.
    const std::string stem = designed.substr(0, designed.size() - 4);
    // Two minutes before this one, outside the current minute, so neither planted file may be
    // replaced.
    const std::time_t earlier = MinuteStart(now) - 120;
    for (const std::string& name : {designed, stem + "_2.txt"}) {
        dir.File(name, "kept " + name);
        SetMtime(dir.path() + name, earlier);
    }
    // A folder under the next name is never touched either.
    dir.Dir(stem + "_3.txt");

    const std::string first = vx::SaveResultsFile(dir.path(), now, Lines({"one"}));
    // The designed name and _2 hold older files and _3 is a folder, so the first free name is _4.
    EXPECT_EQ(first, dir.path() + stem + "_4.txt");
    // The second save of this minute replaces the first one's file.
    const std::string second = vx::SaveResultsFile(dir.path(), now, Lines({"two"}));
    EXPECT_EQ(second, first);
    EXPECT_EQ(ReadFile(second), "two\r\n");
    EXPECT_EQ(ReadFile(dir.path() + designed), "kept " + designed);
    EXPECT_EQ(ReadFile(dir.path() + stem + "_2.txt"), "kept " + stem + "_2.txt");
    // Four entries: the two kept files, the folder and the one _4 file.
    EXPECT_EQ(Listing(dir.path()).size(), 4u);
}

TEST(SaveResultsFile, ALinkUnderTheNameIsNeitherFollowedNorReplaced)
{
    TempDir dir;
    const std::string target = dir.File("elsewhere.txt", "untouched");
    const LocalDateTime when{2004, 7, 5, 9, 3, 0};
    // The designed name is a symbolic link to another file, and a save must not write through it.
    ASSERT_EQ(symlink(target.c_str(), (dir.path() + "2004_75_93.txt").c_str()), 0);
    const std::string path = vx::SaveResultsFile(dir.path(), when, Lines({"list"}));
    // The link counts as an occupied name, so the save takes _2 and the link's target keeps its
    // content.
    EXPECT_EQ(path, dir.path() + "2004_75_93_2.txt");
    EXPECT_EQ(ReadFile(target), "untouched");
}

// Runs one save into `folder` and returns the runtime_error text. It returns "no error" when the
// save succeeds, so the find checks fail rather than pass.
std::string ErrorOf(const std::string& folder)
{
    try {
        vx::SaveResultsFile(folder, {2004, 7, 5, 9, 3, 0}, Lines({"line"}));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(SaveResultsFile, FailsWithTheFolderAndReason)
{
    TempDir dir;

    // "Data" is a file: it is left as it was.
    const std::string file = dir.File("Data", "not a folder");
    // The trailing slash asks for the file's path to be used as a folder. The message must name
    // that path and give the reason that a file stands in the folder's place.
    std::string error = ErrorOf(file + "/");
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_NE(error.find("フォルダの場所に同じ名前のファイルがあります。"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(file), "not a folder");

    // Only one level is created.
    const std::string deep = dir.path() + "missing/Data/";
    error = ErrorOf(deep);
    EXPECT_NE(error.find(deep), std::string::npos) << error;
    EXPECT_NE(error.find("フォルダが見つかりません。"), std::string::npos) << error;
    // The missing parent is not created either, so a failed save leaves no folder behind.
    EXPECT_NE(access((dir.path() + "missing").c_str(), F_OK), 0);
}

TEST(SaveResultsFile, FailsInAFolderWithoutWriteAccess)
{
    TempDir dir;
    const std::string folder = dir.Dir("Data");
    // 0555 removes write permission for every user.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    // A user that can still write, such as root, which is not held by permission bits, cannot
    // exercise this case, so the test is skipped.
    if (access(folder.c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user may write to any folder";
    const std::string error = ErrorOf(folder);
    EXPECT_NE(error.find(folder), std::string::npos) << error;
    EXPECT_NE(error.find("アクセス権限がありません。"), std::string::npos) << error;
    // The failed save leaves nothing in the folder, not even a partial file.
    EXPECT_TRUE(Listing(folder).empty());
}

} // namespace
