#pragma once
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace vx {

// Shows one picture, either at its natural size from the top-left corner (clipped) or
// stretched to fill the control without keeping the aspect ratio. Where no picture is
// drawn the control is transparent, so whatever lies under it shows through.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }

    void setStretch(bool on);
    bool stretch() const { return stretch_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage image_;
    bool stretch_ = false;
    // Converted (and, when stretching, scaled) once, not on every paint.
    QPixmap cache_;
};

} // namespace vx
