#include "app/OuterSize.h"
#include <QTimer>
#include <QWidget>

namespace vx {

void OuterSize::WindowShown()
{
    if (fitted_)
        return;
    // Some window managers frame the window a little later than the first show.
    QTimer::singleShot(0, window_, [this] { Fit(); });
    QTimer::singleShot(250, window_, [this] { Fit(); });
}

void OuterSize::Fit()
{
    if (fitted_)
        return;
    const QSize frame = window_->frameGeometry().size();
    const QSize inner = window_->geometry().size();
    const int dw = frame.width() - inner.width();
    const int dh = frame.height() - inner.height();
    if (dw <= 0 && dh <= 0)
        return;   // no frame (yet): the window's own size is its outer size
    fitted_ = true;
    window_->resize(outer_.width() - dw, outer_.height() - dh);
}

} // namespace vx
