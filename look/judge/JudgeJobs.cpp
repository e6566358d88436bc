#include "look/judge/JudgeJobs.h"
#include "look/judge/JudgeSide.h"
#include <sys/stat.h>

namespace vx {

namespace {

bool IsRegularFile(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

LookVerdict JudgePictureFile(int fd, const LookClassifier& classify)
{
    LookVerdict v;
    RgbImage image;
    if (!IsRegularFile(fd) || !DecodePictureForLook(fd, &image))
        return v;
    v.probabilities = classify(image);
    v.score = AdultScore(v.probabilities);
    v.judged = true;
    return v;
}

LookVerdict JudgeFilmFile(int fd, const LookClassifier& classify, const FilmLimits& limits)
{
    LookVerdict best;
    if (!IsRegularFile(fd))
        return best;
    ReadFilmFrames(fd, limits, [&](double, const RgbImage& frame) {
        const LookProbabilities p = classify(frame);
        const float score = AdultScore(p);
        if (!best.judged || score > best.score) {
            best.judged = true;
            best.probabilities = p;
            best.score = score;
        }
    });
    return best;
}

} // namespace vx
