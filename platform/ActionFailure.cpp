/*
 * Maps file-action failures to Japanese sentences for the person, and errno values to those
 * failures. ActionFailureText gives one sentence per reason; None gives an empty string, and Other
 * or any value the switch does not list falls through to a generic "unexpected error" sentence.
 * FailureOfErrno groups errno codes by what the person can do about them.
 */
#include "platform/ActionFailure.h"
#include <cerrno>

namespace vx {

std::string ActionFailureText(ActionFailure why)
{
    switch (why) {
    // The empty text lets a caller show nothing when there was no failure.
    case ActionFailure::None: return {};
    case ActionFailure::Gone:
        return "ファイルが見つかりません（削除・移動されたか、途中のフォルダが置き換えられています）。";
    case ActionFailure::Changed:
        return "ファイルが調査の後に変更されたか、別のファイルに置き換えられています。";
    case ActionFailure::NotRegular:
        return "通常のファイルではありません（フォルダ、リンク、FIFO など）。";
    case ActionFailure::NameTaken: return "移動先に同じ名前のファイルがあります。";
    case ActionFailure::Permission: return "アクセスが拒否されました（権限がありません）。";
    case ActionFailure::NoSpace: return "ディスクの空き容量が足りません。";
    case ActionFailure::ReadOnly: return "読み取り専用のファイルシステムです。";
    case ActionFailure::OtherFileSystem: return "別のファイルシステムにあります。";
    case ActionFailure::CollectLink: return "収集フォルダがリンクです。";
    case ActionFailure::CollectNotFolder: return "収集フォルダの名前でフォルダ以外のものがあります。";
    case ActionFailure::CollectNotOwned: return "収集フォルダがほかのユーザーのものです。";
    case ActionFailure::CollectMissing:
        return "収集フォルダを作れません（その上のフォルダがありません）。";
    case ActionFailure::NoTrash: return "このファイルのあるボリュームではごみ箱を使えません。";
    case ActionFailure::NameTooLong: return "パスまたは名前が長すぎます。";
    case ActionFailure::Busy: return "ファイルが使用中です。";
    case ActionFailure::TooLarge: return "移動先のファイルシステムには大きすぎるファイルです。";
    case ActionFailure::Io: return "読み書きのエラーが起きました。";
    case ActionFailure::SourcePermission:
        return "アクセスが拒否されました（ファイルのあるフォルダに書き込む権限がありません）。";
    case ActionFailure::SourceReadPermission:
        return "アクセスが拒否されました（ファイルを読む権限がありません）。";
    case ActionFailure::DestinationPermission:
        return "アクセスが拒否されました（移動先・コピー先のフォルダに書き込む権限がありません）。";
    // Other breaks out to share the fallback sentence with any value not listed.
    case ActionFailure::Other: break;
    }
    return "予期しないエラーが起きました。";
}

ActionFailure FailureOfErrno(int error)
{
    switch (error) {
    // Zero means no errno was recorded, yet something failed, so it reads as Other and never as
    // None.
    case 0: return ActionFailure::Other;
    case ENOENT: return ActionFailure::Gone;
    // Only the plain Permission comes from here; SourcePermission, SourceReadPermission and
    // DestinationPermission are never returned by this mapping.
    case EACCES:
    case EPERM: return ActionFailure::Permission;
    case ENOSPC:
    case EDQUOT: return ActionFailure::NoSpace;
    case EROFS: return ActionFailure::ReadOnly;
    case EEXIST:
    // ENOTEMPTY is read as a taken name, the code a rename gives when its destination is a
    // non-empty folder.
    case ENOTEMPTY: return ActionFailure::NameTaken;
    case EXDEV: return ActionFailure::OtherFileSystem;
    case ELOOP:
    case EISDIR:
    case ENXIO:
    // These are codes that opening an entry that is not a regular file can give, such as ELOOP for
    // a link opened without following it or EISDIR for a folder.
    case EWOULDBLOCK: return ActionFailure::NotRegular;
    // A folder on the path replaced by something else gives ENOTDIR, which the Gone text names.
    case ENOTDIR: return ActionFailure::Gone;
    case ENAMETOOLONG: return ActionFailure::NameTooLong;
    case EBUSY:
    case ETXTBSY: return ActionFailure::Busy;
    case EFBIG: return ActionFailure::TooLarge;
    case EIO: return ActionFailure::Io;
    default: return ActionFailure::Other;
    }
}

} // namespace vx
