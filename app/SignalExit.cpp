/*
 * Relays the three exit signals through a non-blocking pipe. The handler writes the signal number
 * as one byte, a socket notifier on the read end wakes the event loop, and Drain empties the pipe
 * and makes a single call to the callback however many bytes arrived. The pipe ends and the former
 * handlers are globals, so a second object made while one is installed installs nothing and
 * restores nothing.
 */
#include "app/SignalExit.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vx {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int gWriteFd = -1;
int gReadFd = -1;
struct sigaction gFormer[3];

void OnSignal(int signal)
{
    // errno is kept and restored because write may change it in the middle of the code the signal
    // interrupted.
    const int saved = errno;
    const char byte = char(signal);
    // A full pipe already holds a wake-up: nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t n = write(gWriteFd, &byte, 1);
    errno = saved;
}

} // namespace

SignalExit::SignalExit(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    if (gWriteFd >= 0)
        return;   // one at a time
    int fds[2];
    // Without a pipe no handler is installed and Installed() stays false.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    gReadFd = fds[0];
    gWriteFd = fds[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes slow calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &action, &gFormer[i]);
    notifier_ = new QSocketNotifier(gReadFd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
}

SignalExit::~SignalExit()
{
    if (!notifier_)
        return;
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &gFormer[i], nullptr);
    delete notifier_;
    close(gReadFd);
    close(gWriteFd);
    gReadFd = gWriteFd = -1;
}

void SignalExit::Drain()
{
    char bytes[64];
    bool any = false;
    while (read(gReadFd, bytes, sizeof bytes) > 0)
        any = true;
    if (any && onSignal_)
        onSignal_();
}

} // namespace vx
