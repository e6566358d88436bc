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
};

// True when this kernel can filter system calls (seccomp in filter mode, with errno returns).
bool KernelFiltersSyscalls();

// Loads the allowlist for every thread of the process (no new privileges is set with it).
// False with why when the kernel or libseccomp cannot, in which case nothing is loaded.
bool LoadSyscallFilter(const SyscallFilterOptions& options, std::string* why);

} // namespace vx
