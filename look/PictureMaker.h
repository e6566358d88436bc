#pragma once
#include "look/Look.h"
#include "look/LookJudgeClient.h"
#include <atomic>
#include <chrono>

// Pictures of findings for a person to see (the review window, the HTML report), made in
// the judging helper from a descriptor, so that no decoder runs in the window's process.
namespace vx {

// The edge of a tile's or a report's thumbnail, and the largest large view asked for.
inline constexpr int kViewThumbnailEdge = 160;
inline constexpr int kViewLargeEdge = 1600;

// Makes one picture at a time, waiting for it: used off the window's thread.
class PictureMaker {
public:
    virtual ~PictureMaker() = default;
    // The picture of the open file (taken, and closed in every case): at most `edge` pixels
    // on its longer side; a film's frame at `atSeconds` (below 0: at a tenth of its length).
    virtual LookPicture Make(int fd, int edge, double atSeconds) = 0;
    // From any thread: the Make under way, and every later one, gives up at once.
    virtual void Interrupt() = 0;
};

// Through a vexilo-judge of its own, started with the first picture and ended with this.
class HelperPictures final : public PictureMaker {
public:
    HelperPictures() = default;
    explicit HelperPictures(LookJudgeClient::Options options) : client_(std::move(options)) {}
    LookPicture Make(int fd, int edge, double atSeconds) override;
    void Interrupt() override { interrupted_.store(true); }
    // Why the helper could not be started (None while it could).
    JudgeFailure LastFailure() const { return client_.LastFailure(); }

private:
    LookJudgeClient client_;
    std::atomic<bool> interrupted_{false};
    std::chrono::steady_clock::time_point noHelperUntil_{};
};

// A short Japanese text for why a finding has no picture (「表示できません」's reason).
const char* NoPictureReasonText(NotJudged why);

} // namespace vx
