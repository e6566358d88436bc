#pragma once
// What the judging tests share: waiting for an answer, and the processes a test has left.
#include "look/LookJudgeClient.h"
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vxtest {

// Processes whose parent is this one, zombies included.
inline std::vector<pid_t> ChildProcesses()
{
    std::vector<pid_t> children;
    DIR* d = ::opendir("/proc");
    if (!d)
        return children;
    const pid_t self = ::getpid();
    while (dirent* e = ::readdir(d)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        const int fd = ::open(("/proc/" + std::string(e->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n <= 0)
            continue;
        const std::string stat(buf, std::size_t(n));
        const std::size_t paren = stat.rfind(')');
        // ") S PPID ..."
        if (paren != std::string::npos && std::atoi(stat.c_str() + paren + 4) == self)
            children.push_back(pid);
    }
    ::closedir(d);
    return children;
}

// Polls until an answer comes or `limit` passes; `waited` receives the time it took.
inline std::optional<vx::LookVerdict> WaitForAnswer(vx::LookJudge& judge,
                                                   std::chrono::milliseconds limit,
                                                   std::chrono::milliseconds* waited = nullptr)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (auto v = judge.Poll()) {
            if (waited)
                *waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
            return v;
        }
        if (std::chrono::steady_clock::now() - start > limit)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

inline int OpenForJudging(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

} // namespace vxtest
