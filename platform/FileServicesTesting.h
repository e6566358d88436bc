#pragma once
#include <cstdint>

// Fault injection for the copy that backs CopyFileNoReplace and a move across volumes.
// Only tests include this header.
namespace vx::testing {

enum class CopyFault {
    None,
    Write,          // a write fails once `afterBytes` bytes have been written
    Sync,           // fsync of the copied data fails
    Publish,        // giving the copy its final name fails
    RemoveSource,   // a move cannot remove its source after publishing the copy
};

// Arms one fault for the next copy (it disarms itself once it has fired).
void InjectCopyFault(CopyFault fault, std::uint64_t afterBytes = 0);
void ClearCopyFault();

// Makes every no-link descent below a held folder go one folder at a time, as it does
// where the kernel has no openat2.
void ForceComponentWalk(bool on);

} // namespace vx::testing
