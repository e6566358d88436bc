#pragma once
#include <string>
#include <sys/types.h>

// The system calls vexilo-judge may still make once its model and decoders are in memory:
// what judging a file through its descriptor needs, and nothing that reaches another file,
// process, socket or privilege. Everything else fails with EPERM.
namespace vx {

struct SyscallFilterOptions {
    // The socket to the window: the only descriptor messages are sent or received on.
    int socket = 3;
    // Descriptors below this one (standard streams, the socket) are never closed, so that no
    // job's file can take one's number and be written through it.
    int firstJobFd = 4;
    // The process signals may go to (its own threads); 0: the calling process.
    pid_t self = 0;
    // The forking helper's filter (it never reads a file): also what making a worker takes,
    // up to the worker's own filter, which then holds on top of this one: a new process
    // (no namespace), its socket moved onto `socket`, its parent-death signal, its limits
    // and filter set, signals to any process (each worker's filter then allows its own pid
    // alone), and the workers that ended reaped.
    bool forker = false;
};

// True when this kernel can filter system calls (seccomp in filter mode, with errno returns).
bool KernelFiltersSyscalls();

// Loads the allowlist for every thread of the process (no new privileges is set with it).
// False with why when the kernel or libseccomp cannot, in which case nothing is loaded.
bool LoadSyscallFilter(const SyscallFilterOptions& options, std::string* why);

} // namespace vx
