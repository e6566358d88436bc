#pragma once
#include <string_view>

namespace vx {

// Each test takes a cookie file's name as Shift-JIS bytes and says whether one of its
// keywords occurs in it (exact bytes, anywhere, extension included).
bool IsAdultSiteName(std::string_view sjisName);
bool IsDatingSiteName(std::string_view sjisName);
bool IsKnownSiteName(std::string_view sjisName);

} // namespace vx
