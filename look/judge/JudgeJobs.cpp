/*
 * Turns one open file into a verdict. A picture is checked to be a regular file, given a processor
 * budget from the size its header declares, then sampled where the model reads it and classified
 * once. A film goes through ReadFilmFrames: its budget is set from the shape it reports before the
 * first decode, and the frame with the highest adult score is kept. When the budget callback is
 * given, it runs before any costly decoding starts. Every failure comes back as a LookVerdict with
 * judged false and a NotJudged reason.
 */
#include "look/judge/JudgeJobs.h"
#include "classify/Signatures.h"
#include "look/JudgeProtocol.h"
#include "look/judge/JudgeSide.h"
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

bool IsRegularFile(int fd)
{
    struct stat st;
    // Pipes, sockets and devices are refused before anything reads them. A failed fstat also
    // counts as not regular.
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::uint32_t Big32(const unsigned char* p)
{
    // Reads a big-endian unsigned number, as ISO box fields are stored. For example, bytes 00 00
    // 01 E0 give 480.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// HEIF and AVIF name each image's size in an `ispe` property near the file's start; the
// largest one is the picture's (a grid's tiles are smaller).
bool HeifDeclaredSize(int fd, int* width, int* height)
{
    // Only the first 64 KiB are scanned. An ispe past them is not seen, and the caller then falls
    // back to the base budget.
    std::array<unsigned char, 64 * 1024> buf;
    ssize_t n;
    do
        n = ::pread(fd, buf.data(), buf.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    std::uint64_t best = 0;
    // The name is matched at any offset, not only at box starts. `at + 16 <= n` keeps the name,
    // the four bytes after it, and the width and height words inside what was read.
    for (std::size_t at = 0; at + 16 <= std::size_t(n); ++at) {
        if (std::memcmp(buf.data() + at, "ispe", 4) != 0)
            continue;
        const std::uint32_t w = Big32(buf.data() + at + 8), h = Big32(buf.data() + at + 12);
        // The product is taken in 64 bits so it cannot overflow, and a zero side is skipped.
        if (w && h && std::uint64_t(w) * h > best) {
            best = std::uint64_t(w) * h;
            *width = int(std::min<std::uint32_t>(w, 1u << 30));
            *height = int(std::min<std::uint32_t>(h, 1u << 30));
        }
    }
    return best > 0;
}

} // namespace

double PictureBudget(int width, int height)
{
    // An unknown size counts as 0 megapixels, which gives the base budget. For example, 4000 x
    // 3000 is 12 MP, so 1 + 1.8 = 2.8 s. The 16 s cap is reached at 100 MP.
    const double megapixels = width > 0 && height > 0 ? double(width) * double(height) / 1e6 : 0;
    return std::min(kPictureBaseBudget + 0.15 * megapixels, 16.0);
}

double FilmBudget(const FilmShape& shape)
{
    // An unknown size counts as 1 megapixel, and at least one point is charged. For example, 1920
    // x 1080 at 64 points gives 4 + 64 × (0.05 + 0.207) ≈ 20.5 s.
    const double megapixels =
        shape.width > 0 && shape.height > 0 ? double(shape.width) * double(shape.height) / 1e6 : 1;
    return std::min(kFilmOpenBudget + std::max(1, shape.points) * (0.05 + 0.1 * megapixels), 120.0);
}

bool DeclaredPictureSize(int fd, int* width, int* height)
{
    unsigned char head[kSignatureBytes];
    ssize_t n;
    do
        n = ::pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    const ContentType type = MatchSignature(std::span<const unsigned char>(head, std::size_t(n)));
    if (type == ContentType::Heif || type == ContentType::Avif)
        return HeifDeclaredSize(fd, width, height);
    // The descriptor is rewound so Qt's reader sees the header from byte 0.
    if (type == ContentType::None || ::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    QFile file;
    // DontCloseHandle leaves the caller's descriptor open when `file` goes away.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return false;
    QImageReader reader(&file);
    const QSize size = reader.size();
    ::lseek(fd, 0, SEEK_SET);
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    *width = size.width();
    *height = size.height();
    return true;
}

LookVerdict JudgePictureFile(int fd, const LookSampleClassifier& classify, const JobBudget& budget)
{
    LookVerdict v;
    if (!IsRegularFile(fd)) {
        v.why = NotJudged::NotRegular;
        return v;
    }
    // The budget is set before SamplePictureForLook, so the decode already runs under it.
    if (budget) {
        int w = 0, h = 0;
        budget(DeclaredPictureSize(fd, &w, &h) ? PictureBudget(w, h) : kPictureBaseBudget);
    }
    LookSamples samples;
    if (!SamplePictureForLook(fd, &samples)) {
        v.why = NotJudged::Undecodable;
        return v;
    }
    v.probabilities = classify(samples);
    v.score = AdultScore(v.probabilities);
    v.judged = true;
    return v;
}

LookVerdict JudgeFilmFile(int fd, const LookClassifier& classify, const FilmLimits& limits,
                          const JobBudget& budget)
{
    LookVerdict best;
    if (!IsRegularFile(fd)) {
        best.why = NotJudged::NotRegular;
        return best;
    }
    // NotAFilm is the value read afterwards if the call leaves it unchanged.
    FilmOutcome outcome = FilmOutcome::NotAFilm;
    ReadFilmFrames(
        fd, limits,
        [&](double seconds, const RgbImage& frame) {
            const LookProbabilities p = classify(frame);
            const float score = AdultScore(p);
            // The first frame is always taken. The strict `>` keeps the earliest of frames with
            // equal scores.
            if (!best.judged || score > best.score) {
                best.judged = true;
                best.probabilities = p;
                best.score = score;
                // Where the person is shown the frame the verdict rests on.
                best.frameSeconds = std::isfinite(seconds)
                    ? float(std::clamp(seconds, 0.0, double(judgewire::kMaxFrameSeconds))) : 0.f;
            }
        },
        [&](const FilmShape& shape) {
            if (budget)
                budget(FilmBudget(shape));
        },
        &outcome);
    // Only NoVideo gets its own reason. Any other outcome without a judged frame is reported as
    // undecodable.
    if (!best.judged)
        best.why = outcome == FilmOutcome::NoVideo ? NotJudged::NoVideo : NotJudged::Undecodable;
    return best;
}

} // namespace vx
