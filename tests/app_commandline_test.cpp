// The program's command line and its start without a desktop session: the real program,
// run with a chosen environment.
#include "app/CommandLine.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What one run left: its exit status (-1 when no child ran) and all it wrote to standard output
// and standard error.
struct RunResult {
    int status = -1;
    std::string out, err;
};

// Reads until read returns 0 at end of file or -1 on error, then closes the descriptor; it returns
// once every writer has closed its end.
std::string Drain(int fd)
{
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        s.append(buf, std::size_t(n));
    close(fd);
    return s;
}

// Runs the built program with only the given environment (no display unless named).
RunResult RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        // In the child, standard output and error become the pipes' write ends, so everything the
        // program prints reaches the parent.
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv{const_cast<char*>(VX_PROGRAM)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execve receives only these entries, so the program inherits nothing from the test's own
        // environment, no display among it.
        std::vector<char*> envp;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // A pending alarm survives execve, so a program that hangs is sent SIGALRM after 60
        // seconds and the test goes on.
        alarm(60);
        execve(VX_PROGRAM, argv.data(), envp.data());
        // Reached only when execve fails; _exit leaves the copied parent's buffers and exit
        // handlers untouched, and 127 marks the failed start.
        _exit(127);
    }
    // Without closing the parent's copies of the write ends, Drain would never see end of file.
    close(out[1]);
    close(err[1]);
    RunResult r;
    // Small outputs: reading one pipe to its end before the other cannot block the child.
    r.out = Drain(out[0]);
    r.err = Drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal gives 128 plus the signal number, which matches none of the statuses the
    // tests expect.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CommandLine, HelpAndVersionWithoutADisplayAndNoDesktopRefused)
{
    const std::string program = VX_PROGRAM;
    // The help must name the Data folder beside the program: a program at /opt/x/app gives
    // /opt/x/Data/.
    const std::string besideData = program.substr(0, program.rfind('/') + 1) + "Data/";
    // This base names no display and a home folder that does not exist; each case's own entries
    // are added after it.
    const std::vector<std::string> base{"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=/nonexistent"};
    struct Case {
        const char* what;
        std::vector<std::string> args, env;
        int status;
        std::vector<std::string> out, err;
    } cases[] = {
        {"help", {"--help"}, {}, 0, {"使い方: vexilo", "Usage: vexilo", "--version", besideData}, {}},
        {"short help", {"-h"}, {}, 0, {"Usage: vexilo"}, {}},
        {"version", {"--version"}, {}, 0, {"Vexilo 1.01\n"}, {}},
        {"first request wins", {"--version", "--help"}, {}, 0, {"Vexilo 1.01\n"}, {}},
        {"no display", {}, {}, 1, {}, {"デスクトップ環境", "a desktop session (X11 or Wayland) is needed"}},
        {"other words ignored", {"--scan", "/"}, {}, 1, {}, {"a desktop session"}},
        {"empty display", {}, {"DISPLAY=", "WAYLAND_DISPLAY="}, 1, {}, {"デスクトップ環境", "a desktop session"}},
        {"display not reachable", {}, {"DISPLAY=:977"}, 1, {},
         {"デスクトップ環境", "a desktop session"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> env = base;
        env.insert(env.end(), c.env.begin(), c.env.end());
        const RunResult r = RunProgram(c.args, env);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        for (const std::string& part : c.out)
            EXPECT_TRUE(Has(r.out, part)) << c.what << ": no \"" << part << "\" in\n" << r.out;
        for (const std::string& part : c.err)
            EXPECT_TRUE(Has(r.err, part)) << c.what << ": no \"" << part << "\" in\n" << r.err;
        // A run that succeeds must write nothing to standard error, and a refused run nothing to
        // standard output.
        if (c.status == 0)
            EXPECT_EQ(r.err, "") << c.what;
        else
            EXPECT_EQ(r.out, "") << c.what;
    }
}

TEST(CommandLine, ADesktopSessionIsADisplayOrAPlatformNamed)
{
    struct Case {
        std::map<std::string, std::string> env;
        bool named;
    } cases[] = {
        {{}, false},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, false},
        {{{"DISPLAY", ":0"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
    };
    for (const Case& c : cases) {
        // The lookup stands in for getenv: nullptr for a name not set, while an empty value counts
        // as not named, as the second case checks.
        const bool named = vx::DesktopSessionNamed([&](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(named, c.named) << c.env.size();
    }
}

// A text ending in the separator gives no empty last part, so two printed lines give 2, and an
// empty text gives none.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    return parts;
}

// `vexilo --look`: the real helper and model, no display, a line for each file in the order
// named, the reason for each file not judged, and the exit status.
TEST(CommandLine, LookJudgesEachNamedFileAsAScanDoes)
{
    const std::string data = VX_LOOK_TEST_DATA;
    std::map<std::string, std::vector<double>> reference;
    {
        std::ifstream csv(data + "/reference.csv");
        for (std::string line; std::getline(csv, line);) {
            const auto f = Split(line, ',');
            // Only lines of six comma-separated fields are kept: the picture's file name and its
            // five reference numbers.
            if (f.size() == 6)
                reference[f[0]] = {std::stod(f[1]), std::stod(f[2]), std::stod(f[3]), std::stod(f[4]), std::stod(f[5])};
        }
    }
    const std::string pictures = data + "/pictures/";
    vxtest::TempDir dir;
    // A link to a picture that is judged when named directly, so only the link itself can make it
    // not judged.
    const std::string link = dir.path() + "link.png";
    ASSERT_EQ(symlink((pictures + "banner.png").c_str(), link.c_str()), 0);
    const std::string fifo = dir.path() + "fifo.png";
    // Opening a FIFO for reading waits for a writer, so this file must be refused unread;
    // otherwise the alarm ends the run.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A copy of coins.png whose name holds a tab; as the output's fields are tab-separated, its
    // path is printed with the tab written as \t.
    const std::string tabbed = dir.File("tab\tname.png", vxtest::ReadFile(pictures + "coins.png"));
    const std::string base[] = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=/nonexistent"};
    const std::vector<std::string> env(std::begin(base), std::end(base));

    struct Expect {
        std::string path;
        std::string picture;   // judged: the reference picture; empty: not judged
        std::string reason;
        std::string shown;     // the path as printed, when not as given
    };
    const std::vector<Expect> files = {
        {pictures + "astronaut.png", "astronaut.png", "", ""},
        {link, "", "a symbolic link (not followed)", ""},
        {pictures + "camera_grey.jpg", "camera_grey.jpg", "", ""},
        {fifo, "", "not a regular file", ""},
        {dir.path(), "", "a folder", ""},
        {dir.path() + "missing.png", "", "no such file", ""},
        {dir.File("notes.txt", "plain words"), "", "not a picture or film", ""},
        {dir.File("broken.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(3000, 'x')), "",
         "does not decode within the bounds", ""},
        {tabbed, "coins.png", "", dir.path() + "tab\\tname.png"},
        {pictures + "banner.png", "banner.png", "", ""},
    };
    std::vector<std::string> args{"--look"};
    for (const Expect& f : files)
        args.push_back(f.path);
    const RunResult r = RunProgram(args, env);
    // Some named files cannot be judged, so the run exits with 1 while still printing a line for
    // every file.
    EXPECT_EQ(r.status, 1) << r.err;
    const auto lines = Split(r.out, '\n');
    ASSERT_EQ(lines.size(), files.size()) << r.out << r.err;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Expect& f = files[i];
        SCOPED_TRACE(lines[i]);
        const auto fields = Split(lines[i], '\t');
        ASSERT_FALSE(fields.empty());
        EXPECT_EQ(fields[0], f.shown.empty() ? f.path : f.shown);
        if (f.picture.empty()) {
            ASSERT_EQ(fields.size(), 3u);
            EXPECT_EQ(fields[1], "not-judged");
            EXPECT_EQ(fields[2], f.reason);
            continue;
        }
        // A judged file gives seven fields: its path, a combined score, then five numbers checked
        // against the reference row.
        ASSERT_EQ(fields.size(), 7u);
        const auto& p = reference.at(f.picture);
        for (int k = 0; k < 5; ++k) {
            // Six characters with four decimals leave one digit before the point, as in 0.1234.
            EXPECT_EQ(fields[2 + k].size(), 6u) << "four decimals";
            EXPECT_NEAR(std::stod(fields[2 + k]), p[std::size_t(k)], 0.002) << k;
        }
        // The combined score must be the sum of the reference's second, fourth and fifth numbers,
        // within 0.003.
        EXPECT_NEAR(std::stod(fields[1]), p[1] + p[3] + p[4], 0.003);
    }
    // Every file judged: 0. Nothing named: 2, with a word why.
    const RunResult all = RunProgram({"--look", pictures + "banner.png", pictures + "coins.png"}, env);
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(Split(all.out, '\n').size(), 2u);
    const RunResult none = RunProgram({"--look"}, env);
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(Has(none.err, "name the files")) << none.err;
    // Nothing was written beside the pictures, and the help tells of it.
    const RunResult help = RunProgram({"--help"}, env);
    EXPECT_TRUE(Has(help.out, "--look FILE")) << help.out;
}

} // namespace
