// Why files cannot be judged: each reason's text for the person, and the ready message that
// carries the helper's reasons over the wire.
#include "look/JudgeFailure.h"
#include "look/JudgeProtocol.h"
#include <cstring>
#include <gtest/gtest.h>

using vx::JudgeFailure;
using vx::JudgePlaces;
namespace wire = vx::judgewire;

namespace {

// An installed layout; its third field is the installed flag, which chooses the reinstall advice
// over the rebuild advice in every repairable reason's text.
const JudgePlaces kInstalled{"/usr/share/vexilo/look/nsfw_mobilenet_v2_mid.onnx",
                             "/usr/libexec/vexilo/vexilo-judge", true};
// A build layout with the installed flag false, so repairable reasons must advise building again;
// the helper sits in the build folder and the model under its look/ subfolder.
const JudgePlaces kBuild{"/home/taro/vexilo/build/look/nsfw_mobilenet_v2_mid.onnx",
                         "/home/taro/vexilo/build/vexilo-judge", false};

// Every reason names the file where it belongs and says what to do: reinstall an installed
// program, build a build again (the fences, which no reinstall mends, excepted).
TEST(JudgeFailure, EachReasonNamesTheFileAndWhatToDo)
{
    struct Case {
        JudgeFailure failure;
        bool namesModel;      // else the helper
        // The fixed wording that must directly follow the named file's path at the very start of
        // the text.
        const char* says;
        // Whether the text carries repair advice at all; false only for NoSandbox, which neither
        // reinstalling nor rebuilding mends.
        bool repairs;
    } cases[] = {
        {JudgeFailure::ModelMissing, true, " がありません。", true},
        {JudgeFailure::ModelDamaged, true, " が壊れていて読み込めません。", true},
        {JudgeFailure::ModelNotThisNetwork, true, " が、このプログラムの使うモデルではありません。", true},
        {JudgeFailure::NoSandbox, false, " が、ファイルを安全に調べるための囲い（サンドボックス）", false},
        {JudgeFailure::HelperMissing, false, " が見つかりません。", true},
        {JudgeFailure::HelperCannotStart, false, " を起動できません。", true},
        {JudgeFailure::HelperNoAnswer, false, " が応答しません。", true},
        {JudgeFailure::HelperStopped, false, " が起動してすぐに止まりました。", true},
    };
    for (const Case& c : cases) {
        // Each reason is checked against both layouts, so the same reason yields reinstall advice
        // in one and rebuild advice in the other.
        for (const JudgePlaces* places : {&kInstalled, &kBuild}) {
            SCOPED_TRACE(std::string(vx::JudgeFailureName(c.failure)) +
                         (places->installed ? " installed" : " build"));
            const std::string text = vx::JudgeFailureText(c.failure, *places);
            const std::string& file = c.namesModel ? places->model : places->helper;
            const std::string what = c.namesModel ? "見た目で判定するためのモデル "
                                                  : "見た目で判定するためのプログラム ";
            // rfind with start position 0 can only match at index 0, so this equals 0 exactly when
            // the text begins with the kind of file, its path and the reason's wording.
            EXPECT_EQ(text.rfind(what + file + c.says, 0), 0u) << text;
            const bool reinstall = text.find("vexilo パッケージを入れ直してください。") != std::string::npos;
            const bool rebuild = text.find("プログラムをビルドし直してください。") != std::string::npos;
            // Together with the next check: a repairable reason carries exactly one of the two
            // pieces of advice, chosen by the installed flag, and NoSandbox carries neither.
            EXPECT_EQ(reinstall, c.repairs && places->installed) << text;
            EXPECT_EQ(rebuild, c.repairs && !places->installed) << text;
        }
    }
    // No failure gives empty text, whatever the layout.
    EXPECT_EQ(vx::JudgeFailureText(JudgeFailure::None, kInstalled), "");
}

TEST(JudgeFailure, PlacesOfABuildAreBesideTheProgram)
{
    // The tests run from the build folder, which holds no install marker.
    const JudgePlaces places = vx::JudgePlacesOfThisProgram();
    // The build folder has no install marker, so the places must be those of a build.
    EXPECT_FALSE(places.installed);
    EXPECT_EQ(places.helper, std::string(VX_JUDGE_HELPER));
    // Everything up to and including the last slash; for a helper at /x/build/vexilo-judge this
    // gives /x/build/, and the model is expected under its look/ subfolder.
    const std::string folder = places.helper.substr(0, places.helper.rfind('/') + 1);
    EXPECT_EQ(places.model, folder + "look/nsfw_mobilenet_v2_mid.onnx");
}

TEST(JudgeFailure, DetailIsOneLineForStandardError)
{
    // Newline, escape, tab and DEL each become '?', while printable characters stay, so the text
    // after the escape, "[31m", survives as plain text and cannot colour the terminal.
    EXPECT_EQ(vx::OneLineDetail("a\nb\x1b[31m\tc\x7f"), "a?b?[31m?c?");
    // Any detail is cut to 1024 bytes, so 2000 characters come back as 1024.
    EXPECT_EQ(vx::OneLineDetail(std::string(2000, 'x')).size(), 1024u);
    // Multi-byte UTF-8 text passes unchanged, so bytes above 0x7F are not treated as control
    // characters.
    EXPECT_EQ(vx::OneLineDetail("モデル"), "モデル");
}

// The ready message: only the helper's own reasons, exactly when not ready; its detail as
// long as the message says, at most the room it has.
TEST(JudgeFailure, ReadyMessagesAreCheckedWhole)
{
    std::size_t size = 0;
    const std::string longDetail(5000, 'd');
    // A 5000-byte detail is more than the message holds; MakeReady reports through size how many
    // bytes to send, here the whole message.
    wire::ReadyMessage damaged = wire::MakeReady(JudgeFailure::ModelDamaged, longDetail, &size);
    EXPECT_EQ(size, sizeof damaged);
    bool ok = true;
    JudgeFailure failure = JudgeFailure::None;
    std::string detail;
    ASSERT_TRUE(wire::ReadReady(&damaged, size, &ok, &failure, &detail));
    EXPECT_FALSE(ok);
    EXPECT_EQ(failure, JudgeFailure::ModelDamaged);
    // The detail read back is the first sizeof damaged.detail bytes, all the room the message has.
    EXPECT_EQ(detail, longDetail.substr(0, sizeof damaged.detail));

    wire::ReadyMessage ready = wire::MakeReady(JudgeFailure::None, "", &size);
    // A ready answer with no detail is sent as the header alone.
    EXPECT_EQ(size, wire::kReadyHeaderSize);
    ASSERT_TRUE(wire::ReadReady(&ready, size, &ok, &failure, &detail));
    EXPECT_TRUE(ok);
    EXPECT_EQ(failure, JudgeFailure::None);
    EXPECT_EQ(detail, "");

    struct Case {
        const char* name;
        JudgeFailure failure;
        // Each spoiler receives both the message and its byte count by reference, so it can
        // corrupt a field or the length that is sent.
        void (*spoil)(wire::ReadyMessage&, std::size_t&);
    } bad[] = {
        {"ready with a reason", JudgeFailure::None, [](wire::ReadyMessage& m, std::size_t&) { m.failure = 1; }},
        {"refusal without a reason", JudgeFailure::ModelMissing, [](wire::ReadyMessage& m, std::size_t&) { m.failure = 0; }},
        {"a reason of the window's", JudgeFailure::ModelMissing,
         [](wire::ReadyMessage& m, std::size_t&) { m.failure = std::uint8_t(JudgeFailure::HelperStopped); }},
        {"an unknown reason", JudgeFailure::ModelMissing, [](wire::ReadyMessage& m, std::size_t&) { m.failure = 200; }},
        {"ok neither 0 nor 1", JudgeFailure::None, [](wire::ReadyMessage& m, std::size_t&) { m.ok = 2; }},
        {"detail longer than sent", JudgeFailure::ModelDamaged, [](wire::ReadyMessage& m, std::size_t&) { ++m.detailLength; }},
        {"detail shorter than sent", JudgeFailure::ModelDamaged, [](wire::ReadyMessage&, std::size_t& n) { ++n; }},
        {"header cut", JudgeFailure::None, [](wire::ReadyMessage&, std::size_t& n) { n = wire::kReadyHeaderSize - 1; }},
        {"another message type", JudgeFailure::None, [](wire::ReadyMessage& m, std::size_t&) { m.type = wire::Type::Answer; }},
        {"wrong magic", JudgeFailure::None, [](wire::ReadyMessage& m, std::size_t&) { m.magic ^= 1; }},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        std::size_t n = 0;
        wire::ReadyMessage m = wire::MakeReady(c.failure, "why", &n);
        c.spoil(m, n);
        // Eight spare zero bytes past the message let "detail shorter than sent" claim one byte
        // more than the message without reading past this buffer.
        char buf[sizeof m + 8] = {};
        std::memcpy(buf, &m, sizeof m);
        EXPECT_FALSE(wire::ReadReady(buf, n, &ok, &failure, &detail));
    }
    // Any byte count above the largest message is refused, even when the message itself is well
    // formed.
    EXPECT_FALSE(wire::ReadReady(&damaged, sizeof damaged + 1, &ok, &failure, &detail));
}

} // namespace
