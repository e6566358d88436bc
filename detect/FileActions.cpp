#include "detect/FileActions.h"
#include "platform/FileServices.h"
#include "platform/TextEncoding.h"
#include "platform/Trash.h"

namespace vx {

namespace {

struct ActionTexts {
    const char* questionSuffix;
    const char* success;
    const char* failure;
};

constexpr ActionTexts kRecycleTexts{"を削除しますか？", "ファイルを削除しました",
                                    "ファイルの削除に失敗しました"};
constexpr ActionTexts kMoveTexts{"を移動しますか？", "ファイルを移動しました",
                                 "ファイルの移動に失敗しました"};
constexpr ActionTexts kCopyTexts{"をコピーしますか？", "ファイルをコピーしました",
                                 "ファイルのコピーに失敗しました"};

// Asks first; only a Yes runs the operation, whose outcome is then reported in a box.
template <typename Operation>
ActionResult Confirm(DialogService& dialogs, const std::string& folder, const std::string& name,
                     const ActionTexts& texts, Operation operation)
{
    MessageBoxRequest question;
    question.caption = "警告";
    question.text = PathTextForScreen(folder + name) + texts.questionSuffix;
    question.buttons = MsgButtons::YesNo;
    question.defaultButton = MsgAnswer::Yes;
    question.icon = MsgIcon::None;
    if (dialogs.Show(question) != MsgAnswer::Yes)
        return arDeclined;

    const bool ok = operation();

    MessageBoxRequest outcome;
    outcome.buttons = MsgButtons::Ok;
    outcome.defaultButton = MsgAnswer::Ok;
    if (ok) {
        outcome.caption = "成功";
        outcome.text = texts.success;
        outcome.icon = MsgIcon::None;
    } else {
        outcome.caption = "エラー";
        outcome.text = texts.failure;
        outcome.icon = MsgIcon::Error;
    }
    dialogs.Show(outcome);
    return ok ? arDone : arFailed;
}

// The collect folder is made on first use; when that fails the move or copy fails after it.
void EnsureCollectFolder(const std::string& collectFolder)
{
    if (!DirectoryExists(collectFolder))
        CreateDirectoryOneLevel(collectFolder);
}

} // namespace

std::string CollectFolder(const DriveMap& drives, int driveIndex)
{
    // -1 (nothing selected) and 26 (the empty item) give '@' and '[', which name no drive.
    const char letter = static_cast<char>('A' + driveIndex);
    return drives.RootOrUnopenable(letter) + "Vexilo/";
}

bool RecycleFile(const std::string& path)
{
    if (!FileExists(path))
        return false;
    return MoveToTrash(path);
}

bool MoveToCollectFolder(const std::string& collectFolder, const std::string& folder,
                         const std::string& name)
{
    const std::string source = folder + name;
    if (!FileExists(source))
        return false;
    EnsureCollectFolder(collectFolder);
    return MoveFileNoReplace(source, collectFolder + name);
}

bool CopyToCollectFolder(const std::string& collectFolder, const std::string& folder,
                         const std::string& name)
{
    const std::string source = folder + name;
    if (!FileExists(source))
        return false;
    EnsureCollectFolder(collectFolder);
    return CopyFileNoReplace(source, collectFolder + name);
}

ActionResult ConfirmRecycle(DialogService& dialogs, const std::string& folder,
                            const std::string& name)
{
    return Confirm(dialogs, folder, name, kRecycleTexts,
                   [&] { return RecycleFile(folder + name); });
}

ActionResult ConfirmMove(DialogService& dialogs, const std::string& collectFolder,
                         const std::string& folder, const std::string& name)
{
    return Confirm(dialogs, folder, name, kMoveTexts,
                   [&] { return MoveToCollectFolder(collectFolder, folder, name); });
}

ActionResult ConfirmCopy(DialogService& dialogs, const std::string& collectFolder,
                         const std::string& folder, const std::string& name)
{
    return Confirm(dialogs, folder, name, kCopyTexts,
                   [&] { return CopyToCollectFolder(collectFolder, folder, name); });
}

} // namespace vx
