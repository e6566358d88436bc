#pragma once
#include <cstdint>
#include <string>

// The fences vexilo-judge puts up around itself before it touches a file: decoders of
// untrusted media run in here, so a decoder that is made to misbehave finds no network, no
// other descriptor, no path it can open, and limits on memory and processor time.
namespace vx {

struct SandboxLimits {
    std::uint64_t addressSpace = std::uint64_t(1) << 30;   // RLIMIT_AS
    std::uint64_t cpuSecondsTotal = 24 * 3600;             // hard RLIMIT_CPU over the process's life
    std::uint64_t openFiles = 16;                          // RLIMIT_NOFILE, once the model is in
};

// What each fence came to, for the record (the helper works on with what it got).
struct SandboxReport {
    bool network = false;      // in a network namespace of its own (no interface but a down lo)
    bool paths = false;        // no path can be opened any more (Landlock)
    bool limits = false;       // memory, core, processor and descriptor limits set
};

// Closes every descriptor but 0, 1, 2 and `keep`.
void CloseInheritedDescriptors(int keep);

// Before any thread exists: a network namespace of its own (directly when privileged, else
// inside a user namespace of its own), no new privileges, no core dumps, the memory and
// total processor limits, and death with the parent.
void EnterSandbox(const SandboxLimits& limits, SandboxReport* report);

// Once the model is loaded: no more descriptors than a job needs, and no path opened from
// here on (Landlock, where the kernel has it; already-open descriptors stay usable).
void CloseSandbox(const SandboxLimits& limits, SandboxReport* report);

// The processor time one job may still use: SIGXCPU ends the process past it.
void SetJobProcessorBudget(double seconds);

} // namespace vx
