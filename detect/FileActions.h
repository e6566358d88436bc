#pragma once
#include "platform/Dialogs.h"
#include "platform/ActionFailure.h"
#include "platform/DriveMap.h"
#include "platform/UserHome.h"
#include <string>

namespace vx {

enum ActionResult : int { arDeclined = 0, arFailed = 1, arDone = 2 };

// Where moves and copies go: "Vexilo/" at the root of the drive the drive box's item index
// names, except that the drive that is the system's root ("/", which only root may write
// to) gives "Vexilo/" in the user's home folder. When that index names no drive, the drive
// holding `walked` (the folder the scan walked, typed by the user) is taken by the same
// rule; with no such drive, a folder that can never be made.
std::string CollectFolder(const DriveMap& drives, int driveIndex, const std::string& walked = {},
                          const DataHome& where = DataHome::OfThisProcess());

// On failure `why`, when given, says why.
bool RecycleFile(const std::string& path, ActionFailure* why = nullptr);
bool MoveToCollectFolder(const std::string& collectFolder, const std::string& folder,
                         const std::string& name, ActionFailure* why = nullptr);
bool CopyToCollectFolder(const std::string& collectFolder, const std::string& folder,
                         const std::string& name, ActionFailure* why = nullptr);

ActionResult ConfirmRecycle(DialogService& dialogs, const std::string& folder,
                            const std::string& name);
ActionResult ConfirmMove(DialogService& dialogs, const std::string& collectFolder,
                         const std::string& folder, const std::string& name);
ActionResult ConfirmCopy(DialogService& dialogs, const std::string& collectFolder,
                         const std::string& folder, const std::string& name);

} // namespace vx
