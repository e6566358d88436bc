// A job's processor budget follows what the file declares, and is set before the picture is
// decoded; a picture over the decode bounds is answered not judged, with the reason.
#include "look/judge/JudgeJobs.h"
#include "look/LookJudgeClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/look/JudgeTesting.h"
#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::string Png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(200, 120, 60));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

void PutBig32(std::string& s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + std::size_t(i)] = char(v >> (24 - 8 * i));
}

std::uint32_t Crc32(const char* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= std::uint8_t(data[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims `width` x `height` (its checksum made right again).
std::string ClaimingPng(std::uint32_t width, std::uint32_t height)
{
    std::string png = Png(16, 16);
    const std::size_t ihdr = png.find("IHDR");
    PutBig32(png, ihdr + 4, width);
    PutBig32(png, ihdr + 8, height);
    PutBig32(png, ihdr + 17, Crc32(png.data() + ihdr, 17));
    return png;
}

// The start of a HEIF file with an image of `width` x `height` named in its `ispe` box.
std::string HeifHead(std::uint32_t width, std::uint32_t height)
{
    std::string f = std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24);
    std::string ispe = std::string("\0\0\0\x14" "ispe\0\0\0\0", 12) + std::string(8, '\0');
    PutBig32(ispe, 12, width);
    PutBig32(ispe, 16, height);
    return f + std::string(40, '\0') + ispe + std::string(200, '\0');
}

TEST(LookJobBudget, SetFromTheDeclaredSizeBeforeDecoding)
{
    vxtest::TempDir dir;
    const vx::LookSampleClassifier flat = [](const vx::LookSamples&) {
        return vx::LookProbabilities{0, 0, 1, 0, 0};
    };
    struct Case {
        const char* name;
        std::string bytes;
        double budget;
        bool judged;
        vx::NotJudged why;
    } cases[] = {
        {"photo.png", Png(3000, 2000), vx::PictureBudget(3000, 2000), true, vx::NotJudged::None},
        {"small.png", Png(64, 48), vx::PictureBudget(64, 48), true, vx::NotJudged::None},
        // Over the full-size decode bound: the budget is what it claims, the decode refused.
        {"claims.png", ClaimingPng(30000, 30000), vx::PictureBudget(30000, 30000), false, vx::NotJudged::Undecodable},
        {"photo.heic", HeifHead(5712, 4284), vx::PictureBudget(5712, 4284), false, vx::NotJudged::Undecodable},
        {"noise.jpg", std::string(3000, 'x'), vx::kPictureBaseBudget, false, vx::NotJudged::Undecodable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = vxtest::OpenForJudging(dir.File(c.name, c.bytes));
        std::vector<double> budgets;
        const vx::LookVerdict v = vx::JudgePictureFile(fd, flat, [&](double b) { budgets.push_back(b); });
        ::close(fd);
        ASSERT_EQ(budgets.size(), 1u);
        EXPECT_NEAR(budgets[0], c.budget, 1e-9);
        EXPECT_EQ(v.judged, c.judged);
        EXPECT_EQ(v.why, c.why);
    }
}

// Through the real helper: a picture that claims more than can be decoded is answered, not
// judged, and costs the helper no restart.
TEST(LookJobBudget, AnOversizedPictureIsNotJudgedByTheHelper)
{
    vxtest::TempDir dir;
    vx::LookJudgeClient::Options options;
    options.helperPath = VX_JUDGE_HELPER;
    vx::LookJudgeClient judge(options);
    std::string error;
    ASSERT_TRUE(judge.Prepare(&error)) << error;
    const pid_t helper = judge.HelperPid();
    for (const std::string& bytes : {ClaimingPng(30000, 30000), ClaimingPng(100000, 100)}) {
        ASSERT_TRUE(judge.Submit(vxtest::OpenForJudging(dir.File("big.png", bytes)), vx::LookKind::Picture));
        const auto v = vxtest::WaitForAnswer(judge, 60s);
        ASSERT_TRUE(v);
        EXPECT_FALSE(v->judged);
        EXPECT_EQ(v->why, vx::NotJudged::Undecodable);
    }
    const auto ok = [&] {
        EXPECT_TRUE(judge.Submit(vxtest::OpenForJudging(dir.File("ok.png", Png(300, 200))), vx::LookKind::Picture));
        return vxtest::WaitForAnswer(judge, 60s);
    }();
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->judged);
    EXPECT_EQ(judge.HelperPid(), helper);
}

} // namespace
