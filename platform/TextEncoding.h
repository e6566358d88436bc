#pragma once
#include <string>
#include <string_view>

namespace vx {

// UTF-8 (file names' bytes, texts of the program) to Shift-JIS (code page 932). A character
// with no Shift-JIS form, and any byte that is not valid UTF-8, becomes '?'.
std::string ToShiftJis(std::string_view utf8);
// Shift-JIS (code page 932) to UTF-8; an invalid byte sequence becomes U+FFFD.
std::string FromShiftJis(std::string_view sjis);

// Whether the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

// Texts that hold names from the file system (a name, a path, a list line with a path),
// taken one path component at a time so that a UTF-8 folder may hold a file named by an
// older system. A component that is not UTF-8 was written in Shift-JIS. In both forms a
// control character (below 0x20, or 0x7F) becomes '?', so a name never breaks a line.
//
// The Shift-JIS bytes the keyword tests and the results file take: a UTF-8 component
// converted, any other one as its own bytes.
std::string PathTextToShiftJis(std::string_view text);
// The UTF-8 the screen shows: a UTF-8 component as it is, any other one decoded as code
// page 932 (U+FFFD where it does not decode).
std::string PathTextForScreen(std::string_view text);

} // namespace vx
