#include "look/judge/JudgeSide.h"
#include "classify/Signatures.h"
#include "picture/JpegPreview.h"
#include "picture/Orientation.h"
#include "platform/FileHead.h"
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <libheif/heif.h>
#include <malloc.h>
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

bool FitsFullDecode(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 &&
           static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= kMaxFullPixels;
}

// Judging decodes a JPEG at full size as the model's reference pipeline does (jpeg-js's
// pixels), within a budget of its own: three times the preview's work (about a second), a
// coefficient buffer that holds a 20-megapixel photograph in full colour (and any up to the
// 32-megapixel bound in 4:2:0), and the output counted.
constexpr jpegpreview::JpegBounds kJudgeJpegBounds{
    .workBudget = 3 * jpegpreview::kWorkBudget,
    .maxCoefficientBytes = std::uint64_t{128} << 20,
    .libraryMemoryLimit = 192L << 20,
    .outputPixelWork64 = 8,
    .maxOutputPixels = kMaxFullPixels,
    .dcFallback = false,
    .referenceDecoder = true,
};

// A pixel over white, as file managers and viewers show a picture on a light background.
inline std::uint8_t OverWhite(unsigned value, unsigned alpha)
{
    return static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Where a decoded picture goes: the whole of it, or only what the model's resize reads.
struct LookTarget {
    RgbImage* whole = nullptr;
    LookSamples* samples = nullptr;
};

bool SampledRgb(int width, int height, Orientation orientation,
                const std::function<void(int y, int rows, std::uint8_t* rgb)>& band, LookSamples* out);

bool ToTarget(int width, int height, Orientation orientation,
              const std::function<void(int y, int rows, std::uint8_t* rgb)>& band, const LookTarget& target)
{
    return target.samples ? SampledRgb(width, height, orientation, band, target.samples)
                          : TurnedRgb(width, height, orientation, band, target.whole);
}

// A picture in any of Qt's formats, turned upright and put over white, a band of rows at a
// time so that no second copy of the whole picture is made.
bool RgbFromQImage(const QImage& image, Orientation orientation, const LookTarget& out)
{
    if (image.isNull() || !FitsFullDecode(image.width(), image.height()))
        return false;
    const int w = image.width();
    const QImage::Format format = image.format();
    const bool alpha = image.hasAlphaChannel();
    bool ok = true;
    const bool turned = ToTarget(w, image.height(), orientation, [&](int y0, int rows, std::uint8_t* dst) {
        if (format == QImage::Format_RGB888) {
            for (int r = 0; r < rows; ++r)
                std::memcpy(dst + std::size_t(r) * std::size_t(w) * 3, image.constScanLine(y0 + r),
                            std::size_t(w) * 3);
            return;
        }
        if (format == QImage::Format_Grayscale8) {
            for (int r = 0; r < rows; ++r) {
                const uchar* src = image.constScanLine(y0 + r);
                std::uint8_t* d = dst + std::size_t(r) * std::size_t(w) * 3;
                for (int x = 0; x < w; ++x, d += 3)
                    d[0] = d[1] = d[2] = src[x];
            }
            return;
        }
        const QImage band = image.copy(0, y0, w, rows)
                                .convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
        if (band.isNull()) {
            ok = false;
            return;
        }
        for (int r = 0; r < rows; ++r) {
            std::uint8_t* d = dst + std::size_t(r) * std::size_t(w) * 3;
            if (!alpha) {
                std::memcpy(d, band.constScanLine(r), std::size_t(w) * 3);
                continue;
            }
            const auto* src = reinterpret_cast<const QRgb*>(band.constScanLine(r));
            for (int x = 0; x < w; ++x, d += 3) {
                const unsigned a = static_cast<unsigned>(qAlpha(src[x]));
                d[0] = OverWhite(static_cast<unsigned>(qRed(src[x])), a);
                d[1] = OverWhite(static_cast<unsigned>(qGreen(src[x])), a);
                d[2] = OverWhite(static_cast<unsigned>(qBlue(src[x])), a);
            }
        }
    }, out);
    return turned && ok;
}

bool DecodeJpegForLook(int fd, RgbImage* out)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    const Orientation orientation = JpegFileOrientation(fd);
    DecodeWork work;
    // An upright colour picture is written straight into its final rows: no second copy.
    const jpegpreview::RgbRowSink rows = [&](int width, int height, int y) -> std::uint8_t* {
        if (y == 0) {
            if (!FitsFullDecode(width, height))
                return nullptr;
            out->width = width;
            out->height = height;
            out->pixels.resize(std::size_t(width) * std::size_t(height) * 3);
        }
        return out->pixels.data() + std::size_t(y) * std::size_t(width) * 3;
    };
    const jpegpreview::Decoded decoded = jpegpreview::DecodeJpeg(
        fd, QSize(), work, kJudgeJpegBounds, orientation == Orientation::Upright ? rows : jpegpreview::RgbRowSink{});
    if (decoded.result != PictureLoad::Loaded) {
        *out = RgbImage{};
        return false;
    }
    if (decoded.image.isNull())
        return out->width > 0;
    return RgbFromQImage(decoded.image, orientation, {out, nullptr});
}

// Which stored rows and columns hold those of the upright picture that the resize reads.
struct SamplePlan {
    std::vector<int> rows, columns;                 // upright
    std::vector<int> storedRows, storedColumns;
    bool swap = false;     // upright rows are stored columns
    bool flipX = false;    // stored columns run against the upright rows or columns they hold
    bool flipY = false;
};

std::vector<int> Flipped(const std::vector<int>& at, int size, bool flip)
{
    if (!flip)
        return at;
    std::vector<int> out(at.rbegin(), at.rend());
    for (int& p : out)
        p = size - 1 - p;
    return out;
}

SamplePlan PlanSamples(int width, int height, Orientation orientation)
{
    SamplePlan plan;
    plan.swap = SwapsSides(orientation);
    switch (orientation) {
    case Orientation::MirrorHorizontal: plan.flipX = true; break;
    case Orientation::Rotate180: plan.flipX = plan.flipY = true; break;
    case Orientation::MirrorVertical: plan.flipY = true; break;
    case Orientation::Rotate90: plan.flipY = true; break;
    case Orientation::Transverse: plan.flipX = plan.flipY = true; break;
    case Orientation::Rotate270: plan.flipX = true; break;
    default: break;
    }
    plan.rows = LookSourcePositions(plan.swap ? width : height);
    plan.columns = LookSourcePositions(plan.swap ? height : width);
    plan.storedColumns = Flipped(plan.swap ? plan.rows : plan.columns, width, plan.flipX);
    plan.storedRows = Flipped(plan.swap ? plan.columns : plan.rows, height, plan.flipY);
    return plan;
}

// The stored positions' RGB (storedRows x storedColumns) put upright into `out`.
void TurnSamples(const SamplePlan& plan, const std::uint8_t* stored, LookSamples* out)
{
    const std::size_t nx = plan.storedColumns.size(), ny = plan.storedRows.size();
    out->rows = plan.rows;
    out->columns = plan.columns;
    out->pixels.resize(plan.rows.size() * plan.columns.size() * 3);
    std::uint8_t* d = out->pixels.data();
    for (std::size_t r = 0; r < plan.rows.size(); ++r)
        for (std::size_t c = 0; c < plan.columns.size(); ++c, d += 3) {
            const std::size_t across = plan.swap ? r : c, down = plan.swap ? c : r;
            const std::size_t x = plan.flipX ? nx - 1 - across : across;
            const std::size_t y = plan.flipY ? ny - 1 - down : down;
            std::memcpy(d, stored + (y * nx + x) * 3, 3);
        }
}

bool SampledRgb(int width, int height, Orientation orientation,
                const std::function<void(int y, int rows, std::uint8_t* rgb)>& band, LookSamples* out)
{
    if (width <= 0 || height <= 0 || !FitsFullDecode(width, height))
        return false;
    const SamplePlan plan = PlanSamples(width, height, orientation);
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    std::vector<std::uint8_t> stored;
    stored.reserve(plan.storedRows.size() * plan.storedColumns.size() * 3);
    for (int y : plan.storedRows) {
        band(y, 1, row.data());
        for (int x : plan.storedColumns)
            stored.insert(stored.end(), row.data() + std::size_t(x) * 3, row.data() + std::size_t(x) * 3 + 3);
    }
    TurnSamples(plan, stored.data(), out);
    out->width = SwapsSides(orientation) ? height : width;
    out->height = SwapsSides(orientation) ? width : height;
    return true;
}

bool SampleJpegForLook(int fd, LookSamples* out)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    const Orientation orientation = JpegFileOrientation(fd);
    DecodeWork work;
    SamplePlan plan;
    int width = 0, height = 0;
    const jpegpreview::JpegSampleChoice choose = [&](int w, int h, jpegpreview::JpegSamples& samples) {
        if (!FitsFullDecode(w, h))
            return false;
        width = w;
        height = h;
        plan = PlanSamples(w, h, orientation);
        samples.rows = plan.storedRows;
        samples.columns = plan.storedColumns;
        return true;
    };
    jpegpreview::JpegSamples samples;
    if (jpegpreview::DecodeJpegSamples(fd, work, kJudgeJpegBounds, choose, samples) != PictureLoad::Loaded)
        return false;
    TurnSamples(plan, samples.rgb.data(), out);
    out->width = plan.swap ? height : width;
    out->height = plan.swap ? width : height;
    return true;
}

bool DecodeWithQt(int fd, const char* format, Orientation (*orientationOf)(int), const LookTarget& out)
{
    const Orientation orientation = orientationOf ? orientationOf(fd) : Orientation::Upright;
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
    return RgbFromQImage(image, orientation, out);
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
    const std::size_t n = ReadAt(s.fd, data, size, static_cast<std::uint64_t>(s.position));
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

bool DecodeHeif(int fd, std::int64_t fileSize, const LookTarget& out)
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
    // libheif turns and mirrors the picture as its irot and imir properties say (its
    // decoding options leave ignore_transformations off), as heif-convert and viewers do.
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
            .code != heif_error_Ok)
        return false;
    const std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage,
                                                                          heif_image_release);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved,
                                                              &stride);
    const int channels = alpha ? 4 : 3;
    if (!plane || !FitsFullDecode(w, h) || stride < w * channels)
        return false;
    return ToTarget(w, h, Orientation::Upright, [&](int y0, int rows, std::uint8_t* dst) {
        for (int r = 0; r < rows; ++r) {
            const std::uint8_t* src = plane + std::size_t(y0 + r) * std::size_t(stride);
            std::uint8_t* d = dst + std::size_t(r) * std::size_t(w) * 3;
            if (!alpha) {
                std::memcpy(d, src, std::size_t(w) * 3);
                continue;
            }
            for (int x = 0; x < w; ++x, d += 3, src += 4) {
                d[0] = OverWhite(src[0], src[3]);
                d[1] = OverWhite(src[1], src[3]);
                d[2] = OverWhite(src[2], src[3]);
            }
        }
    }, out);
}

} // namespace

void KeepPictureMemory()
{
    static const bool kept = [] {
        ::mallopt(M_MMAP_THRESHOLD, 512 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
        return true;
    }();
    (void)kept;
}

bool TurnedRgb(int width, int height, Orientation orientation,
               const std::function<void(int y, int rows, std::uint8_t* rgb)>& band, RgbImage* out)
{
    KeepPictureMemory();
    if (width <= 0 || height <= 0 || !FitsFullDecode(width, height))
        return false;
    const bool swap = SwapsSides(orientation);
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    const std::size_t outW = swap ? h : w;
    out->width = static_cast<int>(outW);
    out->height = static_cast<int>(swap ? w : h);
    out->pixels.resize(w * h * 3);
    std::uint8_t* const pixels = out->pixels.data();
    // Bands of rows, so that a quarter turn writes runs of pixels, not lone ones.
    constexpr std::size_t kBand = 16;
    std::vector<std::uint8_t> buffer(kBand * w * 3);
    for (std::size_t y0 = 0; y0 < h; y0 += kBand) {
        const std::size_t rows = std::min(kBand, h - y0);
        if (orientation == Orientation::Upright) {
            band(static_cast<int>(y0), static_cast<int>(rows), pixels + y0 * w * 3);
            continue;
        }
        band(static_cast<int>(y0), static_cast<int>(rows), buffer.data());
        if (swap) {
            // A quarter turn or a diagonal mirror: source column x becomes output row x (or
            // w - 1 - x), source row y output column y (or h - 1 - y); the band's rows land
            // side by side in each output row.
            const bool rowsReversed = orientation == Orientation::Rotate270 ||
                                      orientation == Orientation::Transverse;
            const bool columnsReversed = orientation == Orientation::Rotate90 ||
                                         orientation == Orientation::Transverse;
            for (std::size_t x = 0; x < w; ++x) {
                std::uint8_t* d = pixels + (rowsReversed ? w - 1 - x : x) * outW * 3;
                for (std::size_t r = 0; r < rows; ++r) {
                    const std::size_t y = y0 + r;
                    std::memcpy(d + (columnsReversed ? h - 1 - y : y) * 3, buffer.data() + (r * w + x) * 3, 3);
                }
            }
            continue;
        }
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t y = y0 + r;
            const std::uint8_t* src = buffer.data() + r * w * 3;
            if (orientation == Orientation::MirrorVertical) {
                std::memcpy(pixels + (h - 1 - y) * w * 3, src, w * 3);
                continue;
            }
            // Mirrored left to right, and upside down too when turned half round.
            std::uint8_t* d = pixels + (orientation == Orientation::Rotate180 ? h - 1 - y : y) * w * 3;
            for (std::size_t x = 0; x < w; ++x)
                std::memcpy(d + (w - 1 - x) * 3, src + x * 3, 3);
        }
    }
    return true;
}

namespace {

// A big picture leaves its freed buffers in the heap (KeepPictureMemory), where they
// would stay resident for the helper's life: past this much, they go back to the system.
constexpr std::size_t kKeptFreeBytes = std::size_t{16} << 20;

void ReleasePictureMemory()
{
    if (::mallinfo2().fordblks > kKeptFreeBytes)
        ::malloc_trim(0);
}

// The picture on `fd` into `out` by its content's format.
bool DecodeForLook(int fd, const LookTarget& out)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::array<unsigned char, kSignatureBytes> head{};
    const std::size_t got = ReadAt(fd, head.data(), head.size(), 0);
    switch (MatchSignature(std::span<const unsigned char>(head.data(), got))) {
    case ContentType::Jpeg: return out.samples ? SampleJpegForLook(fd, out.samples) : DecodeJpegForLook(fd, out.whole);
    case ContentType::Png: return DecodeWithQt(fd, "png", PngFileOrientation, out);
    case ContentType::Gif: return DecodeWithQt(fd, "gif", nullptr, out);
    case ContentType::Bmp: return DecodeWithQt(fd, "bmp", nullptr, out);
    case ContentType::Tiff: return DecodeWithQt(fd, "tiff", TiffFileOrientation, out);
    case ContentType::WebP: return DecodeWithQt(fd, "webp", WebpFileOrientation, out);
    case ContentType::Heif:
    case ContentType::Avif: return DecodeHeif(fd, st.st_size, out);
    default: return false;
    }
}

} // namespace

bool DecodePictureForLook(int fd, RgbImage* out)
{
    KeepPictureMemory();
    if (!out)
        return false;
    *out = RgbImage{};
    RgbImage picture;
    if (!DecodeForLook(fd, {&picture, nullptr}))
        return false;
    *out = std::move(picture);
    return true;
}

bool SamplePictureForLook(int fd, LookSamples* out)
{
    KeepPictureMemory();
    if (!out)
        return false;
    *out = LookSamples{};
    LookSamples samples;
    const bool ok = DecodeForLook(fd, {nullptr, &samples});
    ReleasePictureMemory();
    if (!ok)
        return false;
    *out = std::move(samples);
    return true;
}

} // namespace vx
