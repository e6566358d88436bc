#pragma once
#include "platform/Dialogs.h"

class QWidget;

namespace vx {

// The message boxes the user sees: QMessageBox with the requested caption, text, buttons,
// default button and icon, modal to the active window.
class QtDialogs final : public DialogService {
public:
    MsgAnswer Show(const MessageBoxRequest& request) override;
};

} // namespace vx
