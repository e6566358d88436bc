#include "look/Look.h"
#include <cmath>

namespace vx {

float AdultScore(const LookProbabilities& p)
{
    return p[lcHentai] + p[lcPorn] + p[lcSexy];
}

std::string LookSuffix(float score)
{
    int percent = static_cast<int>(std::floor(double(score) * 100.0));
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    return "   (見た目: 成人向け " + std::to_string(percent) + "%)";
}

} // namespace vx
