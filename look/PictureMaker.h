#pragma once
#include "look/Look.h"
#include "look/LookJudgeClient.h"
#include "platform/UniqueFd.h"
#include <atomic>
#include <chrono>
#include <deque>
#include <optional>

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
    // Pictures asked for ahead, without waiting: Begin takes a file as Make does, Finish
    // gives the picture of the oldest file begun and not yet finished, waiting for it. By
    // default the picture is made in Finish.
    virtual void Begin(int fd, int edge, double atSeconds);
    virtual LookPicture Finish();

private:
    struct Asked {
        UniqueFd fd;
        int edge = 0;
        double atSeconds = -1;
    };
    std::deque<Asked> asked_;
};

// Through a vexilo-judge of its own, started with the first picture and ended with this.
class HelperPictures final : public PictureMaker {
public:
    HelperPictures() : HelperPictures(LookJudgeClient::Options{}) {}
    explicit HelperPictures(LookJudgeClient::Options options) : client_(PicturesOnly(std::move(options))) {}
    LookPicture Make(int fd, int edge, double atSeconds) override;
    void Interrupt() override { interrupted_.store(true); }
    // Two pictures are out in the helper at once, so that it starts on the next while the
    // last one's pixels travel and the asking thread wakes.
    void Begin(int fd, int edge, double atSeconds) override;
    LookPicture Finish() override;
    // Why the helper could not be started (None while it could).
    JudgeFailure LastFailure() const { return client_.LastFailure(); }

private:
    static LookJudgeClient::Options PicturesOnly(LookJudgeClient::Options o)
    {
        o.picturesOnly = true;
        return o;
    }
    LookJudgeClient client_;
    std::atomic<bool> interrupted_{false};
    std::chrono::steady_clock::time_point noHelperUntil_{};
    // Each picture begun and not yet finished, oldest first: its answer once known, or its
    // file until the helper has room for it.
    struct Slot {
        std::optional<LookPicture> made;
        UniqueFd fd;
        int edge = 0;
        double atSeconds = -1;
        bool out = false;   // with the helper
    };
    std::deque<Slot> slots_;
    // Hands the helper what it has room for.
    void Feed();
};

// A short Japanese text for why a finding has no picture (「表示できません」's reason).
const char* NoPictureReasonText(NotJudged why);

} // namespace vx
