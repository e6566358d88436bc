#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace vx {

// Turns SIGTERM, SIGINT and SIGHUP (the desktop session ending, Ctrl+C, a closed
// terminal) into a call on the event loop, so the program leaves by its own exit path
// and removes what it keeps in the temporary folder. The handler only writes a byte into
// a pipe; everything else runs on the window's thread. The former handlers come back
// when the object is destroyed.
class SignalExit : public QObject {
public:
    explicit SignalExit(std::function<void()> onSignal, QObject* parent = nullptr);
    ~SignalExit() override;
    SignalExit(const SignalExit&) = delete;
    SignalExit& operator=(const SignalExit&) = delete;

    bool Installed() const { return notifier_ != nullptr; }

private:
    void Drain();

    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace vx
