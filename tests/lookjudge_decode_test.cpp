// Decoding pictures for the model: every format by its content, the odd kinds of picture,
// and input that must be refused without harm.
#include "look/judge/JudgeJobs.h"
#include "look/judge/JudgeSide.h"
#include "platform/UniqueFd.h"
#include "tests/support/PictureFiles.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <libheif/heif.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Encodes the picture in memory through Qt's writer for the named format. A failure is recorded
// but the bytes are still returned, so that case then fails at decoding instead of stopping the
// whole test.
std::string Encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        ADD_FAILURE() << "cannot write a " << format << " picture: " << writer.errorString().toStdString();
    return bytes.toStdString();
}

// Defaults to RGB888, an opaque format, so lossless encodings decode to exactly the fill colour.
QImage Filled(int w, int h, QColor colour, QImage::Format format = QImage::Format_RGB888)
{
    QImage image(w, h, format);
    image.fill(colour);
    return image;
}

// The reflected CRC-32 that PNG chunks carry; `0u - (crc & 1u)` is all ones when the low bit is
// set and zero otherwise, so the polynomial is applied without a branch.
std::uint32_t Crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Most significant byte first; for example, 0x01020304 becomes the bytes 01 02 03 04.
std::string Be32(std::uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string PngChunk(const std::string& type, const std::string& data)
{
    // The length counts the data alone, while the checksum covers type and data; an empty IEND is
    // therefore 12 bytes with a length of 0.
    return Be32(static_cast<std::uint32_t>(data.size())) + type + data + Be32(Crc32(type + data));
}

// A PNG whose header declares a huge picture over a few bytes of data.
std::string DeclaredPng(std::uint32_t w, std::uint32_t h)
{
    // Width and height as declared, followed by five fixed bytes, for the 13-byte header body.
    const std::string ihdr = Be32(w) + Be32(h) + std::string("\x08\x02\x00\x00\x00", 5);
    const std::string idat("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat) +
           PngChunk("IEND", "");
}

// A JPEG whose frame header declares a huge picture, then nothing.
std::string DeclaredJpeg(std::uint16_t w, std::uint16_t h)
{
    std::string jpeg = vxtest::EncodeJpeg(Filled(16, 16, Qt::gray));
    // Searches with an explicit length of 2 for the frame marker; this relies on the encoder
    // writing that baseline frame header.
    const std::size_t sof = jpeg.find("\xFF\xC0", 0, 2);
    // After the two marker bytes come a two-byte segment length and a one-byte precision, so
    // height is at +5..+6 and width at +7..+8, both big-endian.
    jpeg[sof + 5] = char(h >> 8);
    jpeg[sof + 6] = char(h);
    jpeg[sof + 7] = char(w >> 8);
    jpeg[sof + 8] = char(w);
    return jpeg;
}

// Two 2 x 2 frames, red then blue.
std::string AnimatedGif()
{
    // The signature and the logical screen descriptor, 13 bytes in all; the six bytes that follow
    // are the two entries of the global colour table.
    std::string gif("GIF89a\x02\x00\x02\x00\x80\x00\x00", 13);
    gif += std::string("\xFF\x00\x00\x00\x00\xFF", 6);                          // red, blue
    gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);       // loop
    // Each frame is a graphic control block and then an image descriptor over the whole 2 x 2
    // area, followed by the minimum code size, one data sub-block of lzw.size() bytes and the zero
    // block that ends it.
    auto frame = [](const std::string& lzw) {
        return std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8) +               // 0.1 s
               std::string("\x2C\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10) + '\x02' +
               char(lzw.size()) + lzw + '\x00';
    };
    gif += frame(std::string("\x84\x51", 2));   // four pixels of colour 0
    gif += frame(std::string("\x8C\x53", 2));   // four pixels of colour 1
    // The trailer byte ends the file after the second frame.
    return gif + '\x3B';
}

std::string Box(const std::string& type, const std::string& body)
{
    // The size includes the 8-byte header; a body of 4 bytes gives a size of 12.
    return Be32(static_cast<std::uint32_t>(8 + body.size())) + type + body;
}

// An ISO base media file of the HEIF family with a picture handler but no item at all.
std::string HeifWithoutImage()
{
    const std::string ftyp = Box("ftyp", "heic" + Be32(0) + "mif1heic");
    // The handler body is a zero version and flags, a zero field, the handler type, reserved zeros
    // and an empty name; nothing ever describes an item, so there is no picture to decode.
    const std::string hdlr = Box("hdlr", Be32(0) + Be32(0) + "pict" + std::string(12, '\0') + '\0');
    // meta is a full box, so its body starts with four zero bytes of version and flags before the
    // handler.
    return ftyp + Box("meta", Be32(0) + hdlr);
}

// A real HEIF or AVIF picture, when libheif has an encoder for it here.
std::optional<std::string> HeifPicture(heif_compression_format format, int w, int h)
{
    // Yields nothing when this libheif has no encoder for the format or when any step fails; the
    // image, the encoder and the context are released on every path.
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    std::optional<std::string> result;
    heif_image* image = nullptr;
    // Short-circuit order means a plane is added only once the image exists, and pixels are
    // written only once the plane exists.
    if (heif_context_get_encoder_for_format(ctx, format, &encoder).code == heif_error_Ok &&
        heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code ==
            heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, w, h, 8).code == heif_error_Ok) {
        int stride = 0;
        std::uint8_t* p = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows are addressed by the stride libheif reports, which can be larger than w *
                // 3.
                p[y * stride + x * 3] = 200;
                p[y * stride + x * 3 + 1] = 40;
                p[y * stride + x * 3 + 2] = 40;
            }
        // Lossy at quality 90, so the colour comes back only near (200, 40, 40); the test allows
        // 16.
        heif_encoder_set_lossy_quality(encoder, 90);
        if (heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok) {
            heif_writer writer{};
            writer.writer_api_version = 1;
            // A lambda without captures converts to the plain function pointer the writer needs;
            // the target string travels through userdata, the &bytes passed to heif_context_write.
            writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
                static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
                return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
            };
            std::string bytes;
            if (heif_context_write(ctx, &writer, &bytes).code == heif_error_Ok)
                result = bytes;
        }
    }
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(ctx);
    return result;
}

// By default this expects the picture to be refused. A first[0] of -1 leaves the top left pixel
// unchecked, and tolerance bounds each channel's difference from it.
struct Expect {
    bool decodes = false;
    int width = 0, height = 0;
    std::array<int, 3> first{-1, -1, -1};   // the top left pixel, when checked
    int tolerance = 0;
};

Expect Decodes(int w, int h, std::array<int, 3> first = {-1, -1, -1}, int tolerance = 0)
{
    return {true, w, h, first, tolerance};
}

// Value-initialised, so decodes is false: the picture must be refused.
const Expect kRefused{};

// Samples that hold the same pixels at the same places; the first difference is named.
void ExpectSameSamples(const vx::LookSamples& got, const vx::LookSamples& want, const std::string& what)
{
    // The geometry and the size are asserted first, so the mismatch below never reads past the end
    // of `want`'s pixels.
    ASSERT_EQ(got.width, want.width) << what;
    ASSERT_EQ(got.height, want.height) << what;
    ASSERT_EQ(got.rows, want.rows) << what;
    ASSERT_EQ(got.columns, want.columns) << what;
    ASSERT_EQ(got.pixels.size(), want.pixels.size()) << what;
    const auto diff = std::mismatch(got.pixels.begin(), got.pixels.end(), want.pixels.begin());
    if (diff.first != got.pixels.end()) {
        // Three bytes per sample; sample i lies in sampled row i / columns.size() and sampled
        // column i % columns.size(). With 224 columns, byte 2000 is sample 666, which is rows[2]
        // and columns[218].
        const std::size_t i = std::size_t(diff.first - got.pixels.begin()) / 3;
        ADD_FAILURE() << what << ": pixel of row " << want.rows[i / want.columns.size()] << ", column "
                      << want.columns[i % want.columns.size()] << " differs: " << int(*diff.first)
                      << " instead of " << int(*diff.second);
    }
}

// Writes the bytes to a file, decodes the whole picture, then samples the same file where the
// model reads. It checks that both succeed or fail together and that, on success, the samples
// equal those taken from the whole decode.
vx::RgbImage DecodeBytes(const vxtest::TempDir& dir, const std::string& name, const std::string& bytes,
                         bool* decoded)
{
    const std::string path = dir.File(name, bytes);
    const vx::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // EXPECT rather than ASSERT because this helper returns a value; a bad descriptor then shows
    // up as a refused decode.
    EXPECT_TRUE(fd.ok());
    // Wherever the descriptor stands, the picture is read from its start.
    ::lseek(fd.get(), 0, SEEK_END);
    // Left default-constructed, so on refusal the callers can check for a width of 0 and no
    // pixels.
    vx::RgbImage image;
    *decoded = vx::DecodePictureForLook(fd.get(), &image);
    // What the judge decodes of it, only where the model reads, is the same.
    ::lseek(fd.get(), 0, SEEK_END);
    vx::LookSamples samples;
    // Sampling must succeed exactly when the whole decode does, for every case.
    EXPECT_EQ(vx::SamplePictureForLook(fd.get(), &samples), *decoded) << name;
    if (*decoded)
        ExpectSameSamples(samples, vx::LookSamplesOf(image), name);
    return image;
}

TEST(LookDecode, EachKindOfPictureGivesItsPixelsOrIsRefused)
{
    QImage palette(3, 2, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(10, 200, 30), qRgb(0, 0, 0)});
    // Every index is 0, so the top left pixel is the table's first colour, (10, 200, 30).
    palette.fill(0);
    QImage grey(5, 4, QImage::Format_Grayscale8);
    grey.fill(77);
    QImage deep(4, 3, QImage::Format_RGBA64);
    // 16-bit channels; 0x8000 and 0x4000 come out near 128 and 64, and the case allows a
    // difference of 1 for how 16 bits are rounded to 8.
    deep.fill(QColor::fromRgba64(0x8000, 0x4000, 0xFFFF, 0xFFFF));
    vxtest::JpegOptions cmyk;
    cmyk.colorSpace = JCS_CMYK;
    vxtest::JpegOptions greyJpeg;
    greyJpeg.colorSpace = JCS_GRAYSCALE;
    vxtest::JpegOptions progressive;
    progressive.progressive = true;
    const std::string png = Encode(Filled(40, 30, QColor(90, 160, 220)), "png");
    const std::string jpeg = vxtest::EncodeJpeg(Filled(300, 200, QColor(200, 60, 60)));

    struct Case {
        const char* name;
        std::function<std::string()> bytes;
        Expect expect;
    };
    // The bytes are built by lambdas, so large pictures such as 1 x 30000 or 6000 x 5600 are
    // encoded only while their own case runs.
    const Case cases[] = {
        {"1 x 1 PNG", [] { return Encode(Filled(1, 1, QColor(1, 2, 3)), "png"); }, Decodes(1, 1, {1, 2, 3})},
        {"1 x 30000 PNG", [] { return Encode(Filled(1, 30000, QColor(9, 8, 7)), "png"); },
         Decodes(1, 30000, {9, 8, 7})},
        {"30000 x 30000 declared PNG", [] { return DeclaredPng(30000, 30000); }, kRefused},
        {"30000 x 30000 declared JPEG", [] { return DeclaredJpeg(30000, 30000); }, kRefused},
        {"palette PNG", [&] { return Encode(palette, "png"); }, Decodes(3, 2, {10, 200, 30})},
        {"grey PNG", [&] { return Encode(grey, "png"); }, Decodes(5, 4, {77, 77, 77})},
        {"16-bit PNG", [&] { return Encode(deep, "png"); }, Decodes(4, 3, {128, 64, 255}, 1)},
        {"animated GIF: the first frame", [] { return AnimatedGif(); }, Decodes(2, 2, {255, 0, 0})},
        {"BMP", [] { return Encode(Filled(7, 5, QColor(11, 22, 33)), "bmp"); }, Decodes(7, 5, {11, 22, 33})},
        {"TIFF", [] { return Encode(Filled(6, 6, QColor(44, 55, 66)), "tiff"); }, Decodes(6, 6, {44, 55, 66})},
        {"WebP", [] { return Encode(Filled(32, 32, QColor(200, 40, 40)), "webp"); },
         Decodes(32, 32, {200, 40, 40}, 12)},
        // JPEGs: at full size, as the model's reference decodes them.
        {"JPEG smaller than the model", [&] { return jpeg; }, Decodes(300, 200, {200, 60, 60}, 4)},
        {"JPEG 2000 x 1500", [] { return vxtest::EncodeJpeg(Filled(2000, 1500, Qt::white)); },
         Decodes(2000, 1500, {255, 255, 255}, 1)},
        {"JPEG 1500 x 4000", [] { return vxtest::EncodeJpeg(Filled(1500, 4000, Qt::white)); },
         Decodes(1500, 4000, {255, 255, 255}, 1)},
        {"progressive JPEG 1800 x 1800", [&] { return vxtest::EncodeJpeg(Filled(1800, 1800, Qt::black), progressive); },
         Decodes(1800, 1800, {0, 0, 0}, 1)},
        // Beyond 32 megapixels at full size: not decoded, however little the file holds.
        {"JPEG 6000 x 5600", [] { return vxtest::EncodeJpeg(Filled(6000, 5600, Qt::white)); }, kRefused},
        {"CMYK JPEG", [&] { return vxtest::EncodeJpeg(Filled(16, 16, QColor(0, 0, 255)), cmyk); },
         Decodes(16, 16, {0, 0, 255}, 4)},
        {"grey JPEG", [&] { return vxtest::EncodeJpeg(Filled(16, 16, QColor(100, 100, 100)), greyJpeg); },
         Decodes(16, 16, {100, 100, 100}, 2)},
        {"truncated PNG", [&] { return png.substr(0, png.size() / 2); }, kRefused},
        {"truncated JPEG", [&] { return jpeg.substr(0, jpeg.size() / 2); }, kRefused},
        {"PNG signature then garbage", [] { return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(500, '\x5a'); },
         kRefused},
        {"garbage", [] { return std::string(4096, '\x17'); }, kRefused},
        {"empty", [] { return std::string(); }, kRefused},
        {"HEIF with no image", [] { return HeifWithoutImage(); }, kRefused},
        {"HEIF signature then garbage", [] { return HeifWithoutImage().substr(0, 24) + std::string(300, '\x01'); },
         kRefused},
        {"a film is no picture", [] { return Box("ftyp", "isom" + Be32(0) + "isomavc1") + std::string(100, '\0'); },
         kRefused},
    };
    vxtest::TempDir dir;
    // A new file name per case, so no case reads a file an earlier case wrote.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool decoded = false;
        const vx::RgbImage image = DecodeBytes(dir, "p" + std::to_string(n++), c.bytes(), &decoded);
        const Expect& e = c.expect;
        ASSERT_EQ(decoded, e.decodes);
        // A refused picture must come back empty, never partly filled.
        if (!decoded) {
            EXPECT_EQ(image.width, 0);
            EXPECT_TRUE(image.pixels.empty());
            continue;
        }
        EXPECT_EQ(image.width, e.width);
        EXPECT_EQ(image.height, e.height);
        // The pixels are packed RGB with no row padding: width * height * 3 bytes.
        ASSERT_EQ(image.pixels.size(), std::size_t(image.width) * std::size_t(image.height) * 3);
        // The loop body never runs when first[0] is -1, so those cases check only the size.
        for (int k = 0; k < 3 && e.first[0] >= 0; ++k) {
            EXPECT_NEAR(image.pixels[std::size_t(k)], e.first[std::size_t(k)], e.tolerance) << "channel " << k;
        }
    }
}

// Transparent parts are put over white, as viewers show them on a light background: a
// pixel that does not show at all becomes white, a half-transparent one is mixed with
// white, an opaque one keeps its colour; a lone transparent pixel is a white picture.
TEST(LookDecode, TransparentPixelsAreSeenOverWhite)
{
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(250, 100, 50, 0));
    image.setPixel(1, 0, qRgba(250, 100, 50, 128));
    image.setPixel(2, 0, qRgba(250, 100, 50, 255));
    QImage palette(2, 1, QImage::Format_Indexed8);
    palette.setColorTable({qRgba(0, 0, 0, 0), qRgba(10, 20, 30, 255)});
    palette.setPixel(0, 0, 0);
    palette.setPixel(1, 0, 1);
    QImage lone(1, 1, QImage::Format_ARGB32);
    lone.fill(qRgba(0, 0, 0, 0));
    // Alpha 128 over white, rounded: mixed(250) = (32000 + 32385 + 127) / 255 = 252, and
    // mixed(100) = 177.
    auto mixed = [](int v) { return std::uint8_t((v * 128 + 255 * 127 + 127) / 255); };
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::uint8_t> pixels;
    } cases[] = {
        {"PNG with alpha", Encode(image, "png"),
         {255, 255, 255, mixed(250), mixed(100), mixed(50), 250, 100, 50}},
        {"palette PNG with a transparent entry", Encode(palette, "png"), {255, 255, 255, 10, 20, 30}},
        {"lossless WebP with alpha", Encode(image, "webp"), {}},
        {"1 x 1 transparent PNG", Encode(lone, "png"), {255, 255, 255}},
    };
    vxtest::TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool decoded = false;
        const vx::RgbImage rgb = DecodeBytes(dir, "t" + std::to_string(n++), c.bytes, &decoded);
        ASSERT_TRUE(decoded);
        // Where no exact pixels are given, only the first pixel, fully transparent, is checked to
        // be near white.
        if (!c.pixels.empty())
            EXPECT_EQ(rgb.pixels, c.pixels);
        else
            EXPECT_GE(rgb.pixels[0], 250) << "the transparent pixel is white";
    }
    // The lone transparent pixel is judged like any picture.
    bool decoded = false;
    const vx::RgbImage white = DecodeBytes(dir, "lone.png", Encode(lone, "png"), &decoded);
    vx::LookModel model;
    std::string error;
    // Needs the real model file at LookModelPath(); the test stops here when it cannot be loaded.
    ASSERT_TRUE(model.Load(vx::LookModelPath(), &error)) << error;
    float sum = 0;
    for (float p : model.Classify(white))
        sum += p;
    // The classifier's outputs are taken as a distribution, so they sum to 1 within 1e-4 even for
    // a blank white picture.
    EXPECT_NEAR(sum, 1.0f, 1e-4f);
}

// The EXIF block of a JPEG's APP1 segment holding one orientation entry; `declared` the
// segment length to write (0: the true one), `ifdOffset` where the directory is said to be.
std::string ExifSegment(unsigned orientation, unsigned declared = 0, std::uint32_t ifdOffset = 8,
                        bool bigEndian = true)
{
    // Both helpers follow the byte order chosen for the block; "MM" marks big-endian and "II"
    // little-endian.
    auto u16 = [&](unsigned v) {
        return bigEndian ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)};
    };
    auto u32 = [&](std::uint32_t v) { return bigEndian ? Be32(v) : std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // The TIFF header is the order mark, the value 42, and the offset of the first directory; the
    // default of 8 places it right after this header.
    std::string tiff = (bigEndian ? std::string("MM") : std::string("II")) + u16(42) + u32(ifdOffset);
    // One directory entry holding `orientation` as a 16-bit value, padded to four bytes, then a
    // zero offset to the next directory.
    tiff += u16(1) + u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0) + u32(0);
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    // The length counts itself and the body but not the marker: 6 + 26 bytes of body + 2 gives 34
    // when nothing else is declared.
    const unsigned length = declared ? declared : unsigned(body.size() + 2);
    return std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + body;
}

std::string WithExif(const std::string& jpeg, const std::string& segment)
{
    // Inserted right after the first two bytes, the start-of-image marker, so the EXIF segment is
    // the first one in the file.
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// What a picture stored for orientation `o` holds: the upright one turned the other way.
QImage StoredFor(const QImage& upright, int o)
{
    // Each case applies the opposite of the turn or mirror that orientation `o` undoes; 5 through
    // 8 swap width and height, so the 48 x 32 picture is stored as 32 x 48.
    switch (o) {
    case 2: return upright.mirrored(true, false);
    case 3: return upright.mirrored(true, true);
    case 4: return upright.mirrored(false, true);
    // A transpose across the main diagonal.
    case 5: return upright.transformed(QTransform(0, 1, 1, 0, 0, 0));
    case 6: return upright.transformed(QTransform().rotate(-90));
    case 7: return upright.transformed(QTransform(0, -1, -1, 0, 0, 0));
    case 8: return upright.transformed(QTransform().rotate(90));
    default: return upright;
    }
}

// Four quarters of four colours: any turn or mirror shows.
QImage Asymmetric()
{
    // Quarters of 24 x 16 pixels each.
    QImage image(48, 32, QImage::Format_RGB888);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            image.setPixelColor(x, y, x < 24 ? (y < 16 ? QColor(230, 30, 30) : QColor(30, 200, 30))
                                             : (y < 16 ? QColor(30, 30, 230) : QColor(240, 240, 240)));
    return image;
}

void ExpectLooksLike(const vx::RgbImage& rgb, const QImage& upright, int tolerance)
{
    ASSERT_EQ(rgb.width, upright.width());
    ASSERT_EQ(rgb.height, upright.height());
    int worst = 0;
    // The middle of each quarter, away from the edges where JPEG smears the colours.
    const int w = upright.width(), h = upright.height();
    // For 48 x 32 these are x 12 and 36, y 8 and 24: the middle of each quarter.
    for (int y : {h / 4, 3 * h / 4})
        for (int x : {w / 4, 3 * w / 4}) {
            const QColor want = upright.pixelColor(x, y);
            // Packed RGB: the pixel (x, y) starts at byte (y * width + x) * 3.
            const std::uint8_t* got = rgb.pixels.data() + (std::size_t(y) * std::size_t(rgb.width) + std::size_t(x)) * 3;
            worst = std::max({worst, std::abs(got[0] - want.red()), std::abs(got[1] - want.green()),
                              std::abs(got[2] - want.blue())});
        }
    EXPECT_LE(worst, tolerance);
}

// A JPEG stored turned or mirrored, with the EXIF orientation that says so, decodes to the
// upright picture; values outside 1..8 and EXIF blocks that lie are taken as upright.
TEST(LookDecode, ExifOrientationTurnsJpegsUpright)
{
    const QImage upright = Asymmetric();
    vxtest::TempDir dir;
    vxtest::JpegOptions best;
    best.quality = 95;
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        // Every orientation in both byte orders, since the decoder must read the entries in either
        // order.
        for (bool bigEndian : {true, false}) {
            const std::string jpeg = vxtest::EncodeJpeg(StoredFor(upright, o), best);
            bool decoded = false;
            const vx::RgbImage rgb = DecodeBytes(dir, "o" + std::to_string(o),
                                                 WithExif(jpeg, ExifSegment(unsigned(o), 0, 8, bigEndian)), &decoded);
            ASSERT_TRUE(decoded);
            ExpectLooksLike(rgb, upright, 12);
        }
    }
    // These bad cases must be left exactly as stored, not turned, so they are compared against
    // asStored rather than the upright picture.
    const std::string stored = vxtest::EncodeJpeg(StoredFor(upright, 6), best);
    const QImage asStored = StoredFor(upright, 6);
    struct Case {
        const char* name;
        std::string segment;
    } cases[] = {
        {"orientation 0", ExifSegment(0)},
        {"orientation 9", ExifSegment(9)},
        {"orientation 255", ExifSegment(255)},
        {"a segment shorter than its directory", ExifSegment(6, 20)},
        {"a directory said to lie past the segment", ExifSegment(6, 0, 4000)},
        {"a directory said to lie at 2^32 - 1", ExifSegment(6, 0, 0xFFFFFFFFu)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool decoded = false;
        const vx::RgbImage rgb = DecodeBytes(dir, "bad", WithExif(stored, c.segment), &decoded);
        ASSERT_TRUE(decoded);
        ExpectLooksLike(rgb, asStored, 12);
    }
    // A segment that says it is longer than the whole file: the picture is broken, and
    // nothing is read past the file's end.
    bool decoded = true;
    // The declared 60000 bytes reach past the end of the file, and the whole picture is refused
    // rather than only its orientation ignored.
    DecodeBytes(dir, "long", WithExif(stored, ExifSegment(6, 60000)), &decoded);
    EXPECT_FALSE(decoded);
}

// The judge decodes a JPEG only where the model's resize reads it (inverse DCT, chroma
// and colour of those samples alone, rows of blocks streamed): every kind of JPEG gives
// exactly the pixels there of the whole decode (DecodeBytes compares them), whatever its
// sampling, colour space, scans, restarts, odd size or orientation.
TEST(LookDecode, JpegSampledWhereTheModelReadsEqualsTheWholeDecode)
{
    using Sampling = std::vector<std::pair<int, int>>;
    // Each pair is read here as a component's horizontal and vertical sampling factors, luma
    // first, matching names such as 4:2:0 and 4:2:2; an empty list, used for grey and CMYK, leaves
    // the encoder's own choice.
    const Sampling s420{{2, 2}, {1, 1}, {1, 1}}, s422{{2, 1}, {1, 1}, {1, 1}}, s440{{1, 2}, {1, 1}, {1, 1}},
        s444{{1, 1}, {1, 1}, {1, 1}}, s411{{4, 1}, {1, 1}, {1, 1}}, s32{{3, 2}, {1, 1}, {1, 1}},
        sChromaBigger{{1, 1}, {2, 2}, {1, 2}};
    struct Case {
        const char* name;
        int width, height;
        vxtest::JpegOptions options;
        unsigned orientation = 1;
    };
    auto with = [](Sampling sampling, J_COLOR_SPACE space = JCS_RGB) {
        vxtest::JpegOptions o;
        o.sampling = std::move(sampling);
        o.colorSpace = space;
        return o;
    };
    vxtest::JpegOptions progressive = with(s420), restarts = with(s422), restartsEvery = with(s420),
                        arithmetic = with(s420), separateScans = with(s420), greyProgressive = with({}, JCS_GRAYSCALE),
                        progressive444 = with(s444);
    // Chained assignment: all three become progressive.
    progressive.progressive = greyProgressive.progressive = progressive444.progressive = true;
    restarts.restartInterval = 7;
    restartsEvery.restartInterval = 1;
    arithmetic.arithmetic = true;
    // Three scans, each coding one component alone, instead of one scan of all three components
    // together.
    separateScans.scans = {vxtest::JpegScan({0}, 0, 63, 0, 0), vxtest::JpegScan({1}, 0, 63, 0, 0),
                           vxtest::JpegScan({2}, 0, 63, 0, 0)};
    std::vector<Case> cases = {
        {"1 x 1", 1, 1, with(s420)},
        {"7 x 5", 7, 5, with(s420)},
        {"225 x 3", 225, 3, with(s420)},
        {"3 x 500", 3, 500, with(s422)},
        {"224 x 224", 224, 224, with(s420)},
        {"4:2:0 odd size", 641, 479, with(s420)},
        {"4:2:2", 1001, 333, with(s422)},
        {"4:4:0", 333, 517, with(s440)},
        {"4:4:4", 517, 401, with(s444)},
        {"4:1:1", 803, 211, with(s411)},
        {"3 x 2 luma", 451, 299, with(s32)},
        {"chroma finer than luma", 301, 207, with(sChromaBigger)},
        {"grey", 613, 457, with({}, JCS_GRAYSCALE)},
        {"CMYK", 459, 311, with({}, JCS_CMYK)},
        {"progressive", 707, 505, progressive},
        {"progressive 4:4:4", 301, 203, progressive444},
        {"progressive grey", 455, 229, greyProgressive},
        {"restart interval 7", 605, 403, restarts},
        {"restart after every MCU", 231, 229, restartsEvery},
        {"arithmetic coding", 333, 251, arithmetic},
        {"one scan per component", 457, 301, separateScans},
    };
    // Every orientation on a baseline, a progressive and a 4:2:2 picture, adding 24 cases.
    for (unsigned o = 1; o <= 8; ++o) {
        cases.push_back({"orientation", 301, 203, with(s420), o});
        cases.push_back({"orientation, progressive", 203, 301, progressive, o});
        cases.push_back({"orientation, 4:2:2", 451, 229, with(s422), o});
    }
    vxtest::TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        // The orientation is part of the trace name, so the 24 added cases can be told apart.
        const std::string name = std::string(c.name) + " " + std::to_string(c.orientation);
        SCOPED_TRACE(name);
        std::string jpeg = vxtest::EncodeJpeg(vxtest::TexturedPicture(c.width, c.height), c.options);
        if (c.orientation != 1)
            jpeg = WithExif(jpeg, ExifSegment(c.orientation));
        bool decoded = false;
        const vx::RgbImage whole = DecodeBytes(dir, "s" + std::to_string(n++) + ".jpg", jpeg, &decoded);
        EXPECT_TRUE(decoded);
        // Orientations 5..8 transpose the picture, so 301 x 203 stored with orientation 6 decodes
        // 203 wide.
        const bool swaps = c.orientation >= 5;
        EXPECT_EQ(whole.width, swaps ? c.height : c.width);
    }
}

// A PNG's eXIf chunk before its picture data turns it upright.
TEST(LookDecode, PngExifTurnsItUpright)
{
    const QImage upright = Asymmetric();
    vxtest::TempDir dir;
    for (int o : {3, 6, 8}) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        const std::string png = Encode(StoredFor(upright, o), "png");
        // After IHDR (8 bytes of signature, 25 of IHDR), before the picture data.
        const std::string exif = ExifSegment(unsigned(o)).substr(10);
        const std::string withExif = png.substr(0, 33) + PngChunk("eXIf", exif) + png.substr(33);
        bool decoded = false;
        const vx::RgbImage rgb = DecodeBytes(dir, "p" + std::to_string(o), withExif, &decoded);
        ASSERT_TRUE(decoded);
        // PNG is lossless, so the turned picture must match exactly.
        ExpectLooksLike(rgb, upright, 0);
    }
}

// A picture whose full-size decode is over the bounds is not judged (and never reaches
// the model).
TEST(LookDecode, APictureOverTheBoundsIsNotJudged)
{
    vxtest::TempDir dir;
    // 6000 x 5600 is 33.6 megapixels, over the 32-megapixel full-size bound.
    const std::string path = dir.File("huge.jpg", vxtest::EncodeJpeg(Filled(6000, 5600, Qt::white)));
    const vx::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    int calls = 0;
    // The classifier only counts its calls; zero calls shows the model was never reached.
    const vx::LookVerdict v = vx::JudgePictureFile(fd.get(), [&](const vx::LookSamples&) {
        ++calls;
        return vx::LookProbabilities{0, 1, 0, 0, 0};
    });
    EXPECT_FALSE(v.judged);
    EXPECT_EQ(calls, 0);
}

// HEIF and AVIF through libheif, when this system's libheif can also write them.
TEST(LookDecode, HeifAndAvifPictures)
{
    vxtest::TempDir dir;
    int tried = 0;
    for (const auto& [name, format] : {std::pair{"heif", heif_compression_HEVC},
                                       std::pair{"avif", heif_compression_AV1}}) {
        SCOPED_TRACE(name);
        const auto bytes = HeifPicture(format, 64, 48);
        // A format without an encoder here is skipped rather than failed.
        if (!bytes)
            continue;
        ++tried;
        bool decoded = false;
        const vx::RgbImage image = DecodeBytes(dir, name, *bytes, &decoded);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(image.width, 64);
        EXPECT_EQ(image.height, 48);
        EXPECT_NEAR(image.pixels[0], 200, 16);
        EXPECT_NEAR(image.pixels[1], 40, 16);
        // Cut short, the same file is refused.
        const vx::RgbImage cut = DecodeBytes(dir, std::string(name) + "-cut", bytes->substr(0, bytes->size() * 2 / 3),
                                             &decoded);
        EXPECT_FALSE(decoded);
    }
    // The test counts as skipped only when neither format could be written.
    if (tried == 0)
        GTEST_SKIP() << "libheif has no HEVC or AV1 encoder here";
}

// Only a regular file is read: a FIFO, a folder or a closed descriptor is refused at once.
TEST(LookDecode, OnlyRegularFilesAreRead)
{
    vxtest::TempDir dir;
    const std::string fifo = dir.path() + "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Read-write and non-blocking, so opening the FIFO does not wait for a writer at the other
    // end.
    const vx::UniqueFd pipe(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    const vx::UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(pipe.ok());
    ASSERT_TRUE(folder.ok());
    vx::RgbImage image;
    EXPECT_FALSE(vx::DecodePictureForLook(pipe.get(), &image));
    EXPECT_FALSE(vx::DecodePictureForLook(folder.get(), &image));
    EXPECT_FALSE(vx::DecodePictureForLook(-1, &image));
    // A null output is refused as well, even when the descriptor itself would also be refused.
    EXPECT_FALSE(vx::DecodePictureForLook(folder.get(), nullptr));
}

} // namespace
