// Where saving writes, and what a failed save tells the user.
#include "export/ResultsFolder.h"
#include "export/SaveFailure.h"
#include "export/SaveResults.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <grp.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vxtest::ReadFile;
using vxtest::ScopedEnv;
using vxtest::TempDir;

vx::LineReader OneLine(std::string line)
{
    return [line](std::size_t i) { return i == 0 ? line : std::string(); };
}

// Runs `body` in a child process as a user without any special rights (the nobody user
// when the tests run as root, who may write anywhere); returns what the child returned.
std::string AsOrdinaryUser(const std::function<std::string()>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            out = "cannot drop root";
        else
            out = body();
        if (write(fds[1], out.data(), out.size()) < 0)
            _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string result;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        result.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return result;
}

std::string SaveError(const std::function<void()>& save)
{
    try {
        save();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "saved";
}

TEST(SaveFailureText, NamesTheFolderOrFileAndTheReasonInJapanese)
{
    struct Case {
        int error;
        const char* path;
        const char* text;
    } cases[] = {
        {EACCES, "/usr/bin/Data/", "フォルダ：/usr/bin/Data/\nアクセス権限がありません。"},
        {EPERM, "/usr/bin/Data/", "フォルダ：/usr/bin/Data/\nアクセス権限がありません。"},
        {EROFS, "/media/cd/Data/", "フォルダ：/media/cd/Data/\n読み取り専用のドライブのため書き込めません。"},
        {ENOSPC, "/d/Data/2004_75_93.txt", "ファイル：/d/Data/2004_75_93.txt\nディスクの空き容量が足りません。"},
        {EDQUOT, "/d/Data/2004_75_93.txt", "ファイル：/d/Data/2004_75_93.txt\nディスクの使用量が上限（クォータ）に達しています。"},
        {ENOTDIR, "/d/Data/", "フォルダ：/d/Data/\nフォルダの場所に同じ名前のファイルがあります。"},
        {EEXIST, "/d/Data/", "フォルダ：/d/Data/\nフォルダの場所に同じ名前のファイルがあります。"},
        {EEXIST, "/d/Data/a.txt", "ファイル：/d/Data/a.txt\n同じ名前のファイルがすでにあります。"},
        {ENOENT, "/gone/Data/", "フォルダ：/gone/Data/\nフォルダが見つかりません。"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vx::SaveFailureText(c.path, c.error),
                  std::string("検出結果を保存できませんでした。\n") + c.text)
            << std::strerror(c.error);
    }
    // Anything else: the system's own words, as a last resort.
    const std::string other = vx::SaveFailureText("/d/Data/", EXDEV);
    EXPECT_EQ(other.rfind("検出結果を保存できませんでした。\nフォルダ：/d/Data/\nエラーが発生しました（", 0), 0u)
        << other;
    EXPECT_NE(other.find(std::strerror(EXDEV)), std::string::npos) << other;
}

TEST(UserResultsFolder, FollowsXdgDataHomeOnlyWhenItIsAbsolute)
{
    ScopedEnv home("HOME", "/home/user");
    struct Case {
        std::optional<std::string> xdg;
        const char* folder;
    } cases[] = {
        {std::nullopt, "/home/user/.local/share/vexilo/Data/"},
        {"", "/home/user/.local/share/vexilo/Data/"},
        {"relative/share", "/home/user/.local/share/vexilo/Data/"},
        {"/srv/data", "/srv/data/vexilo/Data/"},
        {"/srv/data/", "/srv/data/vexilo/Data/"},
    };
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg.value_or(""));
        if (!c.xdg)
            unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(vx::UserResultsFolder(), c.folder) << c.xdg.value_or("(unset)");
    }
}

TEST(ChooseResultsFolder, KeepsDataBesideAProgramInAWritableFolder)
{
    TempDir dir;
    const std::string program = dir.Dir("bin");
    ScopedEnv xdg("XDG_DATA_HOME", dir.path() + "xdg");
    EXPECT_EQ(vx::ChooseResultsFolder(program), program + "Data/");
    // Without the final slash too.
    EXPECT_EQ(vx::ChooseResultsFolder(program.substr(0, program.size() - 1)), program + "Data/");
    // Nothing is created before a save.
    vx::PrepareResultsFolder(program + "Data/");
    struct stat st{};
    EXPECT_NE(stat((program + "Data").c_str(), &st), 0);
}

// An installed program: its folder belongs to root and cannot be written by the user.
TEST(ChooseResultsFolder, InstalledProgramSavesToTheUsersDataFolder)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string program = dir.Dir("usr/bin");
    const std::string readOnlyWithData = dir.Dir("opt/vexilo");
    const std::string sharedData = dir.Dir("opt/vexilo/Data");
    const std::string xdgRoot = dir.Dir("xdg");
    const std::string aFile = dir.File("xdg/file", "x");
    for (const std::string& d : {dir.path() + "usr", program, dir.path() + "opt", readOnlyWithData})
        ASSERT_EQ(chmod(d.c_str(), 0755), 0) << d;
    ASSERT_EQ(chmod(sharedData.c_str(), 0777), 0);
    ASSERT_EQ(chmod(xdgRoot.c_str(), 0777), 0);
    if (geteuid() != 0 && chmod(program.c_str(), 0555) != 0)
        FAIL() << "cannot make the program folder read-only";

    const std::string result = AsOrdinaryUser([&] {
        std::string out;
        auto check = [&out](bool ok, const std::string& what) {
            if (!ok)
                out += what + "\n";
        };
        // The folder is chosen, made with its parents and written on the first save.
        setenv("XDG_DATA_HOME", (xdgRoot + "share").c_str(), 1);
        const std::string folder = vx::ChooseResultsFolder(program);
        check(folder == xdgRoot + "share/vexilo/Data/", "chosen: " + folder);
        const std::string saved = SaveError([&] {
            vx::PrepareResultsFolder(folder);
            vx::SaveResultsFile(folder, {2004, 7, 5, 9, 3, 0}, OneLine("a.jpg   1KB"));
        });
        check(saved == "saved", "first save: " + saved);
        check(ReadFile(folder + "2004_75_93.txt") == "a.jpg   1KB\r\n", "file content");
        struct stat st{};
        check(stat((xdgRoot + "share").c_str(), &st) == 0 && (st.st_mode & 0777) == 0700,
              "parents are private");

        // Data/ that already stands beside the program and can be written is kept.
        check(vx::ChooseResultsFolder(readOnlyWithData) == sharedData, "shared Data/ kept");

        // XDG_DATA_HOME names a file: a clear error naming the folder that cannot be made.
        setenv("XDG_DATA_HOME", aFile.c_str(), 1);
        const std::string onFile = vx::ChooseResultsFolder(program);
        check(onFile == aFile + "/vexilo/Data/", "chosen under a file: " + onFile);
        const std::string error = SaveError([&] { vx::PrepareResultsFolder(onFile); });
        check(error == "検出結果を保存できませんでした。\nフォルダ：" + aFile +
                           "/\nフォルダの場所に同じ名前のファイルがあります。",
              "error under a file: " + error);

        // A fallback that cannot be made at all: the user may not write in it.
        setenv("XDG_DATA_HOME", program.c_str(), 1);
        const std::string denied = SaveError([&] { vx::PrepareResultsFolder(vx::ChooseResultsFolder(program)); });
        check(denied == "検出結果を保存できませんでした。\nフォルダ：" + program +
                            "vexilo/\nアクセス権限がありません。",
              "error in a read-only folder: " + denied);

        // A relative XDG_DATA_HOME is ignored: the home folder's ~/.local/share is used.
        setenv("XDG_DATA_HOME", "share", 1);
        setenv("HOME", (xdgRoot + "home").c_str(), 1);
        check(vx::ChooseResultsFolder(program) == xdgRoot + "home/.local/share/vexilo/Data/",
              "relative XDG_DATA_HOME");
        return out;
    });
    EXPECT_EQ(result, "");
}

TEST(SaveResultsFile, FailuresReadInJapanese)
{
    TempDir dir;
    const std::string file = dir.File("Data", "not a folder");
    const std::string error = SaveError(
        [&] { vx::SaveResultsFile(file + "/", {2004, 7, 5, 9, 3, 0}, OneLine("x")); });
    EXPECT_EQ(error, "検出結果を保存できませんでした。\nフォルダ：" + file +
                         "/\nフォルダの場所に同じ名前のファイルがあります。");
    EXPECT_EQ(ReadFile(file), "not a folder");

    const std::string missing = dir.path() + "missing/Data/";
    EXPECT_EQ(SaveError([&] { vx::SaveResultsFile(missing, {2004, 7, 5, 9, 3, 0}, OneLine("x")); }),
              "検出結果を保存できませんでした。\nフォルダ：" + missing + "\nフォルダが見つかりません。");
}

} // namespace
