#pragma once
#include "scan/Findings.h"
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace vx::review {

// The finding a line of the designed results list belongs to: its own line or the status
// line after it. The list is read alongside the records from the top (the records say in
// order which lines are findings; notes and closing lines are none). Nothing for a line
// before the first finding or a note that belongs to none.
std::optional<std::size_t> FindingOfListLine(const FindingList& findings,
                                             const std::function<std::string(std::size_t)>& line,
                                             std::size_t lineCount, std::size_t clicked);

} // namespace vx::review
