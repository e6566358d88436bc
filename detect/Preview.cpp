#include "detect/Preview.h"
#include "classify/Filters.h"
#include "scan/ScanState.h"
#include <QFile>
#include <QImageReader>
#include <cerrno>
#include <cstdlib>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
// jpeglib.h needs FILE and size_t declared before it (cstdio above).
#include <jpeglib.h>
#include <jerror.h>

namespace vx {

namespace {

// Declared sizes beyond these are not pictures anyone previews; refusing them before any
// allocation keeps a forged header from taking the machine's memory.
constexpr std::uint64_t kMaxJpegSamples = std::uint64_t{1} << 30;        // ~358 MP in colour
constexpr long kJpegMemoryLimit = 512L * 1024 * 1024;                    // library's own pool
constexpr int kMaxJpegScans = 100;     // real progressive files use about a dozen
constexpr std::uint64_t kMaxBitmapBytes = std::uint64_t{256} * 1024 * 1024;   // as 32-bit pixels

enum class PictureFormat { None, Bitmap, Jpeg };

PictureFormat FormatOf(const std::string& path)
{
    const std::string_view ext = ExtensionOf(path);
    if (ext == ".bmp" || ext == ".BMP")
        return PictureFormat::Bitmap;
    if (ext == ".jpg" || ext == ".JPG")
        return PictureFormat::Jpeg;
    return PictureFormat::None;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// ---- JPEG ---------------------------------------------------------------------------

struct JpegJob;

// libjpeg hands every callback the error manager; this is how they find their job.
struct JpegErrors {
    jpeg_error_mgr pub;   // first, so the library's pointer is a pointer to this
    JpegJob* job;
};

// Everything the decoder's callbacks reach. It lives outside the function that calls
// setjmp, so nothing it holds becomes indeterminate after a jump.
struct JpegJob {
    JpegErrors errors;
    jpeg_source_mgr sourceManager;
    jpeg_progress_mgr progressManager;
    std::jmp_buf jump;
    int fd = -1;
    bool readFailed = false;   // the file could not be read (not a content fault)
    bool anyInput = false;
    QSize area;
    QImage image;
    std::vector<JSAMPLE> cmykRow;
    JOCTET buffer[64 * 1024];
};

JpegJob& JobOf(j_common_ptr cinfo)
{
    return *reinterpret_cast<JpegErrors*>(cinfo->err)->job;
}

JpegJob& JobOf(j_decompress_ptr cinfo)
{
    return JobOf(reinterpret_cast<j_common_ptr>(cinfo));
}

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(JobOf(cinfo).jump, 1);
}

// A warning means damaged data (premature end, corrupt segment, bad progression):
// the picture counts as broken, and decoding it further would only waste time.
void JpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        std::longjmp(JobOf(cinfo).jump, 1);
}

void JpegOutputMessage(j_common_ptr) {}

// Streams that repeat scans without end make decoding quadratic; stop them early.
void JpegProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
        std::longjmp(JobOf(cinfo).jump, 1);
}

void JpegInitSource(j_decompress_ptr) {}
void JpegTermSource(j_decompress_ptr) {}

boolean JpegFillInput(j_decompress_ptr cinfo)
{
    JpegJob& job = JobOf(cinfo);
    ssize_t n;
    do
        n = ::read(job.fd, job.buffer, sizeof job.buffer);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        job.readFailed = true;
        std::longjmp(job.jump, 1);
    }
    if (n == 0) {
        if (!job.anyInput)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);   // ends the decode as broken
        job.buffer[0] = 0xFF;           // the customary fake end marker, never reached here
        job.buffer[1] = JPEG_EOI;
        n = 2;
    }
    job.anyInput = true;
    job.sourceManager.next_input_byte = job.buffer;
    job.sourceManager.bytes_in_buffer = static_cast<std::size_t>(n);
    return TRUE;
}

void JpegSkipInput(j_decompress_ptr cinfo, long count)
{
    JpegJob& job = JobOf(cinfo);
    if (count <= 0)
        return;
    auto remaining = static_cast<std::size_t>(count);
    while (remaining > job.sourceManager.bytes_in_buffer) {
        remaining -= job.sourceManager.bytes_in_buffer;
        JpegFillInput(cinfo);
    }
    job.sourceManager.next_input_byte += remaining;
    job.sourceManager.bytes_in_buffer -= remaining;
}

// The smallest of 1/8 .. 8/8 whose output still covers the area; full size for a picture
// smaller than the area (it is stretched on screen either way).
unsigned ScaleEighths(JDIMENSION width, JDIMENSION height, QSize area)
{
    if (!area.isValid() || area.isEmpty())
        return 8;
    for (unsigned num = 1; num < 8; ++num) {
        const std::uint64_t w = (std::uint64_t{width} * num + 7) / 8;
        const std::uint64_t h = (std::uint64_t{height} * num + 7) / 8;
        if (w >= static_cast<std::uint64_t>(area.width()) &&
            h >= static_cast<std::uint64_t>(area.height()))
            return num;
    }
    return 8;
}

// True when a picture was decoded into job.image. Holds no objects of its own that change
// after setjmp; the caller destroys `cinfo` in every case.
bool RunJpegDecode(JpegJob& job, jpeg_decompress_struct& cinfo)
{
    if (setjmp(job.jump))
        return false;

    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
    cinfo.src = &job.sourceManager;
    cinfo.progress = &job.progressManager;

    jpeg_read_header(&cinfo, TRUE);
    const std::uint64_t samples = std::uint64_t{cinfo.image_width} * cinfo.image_height *
                                  static_cast<std::uint64_t>(cinfo.num_components);
    if (samples > kMaxJpegSamples)
        return false;

    QImage::Format format = QImage::Format_RGB888;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        format = QImage::Format_Grayscale8;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        break;
    default:
        cinfo.out_color_space = JCS_RGB;
        break;
    }
    cinfo.scale_num = ScaleEighths(cinfo.image_width, cinfo.image_height, job.area);
    cinfo.scale_denom = 8;

    jpeg_start_decompress(&cinfo);
    job.image = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                       format);
    if (job.image.isNull())
        return false;
    const bool cmyk = cinfo.out_color_space == JCS_CMYK;
    if (cmyk)
        job.cmykRow.resize(std::size_t{cinfo.output_width} * 4);

    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        JSAMPROW row = cmyk ? job.cmykRow.data() : job.image.scanLine(y);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            return false;
        if (cmyk) {
            // CMYK JPEGs are written inverted (the Adobe convention) almost without
            // exception, so each stored value already is 255 minus the ink.
            uchar* out = job.image.scanLine(y);
            const JSAMPLE* in = job.cmykRow.data();
            for (JDIMENSION x = 0; x < cinfo.output_width; ++x, in += 4, out += 3) {
                const unsigned k = in[3];
                out[0] = static_cast<uchar>(in[0] * k / 255);
                out[1] = static_cast<uchar>(in[1] * k / 255);
                out[2] = static_cast<uchar>(in[2] * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

PreviewPicture DecodeJpeg(int fd, QSize area)
{
    auto job = std::make_unique<JpegJob>();
    job->fd = fd;
    job->area = area;
    jpeg_std_error(&job->errors.pub);
    job->errors.job = job.get();
    job->errors.pub.error_exit = JpegErrorExit;
    job->errors.pub.emit_message = JpegEmitMessage;
    job->errors.pub.output_message = JpegOutputMessage;
    job->sourceManager.init_source = JpegInitSource;
    job->sourceManager.fill_input_buffer = JpegFillInput;
    job->sourceManager.skip_input_data = JpegSkipInput;
    job->sourceManager.resync_to_restart = jpeg_resync_to_restart;
    job->sourceManager.term_source = JpegTermSource;
    job->sourceManager.next_input_byte = nullptr;
    job->sourceManager.bytes_in_buffer = 0;
    job->progressManager.progress_monitor = JpegProgress;

    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = &job->errors.pub;
    const bool decoded = RunJpegDecode(*job, cinfo);
    jpeg_destroy_decompress(&cinfo);

    if (job->readFailed)
        return {PictureLoad::Unreadable, {}};
    if (!decoded)
        return {PictureLoad::Broken, {}};
    return {PictureLoad::Loaded, std::move(job->image)};
}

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
        return {PictureLoad::Unreadable, {}};
    if (!BitmapHeaderIsSound(header, static_cast<std::size_t>(n), fileSize))
        return {PictureLoad::Broken, {}};

    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {PictureLoad::Unreadable, {}};
    QImageReader reader(&file, "bmp");
    reader.setAutoDetectImageFormat(false);   // a .bmp is read as a bitmap or not at all
    // The reader reports a top-down bitmap's height as the negative number it is stored as.
    const QSize declared = reader.size();
    const std::uint64_t width = static_cast<std::uint64_t>(std::abs(qint64{declared.width()}));
    const std::uint64_t height = static_cast<std::uint64_t>(std::abs(qint64{declared.height()}));
    if (width == 0 || height == 0 || width * height > kMaxBitmapBytes / 4)
        return {PictureLoad::Broken, {}};
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {PictureLoad::Broken, {}};
    return {PictureLoad::Loaded, std::move(image)};
}

} // namespace

PreviewPicture LoadPreviewPicture(const std::string& path, QSize area)
{
    const PictureFormat format = FormatOf(path);
    if (format == PictureFormat::None)
        return {PictureLoad::Unreadable, {}};

    // A link is an entry of its own and is not followed; only a regular file is read.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return {PictureLoad::Unreadable, {}};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {PictureLoad::Unreadable, {}};

    if (format == PictureFormat::Jpeg)
        return DecodeJpeg(fd.get(), area);
    return DecodeBitmap(fd.get(), static_cast<std::uint64_t>(st.st_size));
}

void PreviewImage(PreviewSurface& surface, const std::string& path, QSize area)
{
    ShowPreviewPicture(surface, LoadPreviewPicture(path, area));
}

void ShowPreviewPicture(PreviewSurface& surface, const PreviewPicture& picture)
{
    switch (picture.result) {
    case PictureLoad::Loaded:
        surface.ShowPicture(picture.image);
        surface.RepaintNow();
        break;
    case PictureLoad::Broken:
        surface.ShowBroken();
        if (ScanState.errorImageCount < std::numeric_limits<std::uint32_t>::max())
            ++ScanState.errorImageCount;
        surface.RepaintNow();
        break;
    case PictureLoad::Unreadable:
        // Not a fault of the picture: the preview stays as it was and the scan goes on.
        break;
    }
}

PreviewPicture DecodePreviewPicture(int fd, PreviewFormat format, QSize area)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {PictureLoad::Unreadable, {}};
    if (format == PreviewFormat::Jpeg)
        return DecodeJpeg(fd, area);
    return DecodeBitmap(fd, static_cast<std::uint64_t>(st.st_size));
}

} // namespace vx
