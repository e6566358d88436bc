#pragma once
#include <string>
#include <string_view>

namespace vx {

// A host with each "xn--" label (any case) decoded from Punycode (RFC 3492) to UTF-8, as
// browsers store internationalised names in ASCII. A label that does not decode to a
// plausible name (bad digits, overflow, no character beyond ASCII, a control, format or
// surrogate character, an ASCII character that no host holds) stays as it is.
std::string DecodeIdnHost(std::string_view host);

// One label's Punycode part (without "xn--") to UTF-8; false when it is not valid.
bool DecodePunycodeLabel(std::string_view encoded, std::string& utf8);

} // namespace vx
