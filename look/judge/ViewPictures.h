#pragma once
#include "look/Look.h"
#include "look/judge/JudgeJobs.h"

// Pictures for a person to look at (the review window's tiles and large view, a report's
// thumbnails): made in the helper, so that no decoder runs in the window's process.
namespace vx {

struct ViewPicture {
    RgbImage image;                   // set when made
    NotJudged why = NotJudged::None;  // why not (a helper's own reason)
};

// The picture of the open file as a person sees it, at most `edge` pixels on its longer
// side (never enlarged). What the file is, is told by its content: a picture turned upright
// and over white (a JPEG decoded at the smallest scale that covers `edge`, any other
// picture as judging decodes it); otherwise a film's frame (ReadFilmFrameAt at
// `atSeconds`). The processor budget is set as for judging it.
ViewPicture MakeViewPicture(int fd, int edge, double atSeconds, const JobBudget& budget = {});

// `image` shrunk to at most `edge` pixels on its longer side, each pixel the mean of the
// ones it covers; a picture that fits is kept as it is.
RgbImage ShrinkToFit(RgbImage image, int edge);

} // namespace vx
