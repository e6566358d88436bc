#pragma once
#include <string>
#include <string_view>

namespace vx {

// UTF-8 (file names' bytes, texts of the program) to Shift-JIS (code page 932). A character
// with no Shift-JIS form, and any byte that is not valid UTF-8, becomes '?'.
std::string ToShiftJis(std::string_view utf8);
// Shift-JIS (code page 932) to UTF-8; an invalid byte sequence becomes U+FFFD.
std::string FromShiftJis(std::string_view sjis);

} // namespace vx
