#pragma once
#include "picture/Picture.h"
#include <string>

namespace vx {

// A small JPEG of a picture for a report.
struct ThumbnailJpeg {
    PictureLoad result = PictureLoad::Unreadable;
    std::string jpeg;   // set only when Loaded
    int width = 0, height = 0;
};

// Decodes the open file with the preview's bounded decoder (at the smallest scale that
// still covers `edge` x `edge`), shrinks it to at most `edge` pixels on its long side and
// encodes it as a baseline JPEG.
ThumbnailJpeg MakeThumbnailJpeg(int fd, PictureKind kind, int edge);

// A picture as a baseline JPEG of the given quality.
std::string EncodeJpegPicture(const QImage& image, int quality);

} // namespace vx
