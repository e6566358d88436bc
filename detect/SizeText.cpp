#include "detect/SizeText.h"
#include <cmath>

namespace vx {

std::string SizeText(std::uint64_t size)
{
    const bool kilo = size < 1000000;
    // Rounded to single precision on purpose, so every figure matches the established
    // output, the very large ones (beyond 2^24 MB) included.
    const float product = static_cast<float>(static_cast<double>(size) * (kilo ? 0.001 : 0.000001));
    // A 64-bit count: the largest sizes exceed what 32 bits hold in MB.
    const auto n = static_cast<std::uint64_t>(std::trunc(static_cast<double>(product) + 0.5));
    return std::to_string(n) + (kilo ? "KB" : "MB");
}

} // namespace vx
