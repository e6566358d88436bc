#pragma once
#include "look/Look.h"
#include <cstdint>
#include <functional>

// Frames of a film read from an open descriptor with FFmpeg's libraries: the film is read
// through the descriptor alone (no path, nothing else opened), and every cost is bounded.
namespace vx {

struct FilmLimits {
    // One point per `secondsPerPoint` of the film's length, at least `minPoints` and at
    // most `maxPoints`, each at the middle of one of as many equal spans.
    int minPoints = 8;
    int maxPoints = 64;
    double secondsPerPoint = 30;
    int maxSide = 16384;                    // a wider or taller picture is refused
    std::int64_t maxPixels = 8192LL * 8192; // so is a larger one
    int maxStreams = 100;
    int packetsPerFrame = 600;              // read after a seek before giving that point up
    std::int64_t probeBytes = 4 << 20;      // read to learn the streams, when the header does not say
};

// The points a film of `seconds` is judged at (1 when its length is not known).
int FilmPoints(double seconds, const FilmLimits& limits);

// What is known of a film once it is open, before any frame is decoded.
struct FilmShape {
    double seconds = 0;   // its length; 0 when not known
    int points = 0;
    int width = 0;        // of its picture stream
    int height = 0;
};

enum class FilmOutcome : std::uint8_t {
    Read,       // opened; its frames (if any) were delivered
    NotAFilm,   // no container we read, or a damaged one
    NoVideo,    // a container with no picture stream that can be decoded
};

// Calls `each` with the frames at the film's points (FilmPoints), spread evenly over its
// duration at the middle of each of as many equal spans: for each, the key frame at or
// before the point, each frame once (points sharing a key frame give one). Every point is
// visited: what bounds the work is the processor budget the caller sets once it knows the
// film's shape (`opened` is called with it before the first frame is decoded). `seconds`
// is the frame's time from the film's start. A frame comes at its full size, turned upright
// as the stream's display matrix says. Returns the number of frames delivered.
int ReadFilmFrames(int fd, const FilmLimits& limits,
                   const std::function<void(double seconds, const RgbImage& frame)>& each,
                   const std::function<void(const FilmShape&)>& opened = {},
                   FilmOutcome* outcome = nullptr);

// One frame for a person to see: the key frame at or before `atSeconds` from the film's
// start, or at a tenth of its length when `atSeconds` is below 0 or past its end (its first
// frame when its length is not known); at its full size, turned upright. `opened` as
// above (the shape's points: 1). False when no frame decodes.
bool ReadFilmFrameAt(int fd, const FilmLimits& limits, double atSeconds, RgbImage* out,
                     const std::function<void(const FilmShape&)>& opened = {},
                     FilmOutcome* outcome = nullptr);

} // namespace vx
