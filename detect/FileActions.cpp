#include "detect/FileActions.h"
#include <cstdlib>
#include <optional>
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
    const char* destination;   // the line naming where the file goes; nullptr for the trash
};

constexpr ActionTexts kRecycleTexts{"を削除しますか？", "ファイルを削除しました",
                                    "ファイルの削除に失敗しました", nullptr};
constexpr ActionTexts kMoveTexts{"を移動しますか？", "ファイルを移動しました",
                                 "ファイルの移動に失敗しました", "移動先: "};
constexpr ActionTexts kCopyTexts{"をコピーしますか？", "ファイルをコピーしました",
                                 "ファイルのコピーに失敗しました", "コピー先: "};

// Asks first; only a Yes runs the operation, whose outcome is then reported in a box. A
// move or copy names its destination folder; a failure says why.
template <typename Operation>
ActionResult Confirm(DialogService& dialogs, const std::string& folder, const std::string& name,
                     const ActionTexts& texts, const std::string& destination,
                     Operation operation)
{
    MessageBoxRequest question;
    question.caption = "警告";
    question.text = PathTextForScreen(folder + name) + texts.questionSuffix;
    if (texts.destination)
        question.text += std::string("\n") + texts.destination + PathTextForScreen(destination);
    question.buttons = MsgButtons::YesNo;
    question.defaultButton = MsgAnswer::Yes;
    question.icon = MsgIcon::None;
    if (dialogs.Show(question) != MsgAnswer::Yes)
        return arDeclined;

    ActionFailure why = ActionFailure::Other;
    const bool ok = operation(&why);

    MessageBoxRequest outcome;
    outcome.buttons = MsgButtons::Ok;
    outcome.defaultButton = MsgAnswer::Ok;
    if (ok) {
        outcome.caption = "成功";
        outcome.text = texts.success;
        outcome.icon = MsgIcon::None;
    } else {
        outcome.caption = "エラー";
        outcome.text = std::string(texts.failure) + "\n" + ActionFailureText(why);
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

bool ReachListedFile(const std::string& folder, const std::string& name, ActionSource& out,
                     ActionFailure* why)
{
    const std::string full = folder + name;
    const std::size_t slash = full.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
    out.name = full.substr(parent.size());
    if (out.name.empty())
        return Fail(why, ActionFailure::NotRegular);
    out.identityKnown = ListedFileIdentity(folder, name, out.listed.device, out.listed.inode);
    out.folder = OpenListedFolder(ScanState.pathPrefix[0], parent, nullptr, ListedReach::Act);
    if (!out.folder.ok())
        return Fail(why, ActionFailure::Gone);
    return IsListedFile(out.folder.get(), out.name, out.expected(), why);
}

// The drive holding `path`: the one whose folder is the longest leading part of it, once
// links and relative parts are resolved (the scan followed them to its root too).
std::optional<char> DriveHolding(const DriveMap& drives, const std::string& path)
{
    std::string real = path;
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        real = resolved;
        free(resolved);
    }
    if (real.empty() || real.back() != '/')
        real += '/';
    std::optional<char> best;
    std::size_t bestLength = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::optional<std::string> root = drives.Root(letter);
        if (root && real.starts_with(*root) && (!best || root->size() > bestLength)) {
            best = letter;
            bestLength = root->size();
        }
    }
    return best;
}

} // namespace

std::string CollectFolder(const DriveMap& drives, int driveIndex, const std::string& walked,
                          const DataHome& where)
{
    // -1 (nothing selected) and 26 (the empty item) give '@' and '[', which name no drive.
    char letter = static_cast<char>('A' + driveIndex);
    if (!drives.Root(letter) && !walked.empty()) {
        if (const std::optional<char> holding = DriveHolding(drives, walked))
            letter = *holding;
    }
    const std::optional<std::string> root = drives.Root(letter);
    if (!root)
        return drives.RootOrUnopenable(letter) + "Vexilo/";
    // Only root may make a folder at the top of "/".
    if (*root == "/") {
        const std::string home = UserHomeFolder(where);
        if (!home.empty())
            return home + "Vexilo/";
    }
    return *root + "Vexilo/";
}

bool RecycleFile(const std::string& path, ActionFailure* why)
{
    // The walk's own split of the path, when this is the file it is on, so the listed
    // identity applies.
    const std::string& walkFolder = ScanState.pathPrefix[ScanState.depth];
    const bool walkSplit = path.size() > walkFolder.size() && path.starts_with(walkFolder);
    const std::string folder = walkSplit ? walkFolder : std::string();
    ActionSource source;
    if (!ReachListedFile(folder, path.substr(folder.size()), source, why))
        return false;
    return MoveToTrashAt(source.folder.get(), source.name, source.expected(), why);
}

bool MoveToCollectFolder(const std::string& collectFolder, const std::string& folder,
                         const std::string& name, ActionFailure* why)
{
    ActionSource source;
    if (!ReachListedFile(folder, name, source, why))
        return false;
    const UniqueFd collect = OpenCollectFolder(collectFolder, why);
    if (!collect.ok())
        return false;
    return MoveFileNoReplaceAt(source.folder.get(), source.name, collect.get(), name,
                               source.expected(), why);
}

bool CopyToCollectFolder(const std::string& collectFolder, const std::string& folder,
                         const std::string& name, ActionFailure* why)
{
    ActionSource source;
    if (!ReachListedFile(folder, name, source, why))
        return false;
    const UniqueFd collect = OpenCollectFolder(collectFolder, why);
    if (!collect.ok())
        return false;
    return CopyFileNoReplaceAt(source.folder.get(), source.name, collect.get(), name,
                               source.expected(), why);
}

ActionResult ConfirmRecycle(DialogService& dialogs, const std::string& folder,
                            const std::string& name)
{
    return Confirm(dialogs, folder, name, kRecycleTexts, {},
                   [&](ActionFailure* why) { return RecycleFile(folder + name, why); });
}

ActionResult ConfirmMove(DialogService& dialogs, const std::string& collectFolder,
                         const std::string& folder, const std::string& name)
{
    return Confirm(dialogs, folder, name, kMoveTexts, collectFolder, [&](ActionFailure* why) {
        return MoveToCollectFolder(collectFolder, folder, name, why);
    });
}

ActionResult ConfirmCopy(DialogService& dialogs, const std::string& collectFolder,
                         const std::string& folder, const std::string& name)
{
    return Confirm(dialogs, folder, name, kCopyTexts, collectFolder, [&](ActionFailure* why) {
        return CopyToCollectFolder(collectFolder, folder, name, why);
    });
}

} // namespace vx
