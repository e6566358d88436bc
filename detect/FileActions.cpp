#include "detect/FileActions.h"
#include "platform/FileServices.h"
#include "platform/ListedFiles.h"
#include "platform/SafePath.h"
#include "platform/TextEncoding.h"
#include "platform/Trash.h"
#include "scan/ScanState.h"
#include "scan/WalkRoot.h"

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

// The listed file as an action reaches it: the folder of its full path (folder + name)
// opened from the held walk root down with no link followed, the root's path still leading
// there, and, when it is the file the walk is on, the identity it was listed with, so a
// name that leads elsewhere by now is refused.
struct ActionSource {
    UniqueFd folder;
    std::string name;   // the file's name in that folder
    FileIdentity listed;
    bool identityKnown = false;

    const FileIdentity* expected() const { return identityKnown ? &listed : nullptr; }
};

bool ReachListedFile(const std::string& folder, const std::string& name, ActionSource& out)
{
    const std::string full = folder + name;
    const std::size_t slash = full.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
    out.name = full.substr(parent.size());
    if (out.name.empty())
        return false;
    out.identityKnown = ListedFileIdentity(folder, name, out.listed.device, out.listed.inode);
    out.folder = OpenListedFolder(ScanState.pathPrefix[0], parent, nullptr, ListedReach::Act);
    return out.folder.ok() && IsListedFile(out.folder.get(), out.name, out.expected());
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
    // The walk's own split of the path, when this is the file it is on, so the listed
    // identity applies.
    const std::string& walkFolder = ScanState.pathPrefix[ScanState.depth];
    const bool walkSplit = path.size() > walkFolder.size() && path.starts_with(walkFolder);
    const std::string folder = walkSplit ? walkFolder : std::string();
    ActionSource source;
    if (!ReachListedFile(folder, path.substr(folder.size()), source))
        return false;
    return MoveToTrashAt(source.folder.get(), source.name, source.expected());
}

bool MoveToCollectFolder(const std::string& collectFolder, const std::string& folder,
                         const std::string& name)
{
    ActionSource source;
    if (!ReachListedFile(folder, name, source))
        return false;
    const UniqueFd collect = OpenCollectFolder(collectFolder);
    if (!collect.ok())
        return false;
    return MoveFileNoReplaceAt(source.folder.get(), source.name, collect.get(), name,
                               source.expected());
}

bool CopyToCollectFolder(const std::string& collectFolder, const std::string& folder,
                         const std::string& name)
{
    ActionSource source;
    if (!ReachListedFile(folder, name, source))
        return false;
    const UniqueFd collect = OpenCollectFolder(collectFolder);
    if (!collect.ok())
        return false;
    return CopyFileNoReplaceAt(source.folder.get(), source.name, collect.get(), name,
                               source.expected());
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
