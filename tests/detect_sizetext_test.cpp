/*
 * Checks vx::SizeText against a table of byte counts and the exact text each must give, printing
 * the byte count beside any mismatch.
 */
#include "detect/SizeText.h"
#include <gtest/gtest.h>

namespace {

struct SizeCase {
    std::uint64_t bytes;
    const char* text;
};

TEST(SizeText, WorkedValues)
{
    // The table shows rounding to the nearest unit with halves going up (499 gives 0KB, 500 gives
    // 1KB). The unit turns to MB only from 1000000 bytes, so 999999 still reads 1000KB.
    const SizeCase cases[] = {
        {0, "0KB"},
        {350, "0KB"},
        {499, "0KB"},
        {500, "1KB"},
        {1500, "2KB"},
        {999499, "999KB"},
        {999500, "1000KB"},
        {999999, "1000KB"},
        {1000000, "1MB"},
        {1499999, "1MB"},
        {1500000, "2MB"},
        {2500000, "3MB"},
        {4294967295ull, "4295MB"},
        {5000000000ull, "5000MB"},
        // Single precision decides at the top end; the count must not wrap in 32 bits.
        {999999999999ull, "1000000MB"},
        {18446744073709551615ull, "18446744027136MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vx::SizeText(c.bytes), c.text) << c.bytes << " bytes";
}

} // namespace
