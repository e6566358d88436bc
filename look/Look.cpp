/*
 * Turns the model's five class probabilities into the adult score and its shown whole percent, and
 * gives English texts for the reasons a file was not judged.
 */
#include "look/Look.h"
#include <cmath>

namespace vx {

float AdultScore(const LookProbabilities& p)
{
    // Drawing and Neutral are left out. For example, Hentai 0.2, Porn 0.25 and Sexy 0.1 give 0.55,
    // which LooksAdult counts as adult.
    return p[lcHentai] + p[lcPorn] + p[lcSexy];
}

std::string LookSuffix(float score)
{
    return "   (見た目: 成人向け " + std::to_string(LookPercent(score)) + "%)";
}

int LookPercent(float score)
{
    // A float score of 0.9 is stored as 0.8999999...; a hair of slack keeps it 90 %, far
    // below what a whole percent can show.
    int percent = static_cast<int>(std::floor(double(score) * 100.0 + 1e-4));
    // The clamps keep a score outside 0..1 within 0..100: a score of 1.02 gives 102 and is shown
    // as 100.
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    return percent;
}

const char* NotJudgedText(NotJudged why)
{
    switch (why) {
    case NotJudged::None: return "judged";
    case NotJudged::NotRegular: return "not a regular file";
    case NotJudged::Undecodable: return "does not decode within the bounds";
    case NotJudged::NoVideo: return "no video stream";
    case NotJudged::OverBudget: return "over its processor budget";
    case NotJudged::Crashed: return "the decoder crashed";
    case NotJudged::Stuck: return "the judging helper made no progress";
    case NotJudged::Garbled: return "the judging helper answered nonsense";
    case NotJudged::NoHelper: return "the judging helper could not start";
    case NotJudged::Unreadable: return "cannot be opened";
    }
    return "not judged";
}

} // namespace vx
