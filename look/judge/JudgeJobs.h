#pragma once
#include "look/Look.h"
#include "look/judge/FilmFrames.h"
#include "look/judge/JudgeSide.h"
#include <functional>

// One job of the judging helper: a file in, a verdict out.
namespace vx {

using LookClassifier = std::function<LookProbabilities(const RgbImage&)>;
// The same for a picture, from the pixels the model's resize reads of it.
using LookSampleClassifier = std::function<LookProbabilities(const LookSamples&)>;
// Sets the processor time the job may still use from now on (the helper:
// SetJobProcessorBudget); empty: none is set.
using JobBudget = std::function<void(double seconds)>;

// The processor time a job may use, in seconds, by what the file declares: a picture 1 s
// plus 0.15 s per megapixel, at most 16 s (a picture whose size cannot be read: 1 s); a
// film 4 s to open it, then per point 0.05 s plus 0.1 s per megapixel of its frames, in
// all at most 120 s.
inline constexpr double kPictureBaseBudget = 1.0;
inline constexpr double kFilmOpenBudget = 4.0;
double PictureBudget(int width, int height);
double FilmBudget(const FilmShape& shape);

// The width and height a picture declares in its header (JPEG, PNG, GIF, BMP, TIFF, WebP
// through Qt's readers, HEIF and AVIF by their `ispe` box), read without decoding it; false
// when it cannot be read.
bool DeclaredPictureSize(int fd, int* width, int* height);

// A picture: its budget set from its declared size, then decoded where the model reads it
// (SamplePictureForLook) and classified.
LookVerdict JudgePictureFile(int fd, const LookSampleClassifier& classify, const JobBudget& budget = {});

// A film: its budget set once it is open, then its frames (ReadFilmFrames) each
// classified; the frame with the highest adult score gives the verdict. Not judged when
// no frame decodes.
LookVerdict JudgeFilmFile(int fd, const LookClassifier& classify, const FilmLimits& limits = {},
                          const JobBudget& budget = {});

} // namespace vx
