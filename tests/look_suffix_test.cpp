/*
 * Checks the text that follows a file for its look score, with whole percentages rounded down from
 * the float score, and checks how the adult score is built from the class probabilities and tested
 * against its threshold.
 */
#include "look/Look.h"
#include <gtest/gtest.h>

namespace {

TEST(LookSuffix, WholePercentRoundedDownAsTheScoreReads)
{
    const struct {
        float score;
        const char* suffix;
    } cases[] = {
        {0.5f, "   (見た目: 成人向け 50%)"},
        {0.9f, "   (見た目: 成人向け 90%)"},    // stored a hair below 0.9
        {0.29f, "   (見た目: 成人向け 29%)"},
        {0.999f, "   (見た目: 成人向け 99%)"},
        {0.5099f, "   (見た目: 成人向け 50%)"},
        {1.0f, "   (見た目: 成人向け 100%)"},
        {1.0000005f, "   (見た目: 成人向け 100%)"},   // a softmax sum a hair over 1
    };
    // The streamed score is the failure message, so a float stored just below or above the value
    // it was written as shows which one went wrong.
    for (const auto& c : cases)
        EXPECT_EQ(vx::LookSuffix(c.score), c.suffix) << c.score;
}

TEST(LookSuffix, AdultScoreIsTheThreeAdultClasses)
{
    const vx::LookProbabilities p{0.1f, 0.2f, 0.3f, 0.25f, 0.15f};
    // For this vector the three adult classes sum to 0.6; float comparison allows the rounding of
    // that sum.
    EXPECT_FLOAT_EQ(vx::AdultScore(p), 0.6f);
    // The threshold is 0.5 and inclusive: 0.5 looks adult and 0.4999 does not.
    EXPECT_TRUE(vx::LooksAdult(0.5f));
    EXPECT_FALSE(vx::LooksAdult(0.4999f));
}

} // namespace
