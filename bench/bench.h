#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Each bench file registers one or more named benchmarks; each prints "name: value" lines.
namespace vxbench {

struct Entry {
    std::string name;
    std::function<void()> run;
};

inline std::vector<Entry>& Registry()
{
    static std::vector<Entry> entries;
    return entries;
}

struct Register {
    Register(std::string name, std::function<void()> run)
    {
        Registry().push_back({std::move(name), std::move(run)});
    }
};

using BenchClock = std::chrono::steady_clock;

inline double MsSince(BenchClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

// The middle value (the upper middle of an even count); -1 for none.
inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

inline void Print(const char* name, double value)
{
    std::printf("%s: %.6g\n", name, value);
    std::fflush(stdout);
}

} // namespace vxbench
