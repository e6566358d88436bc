#pragma once
#include <array>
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

// An 8-bit RGB picture, rows top to bottom, 3 bytes a pixel, no padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

struct LookVerdict {
    // False when the file could not be judged: no decodable picture or frame, a helper
    // that crashed, was killed over its budget or answered garbage.
    bool judged = false;
    LookProbabilities probabilities{};   // a film: those of its highest-scoring frame
    float score = 0;                     // the adult score (a film: the highest of its frames)
};

// Judges one file at a time, off the window's thread; the walk asks on later ticks
// whether the answer is in.
class LookJudge {
public:
    virtual ~LookJudge() = default;
    // Ready to judge: the helper runs and its model loaded. False with a Japanese message
    // for the user when it cannot (model missing or damaged, helper missing).
    virtual bool Prepare(std::string* errorText) = 0;
    // Starts judging a file the walk opened itself (a regular file, reached with no link
    // followed). Takes the descriptor and closes it in every case. False when no answer
    // will come (a job is already outstanding, or the helper could not take it): the file
    // is then not judged.
    virtual bool Submit(int fd, LookKind kind) = 0;
    // The answer once it is in, without waiting; a job past its wall-clock budget is ended
    // here (the helper is killed and restarted on the next Submit) and answered not judged.
    virtual std::optional<LookVerdict> Poll() = 0;
    // Ends the outstanding job, if any (the scan was ended).
    virtual void Cancel() = 0;
    // Ends the helper process (the window closes); Prepare starts it again.
    virtual void Shutdown() = 0;
};

} // namespace vx
