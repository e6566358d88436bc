#pragma once
#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>

namespace vx {

enum class Bevel { None, Lowered, Raised };

// A bevelled panel with a centred caption. The windows use it as a plain panel and as a
// button whose look the window itself changes on press and release.
class PanelButton : public QWidget {
    Q_OBJECT
public:
    explicit PanelButton(QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    QString caption() const { return caption_; }

    void setColor(std::uint32_t vcl);
    std::uint32_t color() const;
    void setColorQ(const QColor& c);
    QColor colorQ() const { return color_; }

    void setFontColor(std::uint32_t vcl);
    std::uint32_t fontColor() const;
    void setFontColorQ(const QColor& c);
    QColor fontColorQ() const { return fontColor_; }

    void setBevelOuter(Bevel b);
    Bevel bevelOuter() const { return outer_; }
    void setBevelInner(Bevel b);
    Bevel bevelInner() const { return inner_; }

signals:
    // Press of any mouse button (also the second press of a double click).
    void mouseDown(Qt::MouseButton button);
    // A left release over the panel that did not end a double click; comes before mouseUp.
    void clicked();
    // The left release arrives wherever the pointer is; another button's release only when
    // the pointer is over the panel or the left button still holds the mouse.
    void mouseUp(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void press(QMouseEvent* event, bool doubleClick);

    QString caption_;
    QColor color_;
    QColor fontColor_;
    Bevel outer_ = Bevel::Raised;
    Bevel inner_ = Bevel::None;
    Qt::MouseButtons pressed_;          // buttons whose press reached this panel
    bool leftPressIsDoubleClick_ = false;
};

} // namespace vx
