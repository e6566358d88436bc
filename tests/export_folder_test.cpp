// Where saving writes, and what a failed save tells the user.
#include "export/ResultsFolder.h"
#include "export/SaveFailure.h"
#include "export/SaveResults.h"
#include "platform/InstallLayout.h"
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

// The rule for every kind of run: a build folder keeps Data/ beside the program; an
// installed program saves into the user's own data folder, whoever runs it.
TEST(ChooseResultsFolder, BuildFolderBesideInstalledInTheUsersDataFolder)
{
    TempDir dir;
    // A home of another user, as sudo may leave HOME and XDG_DATA_HOME for root.
    const std::string foreign = dir.Dir("home/taro");
    if (geteuid() == 0) {
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    }
    const std::string foreignShare = foreign + ".local/share";
    const uid_t root = 0, taro = 1000;
    using Opt = std::optional<std::string>;
    const Opt unset;
    struct Case {
        const char* what;
        bool installed;
        uid_t user;
        Opt xdg, home;
        std::string account, folder;
    } cases[] = {
        {"build folder", false, taro, Opt("/x"), Opt("/home/taro"), "/home/taro", "/work/build/Data/"},
        {"build folder, root", false, root, unset, Opt("/root"), "/root", "/work/build/Data/"},
        {"build folder, no home", false, taro, unset, unset, "", "/work/build/Data/"},
        {"user, XDG set", true, taro, Opt("/srv/x"), Opt("/home/taro"), "/a", "/srv/x/vexilo/Data/"},
        {"user, XDG unset", true, taro, unset, Opt("/home/taro"), "/a", "/home/taro/.local/share/vexilo/Data/"},
        {"user, XDG empty", true, taro, Opt(""), Opt("/home/taro/"), "/a", "/home/taro/.local/share/vexilo/Data/"},
        {"user, XDG relative", true, taro, Opt("share"), Opt("/home/taro"), "/a", "/home/taro/.local/share/vexilo/Data/"},
        {"user, HOME relative", true, taro, unset, Opt("taro"), "/home/t", "/home/t/.local/share/vexilo/Data/"},
        {"user, HOME unset", true, taro, unset, unset, "/home/t", "/home/t/.local/share/vexilo/Data/"},
        {"user, no home", true, taro, unset, unset, "", ""},
        {"root, XDG unset", true, root, unset, Opt("/root"), "/root", "/root/.local/share/vexilo/Data/"},
        {"root, XDG set", true, root, Opt("/no-such-dir/share"), Opt("/root"), "/root", "/no-such-dir/share/vexilo/Data/"},
        {"root, HOME of another user", true, root, unset, Opt(foreign), "/root", "/root/.local/share/vexilo/Data/"},
        {"root, XDG of another user", true, root, Opt(foreignShare), Opt("/"), "/root", "/.local/share/vexilo/Data/"},
        {"root, both of another user", true, root, Opt(foreignShare), Opt(foreign), "/root", "/root/.local/share/vexilo/Data/"},
    };
    for (const Case& c : cases) {
        const vx::DataHome where{c.xdg, c.home, c.account, c.user};
        EXPECT_EQ(vx::ChooseResultsFolder("/work/build/", c.installed, where), c.folder) << c.what;
        EXPECT_EQ(vx::ChooseResultsFolder("/work/build", c.installed, where), c.folder) << c.what;
    }
}

TEST(InstalledDataFolder, FoundByTheMarkerTheInstallPutsThere)
{
    TempDir dir;
    const std::string bin = dir.Dir("usr/bin");
    const std::string libexec = dir.Dir("usr/libexec/vexilo");
    const std::string data = dir.Dir("usr/share/vexilo");
    EXPECT_EQ(vx::InstalledDataFolder(bin, vx::kDataFromBinDir), "") << "no marker yet";

    dir.File(std::string("usr/share/vexilo/") + vx::kInstalledMarker, "x");
    EXPECT_EQ(vx::InstalledDataFolder(bin, vx::kDataFromBinDir), bin + vx::kDataFromBinDir + "/");
    EXPECT_EQ(vx::InstalledDataFolder(libexec, vx::kDataFromLibexecDir),
              libexec + vx::kDataFromLibexecDir + "/");
    // A build folder beside an installed tree is still a build folder.
    EXPECT_EQ(vx::InstalledDataFolder(dir.Dir("usr/src/vexilo/build"), vx::kDataFromBinDir), "");

    // Only a regular file marks it: not a folder, not a link to a file.
    const std::string other = dir.Dir("opt/bin");
    dir.Dir(std::string("opt/share/vexilo/") + vx::kInstalledMarker);
    EXPECT_EQ(vx::InstalledDataFolder(other, vx::kDataFromBinDir), "");
    const std::string linked = dir.Dir("lnk/bin");
    dir.Dir("lnk/share/vexilo");
    ASSERT_EQ(symlink((data + vx::kInstalledMarker).c_str(),
                      (dir.path() + "lnk/share/vexilo/" + vx::kInstalledMarker).c_str()), 0);
    EXPECT_EQ(vx::InstalledDataFolder(linked, vx::kDataFromBinDir), "");
}

// An installed program run by a user who may not write beside it, and by one who may.
TEST(ChooseResultsFolder, InstalledProgramSavesToTheUsersDataFolder)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string program = dir.Dir("usr/bin");
    const std::string writable = dir.Dir("opt/vexilo");
    const std::string besideData = dir.Dir("opt/vexilo/Data");
    const std::string xdgRoot = dir.Dir("xdg");
    const std::string aFile = dir.File("xdg/file", "x");
    for (const std::string& d : {dir.path() + "usr", program, dir.path() + "opt"})
        ASSERT_EQ(chmod(d.c_str(), 0755), 0) << d;
    ASSERT_EQ(chmod(writable.c_str(), 0777), 0);
    ASSERT_EQ(chmod(besideData.c_str(), 0777), 0);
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
        const std::string folder = vx::ChooseResultsFolder(program, true);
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

        // A Data/ beside an installed program is never used, even where it can be written.
        check(vx::ChooseResultsFolder(writable, true) == folder, "writable Data/ beside ignored");

        // XDG_DATA_HOME names a file: a clear error naming the folder that cannot be made.
        setenv("XDG_DATA_HOME", aFile.c_str(), 1);
        const std::string onFile = vx::ChooseResultsFolder(program, true);
        check(onFile == aFile + "/vexilo/Data/", "chosen under a file: " + onFile);
        const std::string error = SaveError([&] { vx::PrepareResultsFolder(onFile); });
        check(error == "検出結果を保存できませんでした。\nフォルダ：" + aFile +
                           "/\nフォルダの場所に同じ名前のファイルがあります。",
              "error under a file: " + error);

        // A data folder that cannot be made at all: the user may not write in it.
        setenv("XDG_DATA_HOME", program.c_str(), 1);
        const std::string denied =
            SaveError([&] { vx::PrepareResultsFolder(vx::ChooseResultsFolder(program, true)); });
        check(denied == "検出結果を保存できませんでした。\nフォルダ：" + program +
                            "vexilo/\nアクセス権限がありません。",
              "error in a read-only folder: " + denied);

        // No home at all: nothing is written anywhere, and the save says so.
        const std::string nowhere = SaveError([&] { vx::PrepareResultsFolder(""); });
        check(nowhere == "検出結果を保存できませんでした。\nフォルダ：~/.local/share/vexilo/Data/"
                         "\nフォルダが見つかりません。",
              "no home: " + nowhere);
        return out;
    });
    EXPECT_EQ(result, "");
}

// A program run from its build folder: the designed Data/ beside it, made by the save.
TEST(ChooseResultsFolder, BuildFolderProgramKeepsDataBesideIt)
{
    TempDir dir;
    const std::string program = dir.Dir("bin");
    ScopedEnv xdg("XDG_DATA_HOME", dir.path() + "xdg");
    const std::string folder = vx::ChooseResultsFolder(program, false);
    EXPECT_EQ(folder, program + "Data/");
    // Nothing is created before a save; the save makes the one level.
    vx::PrepareResultsFolder(folder);
    struct stat st{};
    EXPECT_NE(stat((program + "Data").c_str(), &st), 0);
    vx::SaveResultsFile(folder, {2004, 7, 5, 9, 3, 0}, OneLine("a.jpg   1KB"));
    EXPECT_EQ(ReadFile(folder + "2004_75_93.txt"), "a.jpg   1KB\r\n");
    EXPECT_NE(stat((dir.path() + "xdg").c_str(), &st), 0);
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
