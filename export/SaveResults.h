#pragma once
#include "platform/Clock.h"
#include <cstddef>
#include <functional>
#include <string>

namespace vx {

// "2004_1223_1430.txt": year, month and day, hour and minute, no leading zeros.
std::string ResultsFileName(const LocalDateTime& now);
// Line i of the detection list, UTF-8; an empty text past the end.
using LineReader = std::function<std::string(std::size_t)>;
// The lines up to the first empty one, each in Shift-JIS followed by CR LF. Names in them
// keep their own bytes when they are not UTF-8; control characters are written as '?'.
std::string ResultsFileContent(const LineReader& lineAt);
// Writes the results file into `resultsFolder` (ending in '/', created one level deep when
// missing) and returns the path written. A file of the same name written in the same
// minute is replaced; one from an earlier minute is kept and the list goes to "_2", "_3"...
// Throws std::runtime_error with a readable message when the file cannot be written.
std::string SaveResultsFile(const std::string& resultsFolder, const LocalDateTime& now,
                            const LineReader& lineAt);

} // namespace vx
