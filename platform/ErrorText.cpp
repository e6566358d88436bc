/*
 * Turns an errno value into a Japanese sentence for the person: fixed texts for the common
 * file-system causes, and for the rest the system's strerror_r text inside Japanese parentheses.
 */
#include "platform/ErrorText.h"
#include <cerrno>
#include <cstring>

namespace vx {

std::string JapaneseReason(int error, bool folder)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return "アクセス権限がありません。";
    case EROFS:
        return "読み取り専用のドライブのため書き込めません。";
    case ENOSPC:
        return "ディスクの空き容量が足りません。";
    case EDQUOT:
        return "ディスクの使用量が上限（クォータ）に達しています。";
    case ENOTDIR:
        return "フォルダの場所に同じ名前のファイルがあります。";
    case EEXIST:
        // With folder set, EEXIST means a file stands where a folder was to be made, so it reads
        // like ENOTDIR.
        return folder ? "フォルダの場所に同じ名前のファイルがあります。"
                      : "同じ名前のファイルがすでにあります。";
    case ENOENT:
        return "フォルダが見つかりません。";
    case ENAMETOOLONG:
        return "パスが長すぎます。";
    case EIO:
        return "ディスクの読み書き中にエラーが発生しました。";
    case EFBIG:
        return "ファイルが大きすぎます。";
    case ENOMEM:
        return "メモリが足りません。";
    case EMFILE:
    case ENFILE:
        return "開いているファイルが多すぎます。";
    default:
        break;
    }
    // Used only when strerror_r builds the text itself; the text is copied into the returned
    // string before the buffer goes out of scope.
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return std::string("エラーが発生しました（") + text + "）。";
}

} // namespace vx
