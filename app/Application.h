#pragma once
#include "app/QtDialogs.h"
#include "platform/Dialogs.h"
#include <QApplication>
#include <functional>
#include <string>

namespace vx {

// The standard error box: the failure's message text, an error icon, the program's name.
MessageBoxRequest StandardErrorBox(std::string message);
// Inside a catch block: shows the exception being handled in the standard error box, with
// a std::exception's what() as the text and an empty text for any other thrown object.
void ShowCurrentException(DialogService& dialogs) noexcept;
// Runs one event handler; whatever escapes it is shown in the standard error box and the
// caller goes on. True when the handler finished normally.
bool RunGuarded(DialogService& dialogs, const std::function<void()>& handler);
// The program entry's steps: a failure is shown in the standard error box; always 0.
int RunEntry(DialogService& dialogs, const std::function<void()>& steps);

// The application object: a failure that escapes the handling of an event is shown in the
// standard error box and the event loop goes on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    DialogService& dialogs() { return *dialogs_; }
    void setDialogs(DialogService* dialogs) { dialogs_ = dialogs ? dialogs : &ownDialogs_; }

private:
    QtDialogs ownDialogs_;
    DialogService* dialogs_ = &ownDialogs_;
};

} // namespace vx
