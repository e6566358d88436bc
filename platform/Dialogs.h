#pragma once
#include <string>

namespace vx {

// OpenOrFolder: 「開く」, 「フォルダを開く」 and 「閉じる」 (which answers Ok), for a file just made.
enum class MsgButtons { Ok, YesNo, OpenOrFolder };
enum class MsgIcon { None, Error };
enum class MsgAnswer { Ok, Yes, No, Open, OpenFolder };

struct MessageBoxRequest {
    std::string caption;            // UTF-8
    std::string text;               // UTF-8
    MsgButtons buttons = MsgButtons::Ok;
    MsgAnswer defaultButton = MsgAnswer::Ok;
    MsgIcon icon = MsgIcon::None;
};

// Every message box goes through here, so tests can answer questions and read the texts.
class DialogService {
public:
    virtual ~DialogService() = default;
    virtual MsgAnswer Show(const MessageBoxRequest& request) = 0;
};

// A plain box with an OK button, captioned with the program's name.
inline MessageBoxRequest PlainMessage(std::string text)
{
    return {"Vexilo", std::move(text), MsgButtons::Ok, MsgAnswer::Ok, MsgIcon::None};
}

} // namespace vx
