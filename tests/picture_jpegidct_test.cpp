// The reference decoder's inverse DCT in its two forms (the whole decode's, one value at a
// time, and the sampler's, eight lanes at a time) make the same bytes for every kind of
// block: empty, flat, sparse, dense, and values big enough that the integer steps wrap.
#include "picture/JpegPreview.h"
#include <gtest/gtest.h>
#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace {

TEST(JpegReferenceIdct, LanesEqualTheScalarTransformOnEveryKindOfBlock)
{
    std::mt19937 rng(24);
    std::array<JCOEF, 64> coefficients{};
    std::array<UINT16, 64> quant{};
    std::array<std::uint8_t, 64> plain{}, lanes{};
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int mismatches = 0;
    for (int n = 0; n < 200000 && mismatches < 5; ++n) {
        const int kind = n % 6;
        // Quantizers of real files (1..255), and of 16-bit tables up to the largest.
        for (auto& q : quant)
            q = static_cast<UINT16>(kind == 5 ? pick(1, 65535) : pick(1, 120));
        coefficients.fill(0);
        switch (kind) {
        case 0: break;                                                   // empty
        case 1: coefficients[0] = static_cast<JCOEF>(pick(-2048, 2047)); break;   // flat
        case 2:   // a few low frequencies, so some rows and columns take the shortcut
            for (int i = 0; i < 3; ++i)
                coefficients[static_cast<std::size_t>(pick(0, 2) * 8 + pick(0, 2))] = static_cast<JCOEF>(pick(-300, 300));
            break;
        case 3:   // one row or one column only
            for (int i = 0; i < 8; ++i)
                coefficients[static_cast<std::size_t>(n % 2 ? i : i * 8)] = static_cast<JCOEF>(pick(-200, 200));
            break;
        case 4:   // dense, as fine texture makes them
            for (auto& c : coefficients)
                c = static_cast<JCOEF>(pick(-64, 64));
            break;
        default:   // anything a hostile file can hold: the steps overflow and wrap
            for (auto& c : coefficients)
                c = static_cast<JCOEF>(pick(-32768, 32767));
            break;
        }
        vx::jpegpreview::ReferenceInverseDct(coefficients.data(), quant.data(), plain.data(), false);
        vx::jpegpreview::ReferenceInverseDct(coefficients.data(), quant.data(), lanes.data(), true);
        if (plain != lanes) {
            ++mismatches;
            ADD_FAILURE() << "block " << n << " (kind " << kind << ") differs";
        }
    }
}

} // namespace
