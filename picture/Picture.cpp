#include "picture/Picture.h"
#include "picture/JpegPreview.h"
#include <QFile>
#include <QImageReader>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

// Declared sizes beyond this are not pictures anyone previews; refusing them before any
// allocation keeps a forged header from taking the machine's memory.
constexpr std::uint64_t kMaxBitmapBytes = std::uint64_t{256} * 1024 * 1024;   // as 32-bit pixels

// ---- Windows bitmap -----------------------------------------------------------------

std::uint32_t Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t Le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

// Qt's reader accepts pixel data that ends early and fills the rest silently; a bitmap
// whose header promises more than the file holds is a broken one here. `header` holds the
// file's first bytes.
bool BitmapHeaderIsSound(const unsigned char* header, std::size_t length, std::uint64_t fileSize)
{
    if (length < 26 || header[0] != 'B' || header[1] != 'M')
        return false;
    const std::uint32_t dataOffset = Le32(header + 10);
    const std::uint32_t infoSize = Le32(header + 14);
    std::uint64_t width = 0, height = 0;
    std::uint32_t bitCount = 0, compression = 0;
    if (infoSize == 12) {   // OS/2 core header
        width = Le16(header + 18);
        height = Le16(header + 20);
        bitCount = Le16(header + 24);
    } else {
        if (infoSize < 40 || length < 34)
            return false;
        const auto w = static_cast<std::int32_t>(Le32(header + 18));
        const auto h = static_cast<std::int32_t>(Le32(header + 22));
        if (w <= 0 || h == 0 || h == std::numeric_limits<std::int32_t>::min())
            return false;
        width = static_cast<std::uint64_t>(w);
        height = static_cast<std::uint64_t>(h < 0 ? -h : h);
        bitCount = Le16(header + 28);
        compression = Le32(header + 30);
    }
    if (width == 0 || height == 0 || width * height > kMaxBitmapBytes / 4)
        return false;
    if (dataOffset > fileSize)
        return false;
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    if (uncompressed && bitCount != 0) {
        const std::uint64_t rowBytes = (width * bitCount + 31) / 32 * 4;
        if (dataOffset + rowBytes * height > fileSize)
            return false;
    }
    return true;
}

PreviewPicture DecodeBitmap(int fd, std::uint64_t fileSize)
{
    unsigned char header[64];
    ssize_t n;
    do
        n = ::pread(fd, header, sizeof header, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return {PictureLoad::Unreadable, {}, {}};
    if (!BitmapHeaderIsSound(header, static_cast<std::size_t>(n), fileSize))
        return {PictureLoad::Broken, {}, {}};

    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {PictureLoad::Unreadable, {}, {}};
    // Qt's own allocation limit (128 MB) is below this project's bound for a bitmap: it is
    // raised to that bound, which the header was checked against above.
    static const bool limited = [] {
        QImageReader::setAllocationLimit(static_cast<int>(kMaxBitmapBytes >> 20));
        return true;
    }();
    (void)limited;
    QImageReader reader(&file, "bmp");
    reader.setAutoDetectImageFormat(false);   // a .bmp is read as a bitmap or not at all
    // The reader reports a top-down bitmap's height as the negative number it is stored as.
    const QSize declared = reader.size();
    const std::uint64_t width = static_cast<std::uint64_t>(std::abs(qint64{declared.width()}));
    const std::uint64_t height = static_cast<std::uint64_t>(std::abs(qint64{declared.height()}));
    if (width == 0 || height == 0 || width * height > kMaxBitmapBytes / 4)
        return {PictureLoad::Broken, {}, {}};
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {PictureLoad::Broken, {}, {}};
    return {PictureLoad::Loaded, std::move(image), {}};
}

} // namespace

PreviewPicture DecodePreviewPicture(int fd, PictureKind kind, QSize area)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {PictureLoad::Unreadable, {}, {}};
    if (kind == PictureKind::Jpeg) {
        PreviewPicture picture;
        jpegpreview::Decoded decoded = jpegpreview::DecodeJpeg(fd, area, picture.work);
        picture.result = decoded.result;
        picture.image = std::move(decoded.image);
        return picture;
    }
    return DecodeBitmap(fd, static_cast<std::uint64_t>(st.st_size));
}

} // namespace vx
