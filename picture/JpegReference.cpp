// A JPEG's pixels as jpeg-js 0.4.4 (the decoder of nsfwjs's own regression test, and so
// the reference of the picture model) makes them from the coefficients libjpeg has read:
// its inverse DCT (poppler's, after Loeffler, Ligtenberg and Moschytz) with its own
// rounding, chroma repeated rather than smoothed, and its floating-point colour conversion,
// truncated. Integer steps wrap to 32 bits as JavaScript's bit operators do.
#include "picture/JpegPreview.h"
#include <cstring>

namespace vx::jpegpreview {

namespace {

// JavaScript computes each step exactly (well inside 2^53) and then takes it modulo 2^32
// for its bit operators: wrapping 32-bit arithmetic gives the same bits.
constexpr std::uint32_t kCos1 = 4017, kSin1 = 799, kCos3 = 3406, kSin3 = 2276;
constexpr std::uint32_t kCos6 = 1567, kSin6 = 3784, kSqrt2 = 5793, kSqrt1d2 = 2896;

inline std::int32_t I32(std::uint32_t v) { return static_cast<std::int32_t>(v); }
inline std::int32_t Shr(std::uint32_t v, int n) { return I32(v) >> n; }
inline std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }
inline std::int32_t Shl(std::int32_t v, int n)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << n);
}

void InverseDct(const JCOEF* coefficients, const UINT16* quant, std::uint8_t out[64])
{
    std::int32_t p[64];
    for (int i = 0; i < 64; ++i)
        p[i] = I32(static_cast<std::uint32_t>(coefficients[i]) * quant[i]);
    std::int32_t v0, v1, v2, v3, v4, v5, v6, v7, t;
    for (int row = 0; row < 64; row += 8) {
        std::int32_t* r = p + row;
        if (r[1] == 0 && r[2] == 0 && r[3] == 0 && r[4] == 0 && r[5] == 0 && r[6] == 0 && r[7] == 0) {
            t = Shr(kSqrt2 * U(r[0]) + 512, 10);
            for (int i = 0; i < 8; ++i)
                r[i] = t;
            continue;
        }
        v0 = Shr(kSqrt2 * U(r[0]) + 128, 8);
        v1 = Shr(kSqrt2 * U(r[4]) + 128, 8);
        v2 = r[2];
        v3 = r[6];
        v4 = Shr(kSqrt1d2 * (U(r[1]) - r[7]) + 128, 8);
        v7 = Shr(kSqrt1d2 * (U(r[1]) + r[7]) + 128, 8);
        v5 = Shl(r[3], 4);
        v6 = Shl(r[5], 4);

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

        r[0] = I32(U(v0) + v7);
        r[7] = I32(U(v0) - v7);
        r[1] = I32(U(v1) + v6);
        r[6] = I32(U(v1) - v6);
        r[2] = I32(U(v2) + v5);
        r[5] = I32(U(v2) - v5);
        r[3] = I32(U(v3) + v4);
        r[4] = I32(U(v3) - v4);
    }
    for (int col = 0; col < 8; ++col) {
        std::int32_t* c = p + col;
        if (c[8] == 0 && c[16] == 0 && c[24] == 0 && c[32] == 0 && c[40] == 0 && c[48] == 0 &&
            c[56] == 0) {
            t = Shr(kSqrt2 * U(c[0]) + 8192, 14);
            for (int i = 0; i < 64; i += 8)
                c[i] = t;
            continue;
        }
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
    for (int i = 0; i < 64; ++i) {
        const std::int32_t sample = 128 + Shr(U(p[i]) + 8, 4);
        out[i] = static_cast<std::uint8_t>(sample < 0 ? 0 : sample > 255 ? 255 : sample);
    }
}

// A value clamped to 0..255 as jpeg-js's clampTo8bit does (the fraction kept).
inline double Clamp(double v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// Stored in a Uint8Array: the fraction dropped.
inline std::uint8_t Store(double v) { return static_cast<std::uint8_t>(static_cast<int>(v) & 0xFF); }

} // namespace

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
                std::uint8_t* at = plane.data() + std::size_t{by} * 8 * stride + std::size_t{bx} * 8;
                for (int y = 0; y < 8; ++y)
                    std::memcpy(at + std::size_t(y) * stride, block + y * 8, 8);
            }
        }
    }
    return true;
}

void ReferenceRow(const jpeg_decompress_struct& cinfo,
                  const std::vector<std::vector<std::uint8_t>>& planes, JDIMENSION y,
                  const std::vector<std::vector<std::uint32_t>>& columns, std::uint8_t* out)
{
    const int n = cinfo.num_components;
    const std::uint8_t* line[4] = {};
    for (int ci = 0; ci < n && ci < 4; ++ci) {
        const jpeg_component_info& comp = cinfo.comp_info[ci];
        const double scaleY = double(comp.v_samp_factor) / cinfo.max_v_samp_factor;
        const auto row = static_cast<std::size_t>(y * scaleY);
        line[ci] = planes[static_cast<std::size_t>(ci)].data() + row * std::size_t{comp.width_in_blocks} * 8;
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
        for (JDIMENSION x = 0; x < width; ++x, out += 3) {
            double c, m, ye;
            if (cinfo.jpeg_color_space == JCS_YCCK) {
                const double yy = at(0, x);
                const int cb = at(1, x) - 128, cr = at(2, x) - 128;
                c = 255 - Clamp(yy + 1.402 * cr);
                m = 255 - Clamp(yy - 0.3441363 * cb - 0.71413636 * cr);
                ye = 255 - Clamp(yy + 1.772 * cb);
            } else {
                c = at(0, x);
                m = at(1, x);
                ye = at(2, x);
            }
            // Stored inverted, then turned into RGB as copyToImageData does.
            const double ci = Store(255 - c), mi = Store(255 - m), yi = Store(255 - ye);
            const double k = 255 - at(3, x);
            out[0] = Store(255 - Clamp(ci * (1 - k / 255) + k));
            out[1] = Store(255 - Clamp(mi * (1 - k / 255) + k));
            out[2] = Store(255 - Clamp(yi * (1 - k / 255) + k));
        }
        break;
    default: {   // YCbCr
        // Red and blue each depend on two samples only: looked up, computed once as above.
        struct Tables {
            std::uint8_t red[256 * 256], blue[256 * 256];
            double cbG[256], crG[256];
            Tables()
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
        static const Tables t;
        const std::uint32_t* c0 = columns[0].data();
        const std::uint32_t* c1 = columns[1].data();
        const std::uint32_t* c2 = columns[2].data();
        for (JDIMENSION x = 0; x < width; ++x, out += 3) {
            const unsigned yy = line[0][c0[x]], cb = line[1][c1[x]], cr = line[2][c2[x]];
            out[0] = t.red[yy * 256 + cr];
            out[1] = Store(Clamp(double(yy) - t.cbG[cb] - t.crG[cr]));
            out[2] = t.blue[yy * 256 + cb];
        }
        break;
    }
    }
}

std::vector<std::vector<std::uint32_t>> ReferenceColumns(const jpeg_decompress_struct& cinfo)
{
    std::vector<std::vector<std::uint32_t>> columns(static_cast<std::size_t>(cinfo.num_components));
    for (int ci = 0; ci < cinfo.num_components; ++ci) {
        const jpeg_component_info& comp = cinfo.comp_info[ci];
        const double scaleX = double(comp.h_samp_factor) / cinfo.max_h_samp_factor;
        auto& c = columns[static_cast<std::size_t>(ci)];
        c.resize(cinfo.image_width);
        for (JDIMENSION x = 0; x < cinfo.image_width; ++x)
            c[x] = static_cast<std::uint32_t>(x * scaleX);
    }
    return columns;
}

} // namespace vx::jpegpreview
