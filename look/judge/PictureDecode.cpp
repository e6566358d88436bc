#include "look/judge/JudgeSide.h"
#include "classify/Signatures.h"
#include "picture/JpegPreview.h"
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <libheif/heif.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

// Whatever a header declares, a picture decoded at full size may hold this many pixels: its
// decoded form (at most 4 bytes a pixel; Qt's own limit below catches the 8-byte ones) and
// our RGB copy of it stay within the 256 MB a picture may take.
constexpr std::uint64_t kMaxFullPixels = std::uint64_t{32} << 20;
constexpr int kQtAllocationLimitMb = 160;

std::size_t PreadSome(int fd, unsigned char* out, std::size_t size, off_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool FitsFullDecode(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 &&
           static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= kMaxFullPixels;
}

// Rows of a picture in any of Qt's formats into RGB, a band at a time so that no second
// copy of the whole picture is made. Transparent pixels become black and the colour of the
// others is kept, as a browser's canvas gives them to the reference.
bool RgbFromQImage(const QImage& image, RgbImage* out)
{
    if (image.isNull() || !FitsFullDecode(image.width(), image.height()))
        return false;
    const int w = image.width(), h = image.height();
    out->width = w;
    out->height = h;
    out->pixels.assign(std::size_t(w) * std::size_t(h) * 3, 0);
    const bool direct = image.format() == QImage::Format_RGB888;
    const bool grey = image.format() == QImage::Format_Grayscale8;
    constexpr int kBand = 64;
    for (int y0 = 0; y0 < h; y0 += kBand) {
        const int rows = std::min(kBand, h - y0);
        QImage band;
        if (!direct && !grey) {
            band = image.copy(0, y0, w, rows).convertToFormat(QImage::Format_ARGB32);
            if (band.isNull())
                return false;
        }
        for (int r = 0; r < rows; ++r) {
            std::uint8_t* dst = out->pixels.data() + (std::size_t(y0 + r) * std::size_t(w)) * 3;
            if (direct) {
                std::memcpy(dst, image.constScanLine(y0 + r), std::size_t(w) * 3);
            } else if (grey) {
                const uchar* src = image.constScanLine(y0 + r);
                for (int x = 0; x < w; ++x, dst += 3)
                    dst[0] = dst[1] = dst[2] = src[x];
            } else {
                const auto* src = reinterpret_cast<const QRgb*>(band.constScanLine(r));
                for (int x = 0; x < w; ++x, dst += 3) {
                    if (qAlpha(src[x]) == 0)
                        continue;
                    dst[0] = static_cast<std::uint8_t>(qRed(src[x]));
                    dst[1] = static_cast<std::uint8_t>(qGreen(src[x]));
                    dst[2] = static_cast<std::uint8_t>(qBlue(src[x]));
                }
            }
        }
    }
    return true;
}

bool DecodeJpegForLook(int fd, RgbImage* out)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    DecodeWork work;
    const jpegpreview::Decoded decoded =
        jpegpreview::DecodeJpeg(fd, QSize(kLookInputSide, kLookInputSide), work);
    if (decoded.result != PictureLoad::Loaded)
        return false;
    return RgbFromQImage(decoded.image, out);
}

bool DecodeWithQt(int fd, const char* format, RgbImage* out)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return false;
    QImageReader::setAllocationLimit(kQtAllocationLimitMb);
    QImageReader reader(&file, format);
    reader.setAutoTransform(false);
    // The declared size first: a picture too big to judge costs no decoding.
    const QSize size = reader.size();
    if (!FitsFullDecode(size.width(), size.height()))
        return false;
    QImage image;
    if (!reader.read(&image))   // the first frame of an animation
        return false;
    return RgbFromQImage(image, out);
}

// libheif reads through this from the descriptor, never past the file's end as it was.
struct HeifSource {
    int fd = -1;
    std::int64_t size = 0;
    std::int64_t position = 0;
};

std::int64_t HeifPosition(void* userdata)
{
    return static_cast<HeifSource*>(userdata)->position;
}

int HeifRead(void* data, std::size_t size, void* userdata)
{
    auto& s = *static_cast<HeifSource*>(userdata);
    if (s.position < 0 || static_cast<std::uint64_t>(s.position) + size > static_cast<std::uint64_t>(s.size))
        return 1;
    const std::size_t n = PreadSome(s.fd, static_cast<unsigned char*>(data), size, s.position);
    if (n != size)
        return 1;
    s.position += static_cast<std::int64_t>(n);
    return 0;
}

int HeifSeek(std::int64_t position, void* userdata)
{
    auto& s = *static_cast<HeifSource*>(userdata);
    if (position < 0 || position > s.size)
        return 1;
    s.position = position;
    return 0;
}

heif_reader_grow_status HeifWaitForSize(std::int64_t target, void* userdata)
{
    return target <= static_cast<HeifSource*>(userdata)->size ? heif_reader_grow_status_size_reached
                                                              : heif_reader_grow_status_size_beyond_eof;
}

bool DecodeHeif(int fd, std::int64_t fileSize, RgbImage* out)
{
    HeifSource source{fd, fileSize, 0};
    heif_reader reader{};
    reader.reader_api_version = 1;
    reader.get_position = HeifPosition;
    reader.read = HeifRead;
    reader.seek = HeifSeek;
    reader.wait_for_file_size = HeifWaitForSize;

    const std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                             heif_context_free);
    if (!context)
        return false;
    heif_context_set_maximum_image_size_limit(context.get(), 1 << 15);
    if (heif_context_read_from_reader(context.get(), &reader, &source, nullptr).code != heif_error_Ok)
        return false;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return false;
    const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
        rawHandle, heif_image_handle_release);
    if (!FitsFullDecode(heif_image_handle_get_width(handle.get()),
                        heif_image_handle_get_height(handle.get())))
        return false;
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          nullptr)
            .code != heif_error_Ok)
        return false;
    const std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage,
                                                                          heif_image_release);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved,
                                                              &stride);
    if (!plane || !FitsFullDecode(w, h) || stride < w * 3)
        return false;
    out->width = w;
    out->height = h;
    out->pixels.resize(std::size_t(w) * std::size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        std::memcpy(out->pixels.data() + std::size_t(y) * std::size_t(w) * 3,
                    plane + std::size_t(y) * std::size_t(stride), std::size_t(w) * 3);
    return true;
}

} // namespace

bool DecodePictureForLook(int fd, RgbImage* out)
{
    if (!out)
        return false;
    *out = RgbImage{};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::array<unsigned char, kSignatureBytes> head{};
    const std::size_t got = PreadSome(fd, head.data(), head.size(), 0);
    RgbImage picture;
    bool ok = false;
    switch (MatchSignature(std::span<const unsigned char>(head.data(), got))) {
    case ContentType::Jpeg: ok = DecodeJpegForLook(fd, &picture); break;
    case ContentType::Png: ok = DecodeWithQt(fd, "png", &picture); break;
    case ContentType::Gif: ok = DecodeWithQt(fd, "gif", &picture); break;
    case ContentType::Bmp: ok = DecodeWithQt(fd, "bmp", &picture); break;
    case ContentType::Tiff: ok = DecodeWithQt(fd, "tiff", &picture); break;
    case ContentType::WebP: ok = DecodeWithQt(fd, "webp", &picture); break;
    case ContentType::Heif:
    case ContentType::Avif: ok = DecodeHeif(fd, st.st_size, &picture); break;
    default: break;
    }
    if (!ok)
        return false;
    *out = std::move(picture);
    return true;
}

} // namespace vx
