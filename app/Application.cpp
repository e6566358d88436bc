/*
 * Turns any exception that escapes the entry steps, an event handler or Qt's event dispatch into
 * the standard error box. When the box itself cannot be shown, the text goes to standard error
 * instead. The application object installs the interface font, the icon and desktop identity, and
 * the Qt texts when it is built. It sends dispatch failures to whichever dialog service setDialogs
 * chose last.
 */
#include "app/Application.h"
#include "app/AppIdentity.h"
#include "app/Fonts.h"
#include "app/QtTexts.h"
#include "platform/ErrorText.h"
#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <system_error>

namespace vx {

MessageBoxRequest StandardErrorBox(std::string message)
{
    return {"Vexilo", std::move(message), MsgButtons::Ok, MsgAnswer::Ok, MsgIcon::Error};
}

void ShowCurrentException(DialogService& dialogs) noexcept
{
    std::string text;
    try {
        // Rethrows the exception being handled so its type can be sorted. Outside a catch block
        // there is nothing to rethrow, and the program terminates.
        throw;
    } catch (const std::bad_alloc&) {
        text = JapaneseReason(ENOMEM);
    } catch (const std::system_error& e) {
        // Only codes of the generic or system category are error numbers that JapaneseReason is
        // given. Codes of any other category keep their own what() text.
        text = e.code().category() == std::generic_category() ||
                       e.code().category() == std::system_category()
                   ? JapaneseReason(e.code().value())
                   : e.what();
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        // A foreign thrown object carries no message we could show.
    }
    try {
        dialogs.Show(StandardErrorBox(text));
    } catch (...) {
        // The box itself failed (out of memory, no display): the console is all that is left.
        std::fprintf(stderr, "Vexilo: %s\n", text.c_str());
    }
}

bool RunGuarded(DialogService& dialogs, const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (...) {
        ShowCurrentException(dialogs);
        return false;
    }
}

int RunEntry(DialogService& dialogs, const std::function<void()>& steps)
{
    // The outcome is dropped: a failure has already been shown, and the exit status is 0 either
    // way.
    RunGuarded(dialogs, steps);
    return 0;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    InstallInterfaceFont();
    InstallApplicationIdentity();
    InstallJapaneseQtTexts();
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentException(*dialogs_);
        // The event counts as not handled, and the loop goes on with the next event.
        return false;
    }
}

} // namespace vx
