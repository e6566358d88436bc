#pragma once
#include <string>

namespace vx {

// Puts the walk at the start of another walk root once the last one has ended: the walk's
// position starts afresh while the scan's counters (entries, detections, ticks, deepest
// folder) go on.
void BeginNextWalkRoot(const std::string& root);

} // namespace vx
