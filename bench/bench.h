#pragma once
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

inline void Print(const char* name, double value)
{
    std::printf("%s: %.6g\n", name, value);
    std::fflush(stdout);
}

} // namespace vxbench
