#pragma once
#include <QObject>
#include <QTimer>

namespace vx {

// The scan's 1 ms timer. A tick switches it off when it begins and on again when it ends.
// The underlying QTimer keeps running across such a quick off/on so its 1 ms phase holds
// (restarting it would add a full period to every tick); a timeout that arrives while the
// timer is logically off stops it, so a paused scan or a modal box costs nothing.
class ScanTimer : public QObject {
    Q_OBJECT
public:
    explicit ScanTimer(QObject* parent = nullptr);

    void setEnabled(bool on);
    bool isEnabled() const { return enabled_; }
    void setInterval(int ms);
    int interval() const { return timer_.interval(); }
    // Whether the underlying timer is still running (it may lag a switch-off by one period).
    bool isRunning() const { return timer_.isActive(); }

signals:
    void timeout();

private:
    void onTimeout();

    QTimer timer_;
    bool enabled_ = false;
};

} // namespace vx
