#include "review/ListLines.h"

namespace vx::review {

namespace {

// The bytes a finding's line of the list begins with.
std::string LineStart(const Finding& f)
{
    return (f.kind == FindingKind::Host ? f.storePath : f.folder + f.name) + "   ";
}

} // namespace

std::optional<std::size_t> FindingOfListLine(const FindingList& findings,
                                             const std::function<std::string(std::size_t)>& line,
                                             std::size_t lineCount, std::size_t clicked)
{
    if (clicked >= lineCount)
        return std::nullopt;
    std::optional<std::size_t> current;
    std::size_t next = 0;
    std::size_t statusLine = lineCount;   // the line after a finding's own: its status
    for (std::size_t j = 0; j <= clicked; ++j) {
        if (next < findings.size() && line(j).starts_with(LineStart(findings[next]))) {
            current = next++;
            statusLine = j + 1;
            continue;
        }
        if (j != statusLine)
            current.reset();   // a note or a closing line
    }
    return current;
}

} // namespace vx::review
