/*
 * Makes the pictures a person is shown, from an open descriptor. MakeViewPicture checks that the
 * file is regular and reads its head to tell a picture from a film. It sets the processor budget
 * from the size the file declares, then decodes. ShrinkToFit then averages the result down to
 * `edge`. JPEGs take their own path: JpegStoredSize walks the segments to the frame header, and
 * SmallJpeg asks the preview decoder for the smallest area that covers `edge`, then turns the rows
 * upright.
 */
#include "look/judge/ViewPictures.h"
#include "classify/Signatures.h"
#include "look/judge/FilmFrames.h"
#include "look/judge/JudgeSide.h"
#include "picture/Orientation.h"
#include "picture/Picture.h"
#include "platform/FileHead.h"
#include <algorithm>
#include <array>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vx {

namespace {

// A JPEG's stored size from its frame header, found by walking the segments before it
// (a few small reads; not Qt's reader, which would try every image format on the file
// first); false when there is none.
bool JpegStoredSize(int fd, int* width, int* height)
{
    unsigned char b[9];
    // Offset 2 skips the start-of-image marker; `b` holds a marker and length (4 bytes) or a frame
    // header through its width (9 bytes).
    std::uint64_t at = 2;
    // The cap of 1024 segments ends the walk on a file made of endless small segments.
    for (int segments = 0; segments < 1024; ++segments) {
        if (ReadAt(fd, b, 4, at) != 4 || b[0] != 0xFF)
            return false;
        const unsigned marker = b[1];
        // Advancing one byte lets the next read start at the following 0xFF.
        if (marker == 0xFF) {   // a fill byte
            ++at;
            continue;
        }
        // Markers that carry no length field (TEM, SOI, RST0–RST7) are just two bytes long.
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return false;   // no frame before the image data
        // The big-endian length counts itself but not the marker, hence the step of 2 + length
        // below.
        const unsigned length = (unsigned(b[2]) << 8) | b[3];
        if (length < 2)
            return false;
        // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC), which share the range. After the
        // marker, length and precision, the height sits at bytes 5–6 and the width at 7–8.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 8 || ReadAt(fd, b, 9, at) != 9)
                return false;
            *height = (int(b[5]) << 8) | b[6];
            *width = (int(b[7]) << 8) | b[8];
            // A zero height (one left for a later DNL segment) gives false.
            return *width > 0 && *height > 0;
        }
        at += 2 + std::uint64_t(length);
    }
    return false;
}

// A JPEG at the smallest scale whose longer side still reaches `edge` (the preview's
// bounded decoder), as tight RGB turned upright. `stored`: the size its frame declares,
// when known (else the scale covers `edge` on both sides).
bool SmallJpeg(int fd, int edge, QSize stored, RgbImage* out)
{
    const Orientation orientation = JpegFileOrientation(fd);
    // Reading the orientation moved the file offset, so the decoder must start again from 0.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    QSize area(edge, edge);
    // Sizes the longer side to `edge` and rounds the shorter side up. For example, 4000×3000 at
    // edge 512 gives (3000·512+3999)/4000 = 384, so the area is 512×384.
    if (stored.width() > 0 && stored.height() > 0) {
        const std::int64_t w = stored.width(), h = stored.height();
        area = w >= h ? QSize(edge, int(std::max<std::int64_t>(1, (h * edge + w - 1) / w)))
                      : QSize(int(std::max<std::int64_t>(1, (w * edge + h - 1) / h)), edge);
    }
    PreviewPicture p = DecodePreviewPicture(fd, PictureKind::Jpeg, area);
    if (p.result != PictureLoad::Loaded || p.image.isNull())
        return false;
    const QImage image = p.image.format() == QImage::Format_RGB888
                             ? std::move(p.image)
                             : p.image.convertToFormat(QImage::Format_RGB888);
    if (image.isNull())
        return false;
    const int w = image.width();
    // Scan lines may be padded, so only w·3 bytes of each row are copied into the packed buffer
    // that TurnedRgb fills.
    return TurnedRgb(w, image.height(), orientation, [&](int y, int rows, std::uint8_t* rgb) {
        for (int r = 0; r < rows; ++r)
            std::memcpy(rgb + std::size_t(r) * std::size_t(w) * 3, image.constScanLine(y + r),
                        std::size_t(w) * 3);
    }, out);
}

} // namespace

RgbImage ShrinkToFit(RgbImage image, int edge)
{
    const int w = image.width, h = image.height;
    if (edge < 1 || w <= 0 || h <= 0 || (w <= edge && h <= edge))
        return image;
    const double scale = double(edge) / double(std::max(w, h));
    // For example, 1000×600 at edge 256 gives scale 0.256, so ow = 256 and oh = int(153.6+0.5) =
    // 154.
    const int ow = std::clamp(int(w * scale + 0.5), 1, edge);
    const int oh = std::clamp(int(h * scale + 0.5), 1, edge);
    RgbImage out;
    out.width = ow;
    out.height = oh;
    out.pixels.resize(std::size_t(ow) * std::size_t(oh) * 3);
    // Each output column's span of input columns.
    std::vector<int> x0(std::size_t(ow) + 1);
    // x0[ow] equals w, so the spans tile every input column; max(a+1, …) keeps each span at least
    // one column wide.
    for (int x = 0; x <= ow; ++x)
        x0[std::size_t(x)] = int(std::int64_t(x) * w / ow);
    std::vector<std::uint32_t> sums(std::size_t(ow) * 3);
    for (int y = 0; y < oh; ++y) {
        const int y0 = int(std::int64_t(y) * h / oh), y1 = std::max(y0 + 1, int(std::int64_t(y + 1) * h / oh));
        std::fill(sums.begin(), sums.end(), 0u);
        for (int sy = y0; sy < y1; ++sy) {
            const std::uint8_t* row = image.pixels.data() + std::size_t(sy) * std::size_t(w) * 3;
            for (int x = 0; x < ow; ++x) {
                const int a = x0[std::size_t(x)], b = std::max(a + 1, x0[std::size_t(x) + 1]);
                std::uint32_t r = 0, g = 0, bl = 0;
                for (int sx = a; sx < b; ++sx) {
                    r += row[sx * 3];
                    g += row[sx * 3 + 1];
                    bl += row[sx * 3 + 2];
                }
                sums[std::size_t(x) * 3] += r;
                sums[std::size_t(x) * 3 + 1] += g;
                sums[std::size_t(x) * 3 + 2] += bl;
            }
        }
        std::uint8_t* dst = out.pixels.data() + std::size_t(y) * std::size_t(ow) * 3;
        for (int x = 0; x < ow; ++x) {
            const int a = x0[std::size_t(x)], b = std::max(a + 1, x0[std::size_t(x) + 1]);
            // n is the count of input pixels in the box; adding n/2 rounds the mean to nearest.
            const std::uint32_t n = std::uint32_t(b - a) * std::uint32_t(y1 - y0);
            for (int c = 0; c < 3; ++c)
                dst[x * 3 + c] = std::uint8_t((sums[std::size_t(x) * 3 + std::size_t(c)] + n / 2) / n);
        }
    }
    return out;
}

ViewPicture MakeViewPicture(int fd, int edge, double atSeconds, const JobBudget& budget)
{
    ViewPicture v;
    struct stat st {};
    // Anything but a regular file is refused before any byte is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        v.why = NotJudged::NotRegular;
        return v;
    }
    std::array<unsigned char, kSignatureBytes> head{};
    // A short file yields fewer bytes than kSignatureBytes; only those bytes are matched.
    const std::size_t got = ReadAt(fd, head.data(), head.size(), 0);
    const ContentType type = MatchSignature(std::span<const unsigned char>(head.data(), got));
    RgbImage image;
    if (IsPicture(type)) {
        int w = 0, h = 0;
        // A JPEG's size is always read. Other pictures read theirs only when a budget is given,
        // and with no declared size the base budget applies.
        const bool declared = type == ContentType::Jpeg ? JpegStoredSize(fd, &w, &h)
                                                        : budget && DeclaredPictureSize(fd, &w, &h);
        if (budget)
            budget(declared ? PictureBudget(w, h) : kPictureBaseBudget);
        const bool ok = type == ContentType::Jpeg
                            ? SmallJpeg(fd, edge, declared ? QSize(w, h) : QSize(), &image)
                            : DecodePictureForLook(fd, &image);
        if (!ok) {
            v.why = NotJudged::Undecodable;
            return v;
        }
    } else {
        // Whatever is not a picture is tried as a film: first the budget for opening it, then one
        // grown from its shape once the callback learns it.
        if (budget)
            budget(kFilmOpenBudget);
        FilmOutcome outcome = FilmOutcome::NotAFilm;
        const bool ok = ReadFilmFrameAt(fd, FilmLimits{}, atSeconds, &image, [&](const FilmShape& shape) {
            if (budget)
                budget(FilmBudget(shape));
        }, &outcome);
        if (!ok) {
            v.why = outcome == FilmOutcome::NoVideo ? NotJudged::NoVideo : NotJudged::Undecodable;
            return v;
        }
    }
    // Both paths meet here; a picture already within `edge` is returned unchanged.
    v.image = ShrinkToFit(std::move(image), edge);
    return v;
}

} // namespace vx
