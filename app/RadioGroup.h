#pragma once
#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <vector>

class QButtonGroup;
class QRadioButton;

namespace vx {

// A framed, captioned group of radio buttons in one column, read and set by item index.
class RadioGroup : public QWidget {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    // -1 when no item is selected.
    int itemIndex() const;
    // An index outside 0..count()-1 (such as -1) clears the selection.
    void setItemIndex(int index);

    int count() const { return int(buttons_.size()); }
    QString itemText(int i) const;
    QRadioButton* button(int i) const;

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);

    void setColor(std::uint32_t vcl);       // background
    std::uint32_t color() const;
    void setFontColor(std::uint32_t vcl);   // caption and item text
    std::uint32_t fontColor() const;

signals:
    void itemIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void arrange();
    void applyColors();

    QString caption_;
    QColor color_;
    QColor fontColor_;
    QButtonGroup* group_ = nullptr;
    std::vector<QRadioButton*> buttons_;
};

} // namespace vx
