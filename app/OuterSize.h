#pragma once
#include <QSize>

class QWidget;

namespace vx {

// Keeps a top-level window's outer size (frame, title and menu bar included) at its
// designed size. The frame is known only once the window system has framed the window, so
// the size is fitted after the window is first shown.
class OuterSize {
public:
    OuterSize(QWidget* window, QSize outer) : window_(window), outer_(outer) {}
    // Call from the window's showEvent.
    void WindowShown();

private:
    void Fit();

    QWidget* window_;
    QSize outer_;
    bool fitted_ = false;
};

} // namespace vx
