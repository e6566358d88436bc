#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Judging pictures and films by their look with a local picture model. The window's side
// (this folder) holds no decoder and no model: files are judged in the helper program
// vexilo-judge (look/judge/), which gets each file as an open descriptor.
namespace vx {

enum class LookKind : std::uint8_t { Picture = 0, Film = 1 };

// The model's classes, in the order of its output.
enum LookClass : int { lcDrawing = 0, lcHentai = 1, lcNeutral = 2, lcPorn = 3, lcSexy = 4 };
using LookProbabilities = std::array<float, 5>;

// P(Hentai) + P(Porn) + P(Sexy).
float AdultScore(const LookProbabilities& p);
inline constexpr float kAdultThreshold = 0.5f;
inline bool LooksAdult(float score) { return score >= kAdultThreshold; }
// "   (見た目: 成人向け NN%)": NN the score in whole percent, rounded down.
std::string LookSuffix(float score);
// That NN.
int LookPercent(float score);
// What a file that could not be judged shows after its line.
inline constexpr const char* kLookNotJudgedSuffix = "   (見た目: 判定できず)";

// An 8-bit RGB picture, rows top to bottom, 3 bytes a pixel, no padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Why a file was not judged. The first few are the helper's own answer; the rest are what
// the window saw of the helper.
enum class NotJudged : std::uint8_t {
    None = 0,
    NotRegular = 1,     // not a regular file (a link, a folder, a FIFO, a device)
    Undecodable = 2,    // not a picture or film that decodes within the bounds
    NoVideo = 3,        // a film container with no video stream that can be decoded
    OverBudget = 4,     // the helper ran out of its processor time for the job
    Crashed = 5,        // the helper ended or crashed on the file
    Stuck = 6,          // the helper used no processor time for too long
    Garbled = 7,        // the helper answered something that is no answer
    NoHelper = 8,       // the helper could not be started or made ready
    Unreadable = 9,     // the file could not be opened
};
// The helper's own reasons, as it may send them.
inline bool IsHelperReason(NotJudged why)
{
    return why == NotJudged::NotRegular || why == NotJudged::Undecodable || why == NotJudged::NoVideo;
}
// A short English text for the reason ("over its processor budget").
const char* NotJudgedText(NotJudged why);

struct LookVerdict {
    // False when the file could not be judged: no decodable picture or frame, a helper
    // that crashed, was killed over its budget or answered garbage (`why` says which).
    bool judged = false;
    NotJudged why = NotJudged::None;
    LookProbabilities probabilities{};   // a film: those of its highest-scoring frame
    float score = 0;                     // the adult score (a film: the highest of its frames)
    float frameSeconds = 0;              // a film: when that frame comes, from its start
};

// A picture made for a person to see, or why there is none.
struct LookPicture {
    RgbImage image;                   // set when made
    NotJudged why = NotJudged::None;
};

// Judges files off the window's thread; the walk asks on later ticks whether the answer is
// in. Answers come in the order the files were submitted.
class LookJudge {
public:
    virtual ~LookJudge() = default;
    // Ready to judge: the helper runs and its model loaded. False with a Japanese message
    // for the user when it cannot (model missing or damaged, helper missing).
    virtual bool Prepare(std::string* errorText) = 0;
    // Starts getting ready without waiting for it, where that takes long (loading a model);
    // Prepare then waits for the rest.
    virtual void Launch() {}
    // Whether Submit would take one more file now.
    virtual bool HasRoom() const = 0;
    // Starts judging a file the walk opened itself (a regular file, reached with no link
    // followed). Takes the descriptor and closes it in every case. False when no answer
    // will come (no room, or the helper could not take it): the file is then not judged.
    virtual bool Submit(int fd, LookKind kind) = 0;
    // The answer to the oldest file submitted and not yet answered, once it is in, without
    // waiting. A helper that is stuck (no processor time used for a while), crashed or ran
    // out of its processor budget is ended here (restarted on the next Submit) and the
    // file answered not judged.
    virtual std::optional<LookVerdict> Poll() = 0;
    // Waits at most `limit` for something Poll would act on (an answer, a helper's end or
    // its ready message), so that a walk holding for the judge neither spins nor lets an
    // idle worker wait for the next tick. True when something came (Poll may then have an
    // answer). By default returns false at once.
    virtual bool Await(std::chrono::milliseconds limit)
    {
        (void)limit;
        return false;
    }
    // Ends the outstanding jobs, if any (the scan was ended).
    virtual void Cancel() = 0;
    // Ends the helper process (the window closes); Prepare starts it again.
    virtual void Shutdown() = 0;
};

} // namespace vx
