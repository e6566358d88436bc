/*
 * Mounts a tmpfs with the given options over the fresh temp folder and, only if that mount
 * succeeded, detaches it on destruction.
 */
#include "tests/support/ScratchVolume.h"
#include <sys/mount.h>

namespace vxtest {

ScratchVolume::ScratchVolume(const std::string& options)
{
    mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                     options.c_str()) == 0;
}

ScratchVolume::~ScratchVolume()
{
    if (mounted_)
        umount2(dir_.path().c_str(), MNT_DETACH);
}

} // namespace vxtest
