#include "look/Look.h"
#include <cmath>

namespace vx {

float AdultScore(const LookProbabilities& p)
{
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
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    return percent;
}

} // namespace vx
