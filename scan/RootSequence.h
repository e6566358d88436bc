#pragma once
#include "platform/NoFollow.h"
#include <string>

namespace vx {

// Puts the walk at the start of another walk root once the last one has ended: the walk's
// position starts afresh while the scan's counters (entries, detections, ticks, deepest
// folder) go on. With `expected`, the walk opens `root` only when it is still that folder.
void BeginNextWalkRoot(const std::string& root, const FileIdentity* expected = nullptr);

} // namespace vx
