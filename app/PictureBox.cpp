/*
 * Paints one image from a pixmap cache that is rebuilt only when needed: setImage, setStretch and,
 * while stretching, every resize empty the cache, and the next paint converts the image again,
 * scaling it to the current size when stretching.
 */
#include "app/PictureBox.h"

#include <QPainter>

namespace vx {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent)
{
    // Clicks pass through to whatever lies beneath, as with a plain picture.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PictureBox::setImage(const QImage& image)
{
    image_ = image;
    cache_ = QPixmap();
    update();
}

void PictureBox::setStretch(bool on)
{
    if (on == stretch_)
        return;
    stretch_ = on;
    cache_ = QPixmap();
    update();
}

void PictureBox::resizeEvent(QResizeEvent* event)
{
    // At natural size the pixmap does not depend on the widget's size, so it stays valid.
    if (stretch_)
        cache_ = QPixmap();
    QWidget::resizeEvent(event);
}

void PictureBox::paintEvent(QPaintEvent*)
{
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return;
    if (cache_.isNull()) {
        if (stretch_)
            cache_ = QPixmap::fromImage(image_.scaled(size(), Qt::IgnoreAspectRatio,
                                                      Qt::SmoothTransformation));
        else
            cache_ = QPixmap::fromImage(image_);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, cache_);
}

} // namespace vx
