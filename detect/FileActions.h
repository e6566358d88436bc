#pragma once
#include "platform/Dialogs.h"
#include "platform/DriveMap.h"
#include <string>

namespace vx {

enum ActionResult : int { arDeclined = 0, arFailed = 1, arDone = 2 };

// The drive root of the drive box's item index followed by "Vexilo/".
std::string CollectFolder(const DriveMap& drives, int driveIndex);

bool RecycleFile(const std::string& path);
bool MoveToCollectFolder(const std::string& collectFolder, const std::string& folder,
                         const std::string& name);
bool CopyToCollectFolder(const std::string& collectFolder, const std::string& folder,
                         const std::string& name);

ActionResult ConfirmRecycle(DialogService& dialogs, const std::string& folder,
                            const std::string& name);
ActionResult ConfirmMove(DialogService& dialogs, const std::string& collectFolder,
                         const std::string& folder, const std::string& name);
ActionResult ConfirmCopy(DialogService& dialogs, const std::string& collectFolder,
                         const std::string& folder, const std::string& name);

} // namespace vx
