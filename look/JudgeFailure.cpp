/*
 * Turns the reasons files cannot be judged by their look into words: a Japanese text for the
 * person that names the model or helper file and says what to do, and a short English name and a
 * one-line detail for standard error. JudgePlacesOfThisProgram finds where those two files belong
 * for the running program, and JudgeFailureText builds every text from those places.
 */
#include "look/JudgeFailure.h"
#include "platform/FileServices.h"
#include "platform/InstallLayout.h"
#include <filesystem>

namespace vx {

namespace {

constexpr const char* kModelFile = "look/nsfw_mobilenet_v2_mid.onnx";
constexpr const char* kHelperFile = "vexilo-judge";

std::string Normal(const std::string& path)
{
    return std::filesystem::path(path).lexically_normal().string();
}

} // namespace

// The byte is cast before it is checked. Only the four helper reasons give true; the window's own
// codes 64..67, or any unlisted value such as 9, fall to default.
bool IsHelperReason(std::uint8_t code)
{
    switch (JudgeFailure(code)) {
    case JudgeFailure::ModelMissing:
    case JudgeFailure::ModelDamaged:
    case JudgeFailure::ModelNotThisNetwork:
    case JudgeFailure::NoSandbox:
        return true;
    default:
        return false;
    }
}

JudgePlaces JudgePlacesOfThisProgram()
{
    JudgePlaces places;
    std::string folder = ProgramFolder();
    // A trailing '/' lets the names below be joined as paths. An empty folder stays empty and
    // leaves them relative.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string data = InstalledDataFolder(folder, kDataFromBinDir);
    // No data folder means a build: both files are looked for beside the program, and the texts
    // ask for a rebuild instead of a reinstall.
    places.installed = !data.empty();
    if (places.installed) {
        places.model = Normal(data + kModelFile);
        // lexically_normal folds the "../": for a program in "/usr/bin/" the helper becomes
        // "/usr/libexec/vexilo/vexilo-judge".
        places.helper = Normal(folder + "../libexec/vexilo/" + kHelperFile);
    } else {
        places.model = Normal(folder + kModelFile);
        places.helper = Normal(folder + kHelperFile);
    }
    return places;
}

std::string JudgeFailureText(JudgeFailure failure, const JudgePlaces& places)
{
    const std::string model = "見た目で判定するためのモデル " + places.model;
    const std::string helper = "見た目で判定するためのプログラム " + places.helper;
    const std::string repair = places.installed ? "vexilo パッケージを入れ直してください。"
                                                : "プログラムをビルドし直してください。";
    switch (failure) {
    case JudgeFailure::None:
        return {};
    case JudgeFailure::ModelMissing:
        return model + " がありません。" + repair;
    case JudgeFailure::ModelDamaged:
        return model + " が壊れていて読み込めません。" + repair;
    case JudgeFailure::ModelNotThisNetwork:
        return model + " が、このプログラムの使うモデルではありません。" + repair;
    case JudgeFailure::NoSandbox:
        // Reinstalling does not help: the system lacks what the fences are made of.
        return helper + " が、ファイルを安全に調べるための囲い（サンドボックス）を"
               "このシステムで作れません。Linux カーネルの設定（ユーザー名前空間、Landlock、"
               "seccomp）を確かめてください。";
    case JudgeFailure::HelperMissing:
        return helper + " が見つかりません。" + repair;
    case JudgeFailure::HelperCannotStart:
        return helper + " を起動できません。" + repair;
    case JudgeFailure::HelperNoAnswer:
        return helper + " が応答しません。しばらくしてからもう一度お試しください。直らなければ、"
               + repair;
    case JudgeFailure::HelperStopped:
        return helper + " が起動してすぐに止まりました。" + repair;
    }
    return helper + " を使えません。" + repair;
}

const char* JudgeFailureName(JudgeFailure failure)
{
    switch (failure) {
    case JudgeFailure::None: return "none";
    case JudgeFailure::ModelMissing: return "model missing";
    case JudgeFailure::ModelDamaged: return "model damaged";
    case JudgeFailure::ModelNotThisNetwork: return "model is not the expected network";
    case JudgeFailure::NoSandbox: return "no sandbox";
    case JudgeFailure::HelperMissing: return "helper missing";
    case JudgeFailure::HelperCannotStart: return "helper cannot start";
    case JudgeFailure::HelperNoAnswer: return "helper does not answer";
    case JudgeFailure::HelperStopped: return "helper stopped at start";
    }
    return "unknown";
}

std::string OneLineDetail(const std::string& detail, std::size_t limit)
{
    // The cut counts bytes. Bytes from 0x80 up pass unchanged, while each control byte and DEL,
    // such as a newline, becomes '?', which keeps the detail on one line.
    std::string out = detail.substr(0, limit);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

} // namespace vx
