// A JPEG's pixels as jpeg-js 0.4.4 (the decoder of nsfwjs's own regression test, and so
// the reference of the picture model) makes them from the coefficients libjpeg has read:
// its inverse DCT (poppler's, after Loeffler, Ligtenberg and Moschytz) with its own
// rounding, chroma repeated rather than smoothed, and its floating-point colour conversion,
// truncated. Integer steps wrap to 32 bits as JavaScript's bit operators do.
#include "picture/JpegPreview.h"
#include <algorithm>
#include <cstring>

namespace vx::jpegpreview {

namespace {

// JavaScript computes each step exactly (well inside 2^53) and then takes it modulo 2^32
// for its bit operators: wrapping 32-bit arithmetic gives the same bits.
constexpr std::uint32_t kCos1 = 4017, kSin1 = 799, kCos3 = 3406, kSin3 = 2276;
constexpr std::uint32_t kCos6 = 1567, kSin6 = 3784, kSqrt2 = 5793, kSqrt1d2 = 2896;

// Shr reads the wrapped bits as a signed value before shifting, so the shift is arithmetic
// (rounding toward minus infinity) as JavaScript's >> is; e.g. the bits of -5 shifted by 1 give
// -3.
inline std::int32_t I32(std::uint32_t v) { return static_cast<std::int32_t>(v); }
inline std::int32_t Shr(std::uint32_t v, int n) { return I32(v) >> n; }
inline std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }
// The shift is done on the unsigned bits, so a value pushed into or past the sign bit wraps
// instead of being undefined, as JavaScript's << on an int32 does.
inline std::int32_t Shl(std::int32_t v, int n)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << n);
}

// Dequantizes the block, runs the one-dimensional transform over each of the 8 rows of p in place
// and then over each of the 8 columns, and finally divides by 16 with rounding, adds 128 and
// clamps each sample to a byte. Traced for a block whose only nonzero dequantized value is the DC
// term 10: row 0 becomes 57 everywhere and the other rows 0, each column then gives 20, and every
// output sample is 128 + ((20 + 8) >> 4) = 129.
void InverseDct(const JCOEF* coefficients, const UINT16* quant, std::uint8_t out[64])
{
    std::int32_t p[64];
    for (int i = 0; i < 64; ++i)
        p[i] = I32(static_cast<std::uint32_t>(coefficients[i]) * quant[i]);
    std::int32_t v0, v1, v2, v3, v4, v5, v6, v7, t;
    for (int row = 0; row < 64; row += 8) {
        std::int32_t* r = p + row;
        // Rows whose seven AC values are all zero skip the butterflies: the DC value goes through
        // one rounded shift by 10, where the full path shifts by 8 and then halves twice with its
        // own rounding. E.g. r[0] = 10: 5793 * 10 + 512 = 58442, shifted by 10 gives 57 in all
        // eight slots.
        if (r[1] == 0 && r[2] == 0 && r[3] == 0 && r[4] == 0 && r[5] == 0 && r[6] == 0 && r[7] == 0) {
            t = Shr(kSqrt2 * U(r[0]) + 512, 10);
            for (int i = 0; i < 8; ++i)
                r[i] = t;
            continue;
        }
        // Stage 1: inputs 0 and 4 are scaled by kSqrt2, and inputs 1 and 7 are summed, differenced
        // and scaled by kSqrt1d2, each with 8 fractional bits rounded off; 2 and 6 pass through; 3
        // and 5 are multiplied by 16 with a wrapping shift.
        v0 = Shr(kSqrt2 * U(r[0]) + 128, 8);
        v1 = Shr(kSqrt2 * U(r[4]) + 128, 8);
        v2 = r[2];
        v3 = r[6];
        v4 = Shr(kSqrt1d2 * (U(r[1]) - r[7]) + 128, 8);
        v7 = Shr(kSqrt1d2 * (U(r[1]) + r[7]) + 128, 8);
        v5 = Shl(r[3], 4);
        v6 = Shl(r[5], 4);

        // Stage 2: t keeps each pair's new second value until both results have read the old first
        // one, which is overwritten next. Sums and differences are halved with +1 rounding; v2 and
        // v3 are rotated by the kCos6/kSin6 pair with 8 fractional bits rounded off.
        t = Shr(U(v0) - v1 + 1, 1);
        v0 = Shr(U(v0) + v1 + 1, 1);
        v1 = t;
        t = Shr(U(v2) * kSin6 + U(v3) * kCos6 + 128, 8);
        v2 = Shr(U(v2) * kCos6 - U(v3) * kSin6 + 128, 8);
        v3 = t;
        t = Shr(U(v4) - v6 + 1, 1);
        v4 = Shr(U(v4) + v6 + 1, 1);
        v6 = t;
        t = Shr(U(v7) + v5 + 1, 1);
        v5 = Shr(U(v7) - v5 + 1, 1);
        v7 = t;

        // Stage 3 pairs the even part once more and rotates the odd part by the kCos3/kSin3 and
        // kCos1/kSin1 pairs, with 12 fractional bits in both passes.
        t = Shr(U(v0) - v3 + 1, 1);
        v0 = Shr(U(v0) + v3 + 1, 1);
        v3 = t;
        t = Shr(U(v1) - v2 + 1, 1);
        v1 = Shr(U(v1) + v2 + 1, 1);
        v2 = t;
        t = Shr(U(v4) * kSin3 + U(v7) * kCos3 + 2048, 12);
        v4 = Shr(U(v4) * kCos3 - U(v7) * kSin3 + 2048, 12);
        v7 = t;
        t = Shr(U(v5) * kSin1 + U(v6) * kCos1 + 2048, 12);
        v5 = Shr(U(v5) * kCos1 - U(v6) * kSin1 + 2048, 12);
        v6 = t;

        // Stage 4: output k and output 7 - k are the sum and the difference of the same pair,
        // wrapped to 32 bits.
        r[0] = I32(U(v0) + v7);
        r[7] = I32(U(v0) - v7);
        r[1] = I32(U(v1) + v6);
        r[6] = I32(U(v1) - v6);
        r[2] = I32(U(v2) + v5);
        r[5] = I32(U(v2) - v5);
        r[3] = I32(U(v3) + v4);
        r[4] = I32(U(v3) - v4);
    }
    // The column pass reads the row pass's results with a stride of 8, so it must run after every
    // row is done.
    for (int col = 0; col < 8; ++col) {
        std::int32_t* c = p + col;
        if (c[8] == 0 && c[16] == 0 && c[24] == 0 && c[32] == 0 && c[40] == 0 && c[48] == 0 &&
            c[56] == 0) {
            // Column shortcut: the scale is reached in one rounded shift by 14. Continuing the
            // example above, 5793 * 57 + 8192 = 338393, shifted by 14 gives 20 for all eight rows
            // of the column.
            t = Shr(kSqrt2 * U(c[0]) + 8192, 14);
            for (int i = 0; i < 64; i += 8)
                c[i] = t;
            continue;
        }
        // The column pass differs from the row pass in stage 1 and in stage 2's rotation: shifts
        // of 12 with 2048 rounding where the rows use 8 and 128, and inputs 3 and 5 are taken
        // unshifted.
        v0 = Shr(kSqrt2 * U(c[0]) + 2048, 12);
        v1 = Shr(kSqrt2 * U(c[32]) + 2048, 12);
        v2 = c[16];
        v3 = c[48];
        v4 = Shr(kSqrt1d2 * (U(c[8]) - c[56]) + 2048, 12);
        v7 = Shr(kSqrt1d2 * (U(c[8]) + c[56]) + 2048, 12);
        v5 = c[24];
        v6 = c[40];

        t = Shr(U(v0) - v1 + 1, 1);
        v0 = Shr(U(v0) + v1 + 1, 1);
        v1 = t;
        t = Shr(U(v2) * kSin6 + U(v3) * kCos6 + 2048, 12);
        v2 = Shr(U(v2) * kCos6 - U(v3) * kSin6 + 2048, 12);
        v3 = t;
        t = Shr(U(v4) - v6 + 1, 1);
        v4 = Shr(U(v4) + v6 + 1, 1);
        v6 = t;
        t = Shr(U(v7) + v5 + 1, 1);
        v5 = Shr(U(v7) - v5 + 1, 1);
        v7 = t;

        t = Shr(U(v0) - v3 + 1, 1);
        v0 = Shr(U(v0) + v3 + 1, 1);
        v3 = t;
        t = Shr(U(v1) - v2 + 1, 1);
        v1 = Shr(U(v1) + v2 + 1, 1);
        v2 = t;
        t = Shr(U(v4) * kSin3 + U(v7) * kCos3 + 2048, 12);
        v4 = Shr(U(v4) * kCos3 - U(v7) * kSin3 + 2048, 12);
        v7 = t;
        t = Shr(U(v5) * kSin1 + U(v6) * kCos1 + 2048, 12);
        v5 = Shr(U(v5) * kCos1 - U(v6) * kSin1 + 2048, 12);
        v6 = t;

        c[0] = I32(U(v0) + v7);
        c[56] = I32(U(v0) - v7);
        c[8] = I32(U(v1) + v6);
        c[48] = I32(U(v1) - v6);
        c[16] = I32(U(v2) + v5);
        c[40] = I32(U(v2) - v5);
        c[24] = I32(U(v3) + v4);
        c[32] = I32(U(v3) - v4);
    }
    // Each value is divided by 16 rounding half up (+8, then an arithmetic shift by 4),
    // level-shifted by 128 and clamped. E.g. p = -2100: -2092 shifted by 4 is -131, so the sample
    // is -3 and is stored as 0.
    for (int i = 0; i < 64; ++i) {
        const std::int32_t sample = 128 + Shr(U(p[i]) + 8, 4);
        out[i] = static_cast<std::uint8_t>(sample < 0 ? 0 : sample > 255 ? 255 : sample);
    }
}

// The same transform eight lanes at a time (the sampler's): the first pass with a lane per
// row of the block, the second with a lane per column. Every lane does exactly the scalar
// steps above, shortcut included, so the bytes are the same.
// The helpers below are always inlined, so no call passes these by value across the ABI.
#pragma GCC diagnostic ignored "-Wpsabi"
using Lanes = std::int32_t __attribute__((vector_size(32)));
using ULanes = std::uint32_t __attribute__((vector_size(32)));

// Each lane's bits are read as signed before shifting, so the shift is arithmetic as in Shr; the
// arithmetic itself stays in unsigned lanes so that products and sums wrap.
[[gnu::always_inline]] inline Lanes ShrL(ULanes v, int n) { return reinterpret_cast<Lanes&>(v) >> n; }
[[gnu::always_inline]] inline ULanes UL(Lanes v) { return reinterpret_cast<ULanes&>(v); }
// Adding a scalar to an all-zero vector broadcasts it into all eight lanes.
[[gnu::always_inline]] inline ULanes Splat(std::uint32_t v) { return ULanes{} + v; }

// One pass over eight lanes: `x[k]` the k-th value of each lane's row or column; the
// first pass (rows) and the second (columns) differ in their rounding only.
template <bool First>
[[gnu::always_inline]] inline void LanePass(Lanes x[8])
{
    // Stage 1 and stage 2 round with these per-pass values; stage 3 uses 12 bits and 2048 in both
    // passes, as the scalar code does.
    constexpr int kShiftA = First ? 8 : 12;
    constexpr std::uint32_t kRoundA = First ? 128 : 2048;
    const Lanes zero{};
    // A vector comparison yields all one bits in each lane whose seven AC values are zero and all
    // zero bits elsewhere. Both the shortcut value dc and the full result are computed for every
    // lane, and this mask picks one of them per lane at the end, in place of the scalar code's
    // branch.
    const Lanes flat = (x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7]) == zero;
    const Lanes dc = First ? ShrL(Splat(kSqrt2) * UL(x[0]) + Splat(512), 10)
                           : ShrL(Splat(kSqrt2) * UL(x[0]) + Splat(8192), 14);
    Lanes v0 = ShrL(Splat(kSqrt2) * UL(x[0]) + Splat(kRoundA), kShiftA);
    Lanes v1 = ShrL(Splat(kSqrt2) * UL(x[4]) + Splat(kRoundA), kShiftA);
    Lanes v2 = x[2];
    Lanes v3 = x[6];
    Lanes v4 = ShrL(Splat(kSqrt1d2) * (UL(x[1]) - UL(x[7])) + Splat(kRoundA), kShiftA);
    Lanes v7 = ShrL(Splat(kSqrt1d2) * (UL(x[1]) + UL(x[7])) + Splat(kRoundA), kShiftA);
    // Only the row pass multiplies inputs 3 and 5 by 16.
    Lanes v5 = First ? Lanes(UL(x[3]) << 4) : x[3];
    Lanes v6 = First ? Lanes(UL(x[5]) << 4) : x[5];
    Lanes t;

    t = ShrL(UL(v0) - UL(v1) + Splat(1), 1);
    v0 = ShrL(UL(v0) + UL(v1) + Splat(1), 1);
    v1 = t;
    t = ShrL(UL(v2) * Splat(kSin6) + UL(v3) * Splat(kCos6) + Splat(kRoundA), kShiftA);
    v2 = ShrL(UL(v2) * Splat(kCos6) - UL(v3) * Splat(kSin6) + Splat(kRoundA), kShiftA);
    v3 = t;
    t = ShrL(UL(v4) - UL(v6) + Splat(1), 1);
    v4 = ShrL(UL(v4) + UL(v6) + Splat(1), 1);
    v6 = t;
    t = ShrL(UL(v7) + UL(v5) + Splat(1), 1);
    v5 = ShrL(UL(v7) - UL(v5) + Splat(1), 1);
    v7 = t;

    t = ShrL(UL(v0) - UL(v3) + Splat(1), 1);
    v0 = ShrL(UL(v0) + UL(v3) + Splat(1), 1);
    v3 = t;
    t = ShrL(UL(v1) - UL(v2) + Splat(1), 1);
    v1 = ShrL(UL(v1) + UL(v2) + Splat(1), 1);
    v2 = t;
    t = ShrL(UL(v4) * Splat(kSin3) + UL(v7) * Splat(kCos3) + Splat(2048), 12);
    v4 = ShrL(UL(v4) * Splat(kCos3) - UL(v7) * Splat(kSin3) + Splat(2048), 12);
    v7 = t;
    t = ShrL(UL(v5) * Splat(kSin1) + UL(v6) * Splat(kCos1) + Splat(2048), 12);
    v5 = ShrL(UL(v5) * Splat(kCos1) - UL(v6) * Splat(kSin1) + Splat(2048), 12);
    v6 = t;

    // Listed in output order 0 to 7: the same sums and differences the scalar code stores into
    // r[0] to r[7].
    const Lanes out[8] = {Lanes(UL(v0) + UL(v7)), Lanes(UL(v1) + UL(v6)), Lanes(UL(v2) + UL(v5)),
                          Lanes(UL(v3) + UL(v4)), Lanes(UL(v3) - UL(v4)), Lanes(UL(v2) - UL(v5)),
                          Lanes(UL(v1) - UL(v6)), Lanes(UL(v0) - UL(v7))};
    #pragma GCC unroll 8
    // A lane with the mask set takes dc; any other lane takes its full result.
    for (int i = 0; i < 8; ++i)
        x[i] = (dc & flat) | (out[i] & ~flat);
}

// Rows of an 8 x 8 block into its columns.
[[gnu::always_inline]] inline void Transpose(Lanes m[8])
{
    // Three rounds of interleaving, each combining two registers: single values, then pairs, then
    // halves of four. A transpose is its own inverse, so the same steps turn the columns back into
    // rows.
    Lanes t[8], u[8];
    #pragma GCC unroll 8
    for (int i = 0; i < 8; i += 2) {
        t[i] = __builtin_shufflevector(m[i], m[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[i + 1] = __builtin_shufflevector(m[i], m[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    #pragma GCC unroll 8
    for (int i = 0; i < 8; i += 4)
        #pragma GCC unroll 8
        for (int k = 0; k < 2; ++k) {
            u[i + 2 * k] = __builtin_shufflevector(t[i + k], t[i + k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[i + 2 * k + 1] = __builtin_shufflevector(t[i + k], t[i + k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    #pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) {
        m[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        m[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Built for the processors with wider lanes too; the loader picks.
[[gnu::target_clones("avx2", "default")]]
void InverseDctLanes(const JCOEF* coefficients, const UINT16* quant, std::uint8_t out[64])
{
    using Short8 = std::int16_t __attribute__((vector_size(16)));
    using UShort8 = std::uint16_t __attribute__((vector_size(16)));
    // Rows are loaded eight 16-bit values at a time with memcpy, which is right only when both
    // types are two bytes wide.
    static_assert(sizeof(JCOEF) == 2 && sizeof(UINT16) == 2);
    // The block's rows, dequantized as the scalar transform does (wrapping 32-bit products).
    Lanes x[8];
    #pragma GCC unroll 8
    for (int row = 0; row < 8; ++row) {
        Short8 c;
        UShort8 q;
        std::memcpy(&c, coefficients + row * 8, sizeof c);
        std::memcpy(&q, quant + row * 8, sizeof q);
        // Coefficients are sign-extended and quantizers zero-extended to 32 bits, then multiplied
        // in unsigned lanes, giving the same wrapped bits as the scalar dequantization.
        const ULanes product = UL(__builtin_convertvector(c, Lanes)) * __builtin_convertvector(q, ULanes);
        x[row] = reinterpret_cast<const Lanes&>(product);
    }
    // Lane = row: x[k] holds the k-th value of every row.
    Transpose(x);
    LanePass<true>(x);
    // Lane = column: x[j] holds row j of every column.
    Transpose(x);
    LanePass<false>(x);
    #pragma GCC unroll 8
    // After the column pass, lane col of x[j] is row j, column col, so the bytes are written out
    // without a third transpose.
    for (int j = 0; j < 8; ++j) {
        Lanes sample = Lanes{} + 128 + ShrL(UL(x[j]) + Splat(8), 4);
        // Lanes below zero are masked to 0, because the comparison gives all ones there. Lanes
        // over 255 are then replaced by 255, which is the same clamp as in the scalar code.
        sample = sample & ~(sample < Lanes{});
        const Lanes over = sample > (Lanes{} + 255);
        sample = (sample & ~over) | ((Lanes{} + 255) & over);
        #pragma GCC unroll 8
        for (int col = 0; col < 8; ++col)
            out[j * 8 + col] = static_cast<std::uint8_t>(sample[col]);
    }
}

// A value clamped to 0..255 as jpeg-js's clampTo8bit does (the fraction kept).
inline double Clamp(double v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// Stored in a Uint8Array: the fraction dropped.
inline std::uint8_t Store(double v) { return static_cast<std::uint8_t>(static_cast<int>(v) & 0xFF); }

// Red and blue each depend on two samples only: looked up, computed once as jpeg-js does.
struct YccTables {
    // red is indexed by luma times 256 plus Cr, and blue by luma times 256 plus Cb. Green depends
    // on three samples, so only its two products are tabled, and YccPixel subtracts them from luma
    // per pixel. E.g. luma 100 and Cr 200: 100 + 1.402 * 72 = 200.944, stored as 200.
    std::uint8_t red[256 * 256], blue[256 * 256];
    double cbG[256], crG[256];
    YccTables()
    {
        for (int y = 0; y < 256; ++y)
            for (int v = 0; v < 256; ++v) {
                red[y * 256 + v] = Store(Clamp(y + 1.402 * (v - 128)));
                blue[y * 256 + v] = Store(Clamp(y + 1.772 * (v - 128)));
            }
        for (int v = 0; v < 256; ++v) {
            cbG[v] = 0.3441363 * (v - 128);
            crG[v] = 0.71413636 * (v - 128);
        }
    }
};

const YccTables& Ycc()
{
    // Built on the first call; C++ initializes a function-local static once, even with concurrent
    // callers.
    static const YccTables t;
    return t;
}

inline void YccPixel(const YccTables& t, unsigned yy, unsigned cb, unsigned cr, std::uint8_t* out)
{
    out[0] = t.red[yy * 256 + cr];
    // The Cb product is subtracted first and the Cr product second, the same order as the
    // per-pixel formula in CmykPixel, so the doubles round the same way.
    out[1] = Store(Clamp(double(yy) - t.cbG[cb] - t.crG[cr]));
    out[2] = t.blue[yy * 256 + cb];
}

// YCCK samples are first turned into CMY by inverting the YCbCr-to-RGB result; CMYK samples are
// taken as they are. E.g. CMYK samples 255, 255, 255, 255 give ci, mi and yi of 0 and k of 0, so
// each channel is 255 - 0 = 255. With a fourth sample of 0, k is 255 and every channel becomes 255
// - 255 = 0.
inline void CmykPixel(bool ycck, unsigned s0, unsigned s1, unsigned s2, unsigned s3, std::uint8_t* out)
{
    double c, m, ye;
    if (ycck) {
        const double yy = s0;
        const int cb = int(s1) - 128, cr = int(s2) - 128;
        c = 255 - Clamp(yy + 1.402 * cr);
        m = 255 - Clamp(yy - 0.3441363 * cb - 0.71413636 * cr);
        ye = 255 - Clamp(yy + 1.772 * cb);
    } else {
        c = s0;
        m = s1;
        ye = s2;
    }
    // Stored inverted, then turned into RGB as copyToImageData does.
    const double ci = Store(255 - c), mi = Store(255 - m), yi = Store(255 - ye);
    const double k = 255 - s3;
    out[0] = Store(255 - Clamp(ci * (1 - k / 255) + k));
    out[1] = Store(255 - Clamp(mi * (1 - k / 255) + k));
    out[2] = Store(255 - Clamp(yi * (1 - k / 255) + k));
}

// Where component `comp`'s samples of picture row or column `at` lie, as jpeg-js scales.
inline std::uint32_t ComponentRow(const jpeg_decompress_struct& cinfo, const jpeg_component_info& comp,
                                  JDIMENSION y)
{
    // The scale is taken in double and truncated. E.g. a component with a vertical factor of 1,
    // where the largest is 2, reads sample row 2 for picture rows 4 and 5, so chroma rows are
    // repeated rather than interpolated.
    return static_cast<std::uint32_t>(y * (double(comp.v_samp_factor) / cinfo.max_v_samp_factor));
}
inline std::uint32_t ComponentColumn(const jpeg_decompress_struct& cinfo, const jpeg_component_info& comp,
                                     JDIMENSION x)
{
    return static_cast<std::uint32_t>(x * (double(comp.h_samp_factor) / cinfo.max_h_samp_factor));
}

} // namespace

// Decodes every block of every component into a plane of whole blocks, padding included, with a
// stride of width_in_blocks times 8 bytes. Blocks come from libjpeg's virtual block arrays one
// block row at a time, opened read-only. Returns false, with the earlier planes already filled,
// when a component has no quantization table.
bool ReferenceSamples(jpeg_decompress_struct& cinfo, jvirt_barray_ptr* coefficients,
                      std::vector<std::vector<std::uint8_t>>& planes)
{
    planes.assign(static_cast<std::size_t>(cinfo.num_components), {});
    for (int ci = 0; ci < cinfo.num_components; ++ci) {
        const jpeg_component_info& comp = cinfo.comp_info[ci];
        if (!comp.quant_table)
            return false;
        const std::size_t stride = std::size_t{comp.width_in_blocks} * 8;
        std::vector<std::uint8_t>& plane = planes[static_cast<std::size_t>(ci)];
        plane.resize(stride * comp.height_in_blocks * 8);
        std::uint8_t block[64];
        for (JDIMENSION by = 0; by < comp.height_in_blocks; ++by) {
            JBLOCKARRAY rows = (*cinfo.mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(&cinfo), coefficients[ci], by, 1, FALSE);
            for (JDIMENSION bx = 0; bx < comp.width_in_blocks; ++bx) {
                InverseDct(rows[0][bx], comp.quant_table->quantval, block);
                // Block (bx, by) lands at sample row by * 8 and sample column bx * 8 of the plane.
                std::uint8_t* at = plane.data() + std::size_t{by} * 8 * stride + std::size_t{bx} * 8;
                for (int y = 0; y < 8; ++y)
                    std::memcpy(at + std::size_t(y) * stride, block + y * 8, 8);
            }
        }
    }
    return true;
}

// Converts picture row y into output pixels from the planes of ReferenceSamples and the column
// maps of ReferenceColumns; both must come from the same cinfo. Grayscale writes one byte per
// pixel and every other colour space writes three. Only the first four components get a line
// pointer, and no branch reads more than four.
void ReferenceRow(const jpeg_decompress_struct& cinfo,
                  const std::vector<std::vector<std::uint8_t>>& planes, JDIMENSION y,
                  const std::vector<std::vector<std::uint32_t>>& columns, std::uint8_t* out)
{
    const int n = cinfo.num_components;
    const std::uint8_t* line[4] = {};
    for (int ci = 0; ci < n && ci < 4; ++ci) {
        const jpeg_component_info& comp = cinfo.comp_info[ci];
        line[ci] = planes[static_cast<std::size_t>(ci)].data() +
                   std::size_t{ComponentRow(cinfo, comp, y)} * std::size_t{comp.width_in_blocks} * 8;
    }
    const JDIMENSION width = cinfo.image_width;
    auto at = [&](int ci, JDIMENSION x) { return line[ci][columns[static_cast<std::size_t>(ci)][x]]; };
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        for (JDIMENSION x = 0; x < width; ++x)
            out[x] = at(0, x);
        break;
    case JCS_RGB:
        for (JDIMENSION x = 0; x < width; ++x, out += 3) {
            out[0] = at(0, x);
            out[1] = at(1, x);
            out[2] = at(2, x);
        }
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        for (JDIMENSION x = 0; x < width; ++x, out += 3)
            CmykPixel(cinfo.jpeg_color_space == JCS_YCCK, at(0, x), at(1, x), at(2, x), at(3, x), out);
        break;
    // Any colour space not listed above, YCbCr included, is converted as YCbCr. The column maps
    // are read through raw pointers, taken outside the inner loop.
    default: {   // YCbCr
        const YccTables& t = Ycc();
        const std::uint32_t* c0 = columns[0].data();
        const std::uint32_t* c1 = columns[1].data();
        const std::uint32_t* c2 = columns[2].data();
        for (JDIMENSION x = 0; x < width; ++x, out += 3)
            YccPixel(t, line[0][c0[x]], line[1][c1[x]], line[2][c2[x]], out);
        break;
    }
    }
}

// Maps each picture column to a sample column of each component once, so that ReferenceRow, which
// is called for many rows, does no floating-point scaling per pixel.
std::vector<std::vector<std::uint32_t>> ReferenceColumns(const jpeg_decompress_struct& cinfo)
{
    std::vector<std::vector<std::uint32_t>> columns(static_cast<std::size_t>(cinfo.num_components));
    for (int ci = 0; ci < cinfo.num_components; ++ci) {
        const jpeg_component_info& comp = cinfo.comp_info[ci];
        auto& c = columns[static_cast<std::size_t>(ci)];
        c.resize(cinfo.image_width);
        for (JDIMENSION x = 0; x < cinfo.image_width; ++x)
            c[x] = ComponentColumn(cinfo, comp, x);
    }
    return columns;
}

// Prepares sampling at the given picture rows and columns. For each of the first four components
// it records the sample row of each wanted row, the position within its block of each wanted
// column's sample, and groups. A group is a run of consecutive wanted columns whose samples share
// a block column, so Blocks transforms each needed block once per block row. Wants and Blocks
// binary-search the recorded rows, so rows must come in ascending order.
bool ReferenceSampler::Start(const jpeg_decompress_struct& cinfo, const std::vector<int>& rows,
                             const std::vector<int>& columns)
{
    const int n = cinfo.num_components;
    const J_COLOR_SPACE space = cinfo.jpeg_color_space;
    if (n < 1 || (space != JCS_GRAYSCALE && n < 3) || ((space == JCS_CMYK || space == JCS_YCCK) && n < 4))
        return false;
    height_ = rows.size();
    width_ = columns.size();
    components_.assign(static_cast<std::size_t>(n), {});
    for (int ci = 0; ci < n; ++ci) {
        const jpeg_component_info& comp = cinfo.comp_info[ci];
        Component& c = components_[static_cast<std::size_t>(ci)];
        if (ci >= 4)
            continue;   // no colour space reads it
        c.rows.reserve(height_);
        for (int y : rows)
            c.rows.push_back(ComponentRow(cinfo, comp, static_cast<JDIMENSION>(y)));
        c.columnInBlock.reserve(width_);
        // E.g. a component at half the horizontal rate with columns 0, 4, 10, 20 reads sample
        // columns 0, 2, 5, 10. That gives one group for block column 0 holding the first three
        // columns, at block offsets 0, 2, 5, and one group for block column 1 at offset 2.
        for (std::size_t i = 0; i < width_; ++i) {
            const std::uint32_t x = ComponentColumn(cinfo, comp, static_cast<JDIMENSION>(columns[i]));
            c.columnInBlock.push_back(static_cast<std::uint8_t>(x % 8));
            if (c.groups.empty() || c.groups.back().blockColumn != x / 8)
                c.groups.push_back({x / 8, i, i});
            c.groups.back().end = i + 1;
        }
        // Samples are kept per component, one byte per wanted row and column, and stay zero until
        // Blocks fills them.
        c.values.assign(height_ * width_, 0);
    }
    return true;
}

// True when some wanted sample row of component ci lies in the count block rows starting at
// firstRow, each block row covering eight sample rows; e.g. firstRow 2 and count 1 cover sample
// rows 16 to 23.
bool ReferenceSampler::Wants(int ci, JDIMENSION firstRow, JDIMENSION count) const
{
    const auto& rows = components_[static_cast<std::size_t>(ci)].rows;
    const auto from = std::lower_bound(rows.begin(), rows.end(), std::uint32_t{firstRow} * 8);
    return from != rows.end() && *from < (std::uint32_t{firstRow} + count) * 8;
}

// Takes count block rows of component ci, with rows[0] being block row firstRow. For each block
// row holding wanted sample rows, it transforms each group's block once and copies that block's
// samples for the wanted rows into values. Returns true when nothing here is wanted, and false
// only when samples are wanted but the component has no quantization table.
bool ReferenceSampler::Blocks(const jpeg_decompress_struct& cinfo, int ci, JDIMENSION firstRow,
                              JBLOCKARRAY rows, JDIMENSION count)
{
    const jpeg_component_info& comp = cinfo.comp_info[ci];
    Component& c = components_[static_cast<std::size_t>(ci)];
    auto from = std::lower_bound(c.rows.begin(), c.rows.end(), std::uint32_t{firstRow} * 8);
    if (from == c.rows.end() || *from >= (std::uint32_t{firstRow} + count) * 8)
        return true;
    if (!comp.quant_table)
        return false;
    const UINT16* quant = comp.quant_table->quantval;
    std::uint8_t block[64];
    // Walks the wanted rows in ascending order. [from, to) are the rows falling in one block row,
    // and several of them may be the same sample row when picture rows map onto it.
    while (from != c.rows.end() && *from < (std::uint32_t{firstRow} + count) * 8) {
        // The wanted rows in this row of blocks.
        const std::uint32_t blockRow = *from / 8;
        auto to = from;
        while (to != c.rows.end() && *to / 8 == blockRow)
            ++to;
        const JBLOCKROW blocks = rows[blockRow - firstRow];
        for (const Group& g : c.groups) {
            InverseDctLanes(blocks[g.blockColumn], quant, block);
            for (auto r = from; r != to; ++r) {
                const std::uint8_t* line = block + (*r % 8) * 8;
                std::uint8_t* out = c.values.data() + std::size_t(r - c.rows.begin()) * width_;
                for (std::size_t i = g.first; i < g.end; ++i)
                    out[i] = line[c.columnInBlock[i]];
            }
        }
        from = to;
    }
    return true;
}

// Converts the sampled values to RGB, three bytes per wanted position, in row-major order of the
// rows and columns given to Start; rgb must hold width times height such triples. Unlike
// ReferenceRow, grayscale is repeated into all three channels.
void ReferenceSampler::Finish(const jpeg_decompress_struct& cinfo, std::uint8_t* rgb) const
{
    const std::size_t count = width_ * height_;
    const std::uint8_t* s[4] = {};
    for (std::size_t ci = 0; ci < components_.size() && ci < 4; ++ci)
        s[ci] = components_[ci].values.data();
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        for (std::size_t i = 0; i < count; ++i, rgb += 3)
            rgb[0] = rgb[1] = rgb[2] = s[0][i];
        break;
    case JCS_RGB:
        for (std::size_t i = 0; i < count; ++i, rgb += 3) {
            rgb[0] = s[0][i];
            rgb[1] = s[1][i];
            rgb[2] = s[2][i];
        }
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        for (std::size_t i = 0; i < count; ++i, rgb += 3)
            CmykPixel(cinfo.jpeg_color_space == JCS_YCCK, s[0][i], s[1][i], s[2][i], s[3][i], rgb);
        break;
    default: {
        const YccTables& t = Ycc();
        for (std::size_t i = 0; i < count; ++i, rgb += 3)
            YccPixel(t, s[0][i], s[1][i], s[2][i], rgb);
        break;
    }
    }
}

// Runs the scalar or the lane transform on one block, as the caller chooses.
void ReferenceInverseDct(const JCOEF* coefficients, const UINT16* quant, std::uint8_t out[64], bool lanes)
{
    if (lanes)
        InverseDctLanes(coefficients, quant, out);
    else
        InverseDct(coefficients, quant, out);
}

} // namespace vx::jpegpreview
