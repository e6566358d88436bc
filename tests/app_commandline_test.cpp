// The program's command line and its start without a desktop session: the real program,
// run with a chosen environment.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct RunResult {
    int status = -1;
    std::string out, err;
};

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
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv{const_cast<char*>(VX_PROGRAM)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        alarm(60);
        execve(VX_PROGRAM, argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    RunResult r;
    // Small outputs: reading one pipe to its end before the other cannot block the child.
    r.out = Drain(out[0]);
    r.err = Drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CommandLine, HelpAndVersionWithoutADisplayAndNoDesktopRefused)
{
    const std::string program = VX_PROGRAM;
    const std::string besideData = program.substr(0, program.rfind('/') + 1) + "Data/";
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
        const bool named = vx::DesktopSessionNamed([&](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(named, c.named) << c.env.size();
    }
}

} // namespace
