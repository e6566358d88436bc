#pragma once
#include <string>

namespace vx {

// Why a file-system call failed, as a Japanese sentence for the common causes; for the
// others the system's own text, in parentheses. `folder` tells whether the path in
// question should have been a folder (EEXIST then means a file stands where it should be).
std::string JapaneseReason(int error, bool folder = false);

} // namespace vx
