#pragma once
#include <string>

namespace vx {

// The text of the box that reports a failed save: 「検出結果を保存できませんでした。」, then the
// folder (a path ending in '/') or the file, then the reason in Japanese.
std::string SaveFailureText(const std::string& path, int error);

} // namespace vx
