#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The fences vexilo-judge puts up around itself before it touches a file: decoders of
// untrusted media run in here, so a decoder that is made to misbehave finds no network, no
// other descriptor, no file of the user's it can open, no process it can reach, no
// privilege, and limits on memory and processor time.
namespace vx {

struct SandboxLimits {
    std::uint64_t addressSpace = std::uint64_t(1) << 30;   // RLIMIT_AS (not under a sanitizer)
    std::uint64_t cpuSecondsTotal = 24 * 3600;             // hard RLIMIT_CPU over the process's life
    std::uint64_t openFiles = 16;                          // RLIMIT_NOFILE, once the model is in
};

// What each fence came to, for the record and for the ready message.
struct SandboxReport {
    bool network = false;      // in a network namespace of its own (no interface but a down lo)
    bool identity = false;     // not root: started by root, it is now `nobody`, with no groups
    bool capabilities = false; // no capability in any set (bounding set as far as allowed)
    bool paths = false;        // no path can be opened any more but below /usr (Landlock)
    bool scopes = false;       // no signal out, no abstract socket outside (Landlock 6)
    bool limits = false;       // memory, core, processor and descriptor limits set
    bool filter = false;       // the system-call allowlist is loaded
    std::string failure;       // why a fence that judging needs is missing
};

// True when the fences judging cannot go without stand: the system-call filter, no
// capabilities, and no root identity. Without them the helper refuses to judge.
bool Confined(const SandboxReport& report);

// Closes every descriptor but 0, 1, 2 and `keep`.
void CloseInheritedDescriptors(int keep);

// Before any thread exists: a network namespace of its own (directly when privileged, else
// inside a user namespace of its own); started by root, the identity of `nobody`; every
// capability dropped; no new privileges, no core dumps, the memory and total processor
// limits, and death with the parent.
void EnterSandbox(const SandboxLimits& limits, SandboxReport* report);

// Still before any thread exists (Landlock binds the calling thread and those it makes):
// from here on no path opened but the system's own below /usr and the files `readable`
// (open descriptors of them), no signal sent and no abstract socket reached outside the
// helper. Descriptors already open stay usable.
void ForbidPaths(const std::vector<int>& readable, SandboxReport* report);

// Once the model and the decoders are in memory, before the first job: no more descriptors
// than a job needs, and the system-call filter on every thread (see SyscallFilter.h).
// `socket` is the window's socket. A forking helper (`forker`) gets the filter that still
// lets it make workers, and no job timer: a process's timers are not inherited, so each
// worker closes its own sandbox once made.
void CloseSandbox(const SandboxLimits& limits, int socket, SandboxReport* report, bool forker = false);

// The processor time one job may still use, on the process's own processor clock (the
// clock the kernel measures it on): past it SIGXCPU ends the process. 0 or less: none.
void SetJobProcessorBudget(double seconds);

// True when this process's job timer exists and can be read (a worker made by a forking
// helper makes its own: a process's timers are not inherited).
bool JobTimerRuns();

// True in a build with the address sanitizer, whose shadow memory no address-space limit
// leaves room for.
bool SanitizerBuild();

} // namespace vx
