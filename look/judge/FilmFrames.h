#pragma once
#include "look/Look.h"
#include <chrono>
#include <cstdint>
#include <functional>

// Frames of a film read from an open descriptor with FFmpeg's libraries: the film is read
// through the descriptor alone (no path, nothing else opened), and every cost is bounded.
namespace vx {

struct FilmLimits {
    int frames = 8;                         // points spread evenly over the duration
    int maxSide = 16384;                    // a wider or taller picture is refused
    std::int64_t maxPixels = 8192LL * 8192; // so is a larger one
    int maxStreams = 100;
    int packetsPerFrame = 600;              // read after a seek before giving that point up
    std::int64_t probeBytes = 4 << 20;      // read to learn the streams, when the header does not say
    // No new point is started past this (the frames judged so far still count).
    std::chrono::milliseconds timeBudget{1500};
};

// Calls `each` with the frames at up to `limits.frames` points spread evenly over the
// film's duration (at the middle of each of as many equal spans): for each, the key frame
// at or before the point, each frame once (points sharing a key frame give one). `seconds`
// is the frame's time from the film's start. A frame comes at its full size, turned upright
// as the stream's display matrix says. Returns the number of frames delivered.
int ReadFilmFrames(int fd, const FilmLimits& limits,
                   const std::function<void(double seconds, const RgbImage& frame)>& each);

} // namespace vx
