#include "app/ScanTimer.h"

namespace vx {

ScanTimer::ScanTimer(QObject* parent) : QObject(parent)
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    connect(&timer_, &QTimer::timeout, this, &ScanTimer::onTimeout);
}

void ScanTimer::setEnabled(bool on)
{
    enabled_ = on;
    if (on && !timer_.isActive())
        timer_.start();
}

void ScanTimer::setInterval(int ms)
{
    // QTimer::setInterval restarts a running timer; only do that for a real change.
    if (ms != timer_.interval())
        timer_.setInterval(ms);
}

void ScanTimer::onTimeout()
{
    if (!enabled_) {
        timer_.stop();
        return;
    }
    emit timeout();
}

} // namespace vx
