#pragma once
#include "tests/support/TempDir.h"
#include <string>

namespace vxtest {

// A small tmpfs of its own, mounted over a fresh temp folder for the life of the object,
// so tests can meet a second volume, a full disk or a volume's trash. Mounting needs
// privileges: check mounted() and skip when it is false.
class ScratchVolume {
public:
    explicit ScratchVolume(const std::string& options = "size=1m");
    ~ScratchVolume();
    ScratchVolume(const ScratchVolume&) = delete;
    ScratchVolume& operator=(const ScratchVolume&) = delete;

    bool mounted() const { return mounted_; }
    // The mount point, ending in '/'.
    const std::string& path() const { return dir_.path(); }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    bool mounted_ = false;
};

} // namespace vxtest
