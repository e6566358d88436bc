#pragma once
#include "look/Look.h"
#include "look/judge/FilmFrames.h"
#include <functional>

// One job of the judging helper: a file in, a verdict out.
namespace vx {

using LookClassifier = std::function<LookProbabilities(const RgbImage&)>;

// A picture: decoded (DecodePictureForLook) and classified.
LookVerdict JudgePictureFile(int fd, const LookClassifier& classify);

// A film: its frames (ReadFilmFrames) each classified; the frame with the highest adult
// score gives the verdict. Not judged when no frame decodes.
LookVerdict JudgeFilmFile(int fd, const LookClassifier& classify, const FilmLimits& limits = {});

} // namespace vx
