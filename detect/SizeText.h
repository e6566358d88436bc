#pragma once
#include <cstdint>
#include <string>

namespace vx {
// Decimal KB below 1,000,000 bytes, else MB; single-precision product, rounded half up.
std::string SizeText(std::uint64_t size);
} // namespace vx
