#pragma once
// Small pictures made on the spot for preview tests and benchmarks (header only: it needs
// Qt Gui and libjpeg, which only the targets that include it link).
#include "picture/Picture.h"
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include <jpeglib.h>

namespace vxtest {

// A load result as text, so that a failed comparison says which.
inline const char* LoadName(vx::PictureLoad r)
{
    switch (r) {
    case vx::PictureLoad::Loaded: return "Loaded";
    case vx::PictureLoad::Broken: return "Broken";
    case vx::PictureLoad::Unreadable: return "Unreadable";
    }
    return "?";
}

// One scan of a custom JPEG scan script: the components, spectral range and
// successive-approximation bits.
inline jpeg_scan_info JpegScan(std::initializer_list<int> comps, int ss, int se, int ah, int al)
{
    jpeg_scan_info s{};
    s.comps_in_scan = static_cast<int>(comps.size());
    int i = 0;
    for (int c : comps)
        s.component_index[i++] = c;
    s.Ss = ss;
    s.Se = se;
    s.Ah = ah;
    s.Al = al;
    return s;
}

struct JpegOptions {
    int quality = 90;
    bool progressive = false;
    bool arithmetic = false;
    unsigned restartInterval = 0;         // MCUs between restart markers
    J_COLOR_SPACE colorSpace = JCS_RGB;   // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK (inverted inks)
    std::vector<jpeg_scan_info> scans;    // a custom scan script when not empty
    // Each component's horizontal and vertical sampling factors when not empty (the
    // library's own otherwise: 2 x 2 for the luma of a colour picture, 1 x 1 for the rest).
    std::vector<std::pair<int, int>> sampling;
};

namespace detail {
struct ThrowingErrors {
    jpeg_error_mgr pub;
    static void Exit(j_common_ptr cinfo)
    {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        throw std::runtime_error(std::string("test JPEG encoder: ") + text);
    }
};
} // namespace detail

// Encodes a picture as a JPEG file's bytes.
inline std::string EncodeJpeg(const QImage& picture, const JpegOptions& options = {})
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct c{};
    detail::ThrowingErrors errors{};
    c.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = detail::ThrowingErrors::Exit;
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = static_cast<JDIMENSION>(rgb.width());
    c.image_height = static_cast<JDIMENSION>(rgb.height());
    c.in_color_space = options.colorSpace;
    c.input_components = options.colorSpace == JCS_GRAYSCALE ? 1
                         : options.colorSpace == JCS_CMYK    ? 4
                                                             : 3;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, options.quality, TRUE);
    if (options.progressive)
        jpeg_simple_progression(&c);
    for (std::size_t i = 0; i < options.sampling.size() && int(i) < c.num_components; ++i) {
        c.comp_info[i].h_samp_factor = options.sampling[i].first;
        c.comp_info[i].v_samp_factor = options.sampling[i].second;
    }
    c.arith_code = options.arithmetic ? TRUE : FALSE;
    c.restart_interval = options.restartInterval;
    if (!options.scans.empty()) {
        c.scan_info = options.scans.data();
        c.num_scans = static_cast<int>(options.scans.size());
    }
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(std::size_t(rgb.width()) * 4);
    while (c.next_scanline < c.image_height) {
        const uchar* src = rgb.constScanLine(static_cast<int>(c.next_scanline));
        for (int x = 0; x < rgb.width(); ++x) {
            const uchar r = src[3 * x], g = src[3 * x + 1], b = src[3 * x + 2];
            if (options.colorSpace == JCS_GRAYSCALE) {
                row[x] = static_cast<JSAMPLE>(qGray(r, g, b));
            } else if (options.colorSpace == JCS_CMYK) {
                // Inverted inks with no black: the stored values are the RGB values.
                row[4 * x] = r;
                row[4 * x + 1] = g;
                row[4 * x + 2] = b;
                row[4 * x + 3] = 255;
            } else {
                row[3 * x] = r;
                row[3 * x + 1] = g;
                row[3 * x + 2] = b;
            }
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    std::string bytes(reinterpret_cast<const char*>(out), outSize);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

// A picture with a colour gradient, so decoded pixels can be told apart.
inline QImage GradientPicture(int width, int height)
{
    QImage img(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.setPixel(x, y, qRgb(x * 255 / std::max(1, width - 1),
                                    y * 255 / std::max(1, height - 1), 128));
    return img;
}

// A camera photograph's stand-in: gradients under a fine texture that compresses as real
// detail does (`detail` false: the gradients alone).
inline QImage TexturedPicture(int width, int height, bool detail = true)
{
    QImage img(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uchar>(x * 255 / width);
            row[3 * x + 1] = static_cast<uchar>(y * 255 / height);
            row[3 * x + 2] = detail ? static_cast<uchar>(((x * x + 3 * y) ^ (x >> 2) ^ (y * 5)) & 0xFF)
                                    : static_cast<uchar>((x + y) * 255 / (width + height));
        }
    }
    return img;
}

// Noise: every coefficient carries data, so the entropy-coded bytes outweigh the blocks.
inline QImage NoisePicture(int width, int height)
{
    QImage img(width, height, QImage::Format_RGB888);
    std::minstd_rand random(7);
    for (int y = 0; y < height; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < width * 3; ++x)
            row[x] = static_cast<uchar>(random() >> 7);
    }
    return img;
}

// Every successive-approximation step the encoder takes: DC and AC sent ten bits short,
// then refined one bit per scan.
inline std::vector<jpeg_scan_info> EverySuccessiveApproximationStep()
{
    std::vector<jpeg_scan_info> scans{JpegScan({0, 1, 2}, 0, 0, 0, 9)};
    for (int c = 0; c < 3; ++c)
        scans.push_back(JpegScan({c}, 1, 63, 0, 9));
    for (int al = 8; al >= 0; --al) {
        scans.push_back(JpegScan({0, 1, 2}, 0, 0, al + 1, al));
        for (int c = 0; c < 3; ++c)
            scans.push_back(JpegScan({c}, 1, 63, al + 1, al));
    }
    return scans;
}

inline QImage SolidPicture(int width, int height, QColor colour)
{
    QImage img(width, height, QImage::Format_RGB888);
    img.fill(colour);
    return img;
}

// Encodes a picture with one of Qt's built-in writers ("BMP", "PNG").
inline std::string EncodeWithQt(const QImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, format))
        throw std::runtime_error(std::string("cannot encode a test picture as ") + format);
    return bytes.toStdString();
}

// Offset of the first byte after a marker (0xFF, code), or npos.
inline std::size_t FindJpegMarker(const std::string& jpeg, unsigned char code)
{
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF &&
            static_cast<unsigned char>(jpeg[i + 1]) == code)
            return i + 2;
    return std::string::npos;
}

// Rewrites the frame size a baseline JPEG declares in its SOF0 segment.
inline std::string WithDeclaredJpegSize(std::string jpeg, unsigned width, unsigned height)
{
    const std::size_t sof = FindJpegMarker(jpeg, 0xC0);
    if (sof == std::string::npos)
        throw std::runtime_error("no SOF0 in the test JPEG");
    // length(2) precision(1) height(2) width(2)
    jpeg[sof + 3] = static_cast<char>(height >> 8);
    jpeg[sof + 4] = static_cast<char>(height & 0xFF);
    jpeg[sof + 5] = static_cast<char>(width >> 8);
    jpeg[sof + 6] = static_cast<char>(width & 0xFF);
    return jpeg;
}

// A complete grey baseline JPEG of any size whose every block is flat, built by hand: each
// Huffman table holds one symbol with a one-bit code, so a block costs two zero bits and
// even a huge frame stays small on disk and is cheap to make.
inline std::string FlatJpeg(unsigned width, unsigned height)
{
    auto be16 = [](std::string& s, unsigned v) {
        s += static_cast<char>((v >> 8) & 0xFF);
        s += static_cast<char>(v & 0xFF);
    };
    std::string j("\xFF\xD8", 2);
    j += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');   // DQT
    j += std::string("\xFF\xC0\x00\x0B\x08", 5);                              // SOF0
    be16(j, height);
    be16(j, width);
    j += std::string("\x01\x01\x11\x00", 4);
    for (char tableClass : {'\x00', '\x10'}) {                                 // DHT DC, AC
        j += std::string("\xFF\xC4\x00\x14", 4);
        j += tableClass;
        j += '\x01';
        j += std::string(15, '\0');
        j += '\0';   // DC: difference 0; AC: end of block
    }
    j += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);         // SOS
    const std::uint64_t blocks = std::uint64_t((width + 7) / 8) * ((height + 7) / 8);
    j += std::string(static_cast<std::size_t>((blocks * 2 + 7) / 8), '\0');
    j += std::string("\xFF\xD9", 2);
    return j;
}

// Rewrites the frame size in the first SOF0, SOF2, SOF9 or SOF10 segment.
inline std::string WithDeclaredSize(std::string jpeg, unsigned width, unsigned height)
{
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        const auto code = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF &&
            (code == 0xC0 || code == 0xC2 || code == 0xC9 || code == 0xCA)) {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xFF);
            return jpeg;
        }
    }
    throw std::runtime_error("no frame header in the test JPEG");
}

// A grey progressive JPEG built by hand whose every block is flat: `dcScans` first DC
// scans (the first one real, the others repeating it, as a hostile file may), each costing
// one zero bit per block, so even a huge frame stays small and is quick to make.
inline std::string FlatProgressiveJpeg(unsigned width, unsigned height, int dcScans)
{
    auto be16 = [](std::string& s, unsigned v) {
        s += static_cast<char>((v >> 8) & 0xFF);
        s += static_cast<char>(v & 0xFF);
    };
    std::string j("\xFF\xD8", 2);
    j += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');   // DQT
    j += std::string("\xFF\xC2\x00\x0B\x08", 5);                              // SOF2
    be16(j, height);
    be16(j, width);
    j += std::string("\x01\x01\x11\x00", 4);
    j += std::string("\xFF\xC4\x00\x14\x00\x01", 6) + std::string(15, '\0') + '\0';   // DHT DC
    const std::uint64_t blocks = std::uint64_t((width + 7) / 8) * ((height + 7) / 8);
    const std::string data(static_cast<std::size_t>((blocks + 7) / 8), '\0');
    for (int s = 0; s < dcScans; ++s) {
        // SOS: DC first with one bit held back, so the DC is never complete and every
        // repeat is read.
        j += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x00\x01", 10);
        j += data;
    }
    j += std::string("\xFF\xD9", 2);
    return j;
}

inline void PutLe32(std::string& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void PutLe16(std::string& bytes, std::size_t offset, std::uint16_t value)
{
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

} // namespace vxtest
