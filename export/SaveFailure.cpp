/*
 * Builds the failed-save message; a path ending in '/' is named and explained as a folder.
 */
#include "export/SaveFailure.h"
#include "platform/ErrorText.h"

namespace vx {

std::string SaveFailureText(const std::string& path, int error)
{
    const bool folder = !path.empty() && path.back() == '/';
    return "検出結果を保存できませんでした。\n" + std::string(folder ? "フォルダ：" : "ファイル：") +
           path + "\n" + JapaneseReason(error, folder);
}

} // namespace vx
