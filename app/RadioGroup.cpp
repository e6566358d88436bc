/*
 * Builds one exclusive QButtonGroup whose ids are the item indexes, so checkedId is the selected
 * index and idToggled becomes itemIndexChanged. arrange lays the buttons out in equal rows under
 * the caption line and runs again on resize, caption change and font change. applyColors writes
 * background and text colours into the palette, which the buttons inherit. paintEvent draws the
 * captioned frame behind them.
 */
#include "app/RadioGroup.h"

#include "app/Colors.h"
#include "app/GroupFrame.h"

#include <QButtonGroup>
#include <QEvent>
#include <QPainter>
#include <QRadioButton>

#include <algorithm>

namespace vx {

namespace {
constexpr int kSideMargin = kGroupSideMargin;
constexpr int kBottomMargin = 4;
// Items reach to the etched frame on the right (two lines): the longest caption needs it.
constexpr int kFrameWidth = 2;
}

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QWidget(parent), caption_(caption), color_(SystemButtonFace()),
      fontColor_(SystemWindowText()), group_(new QButtonGroup(this))
{
    group_->setExclusive(true);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        // The id equals the position in buttons_, which every index-based accessor relies on.
        group_->addButton(b, i);
        buttons_.push_back(b);
    }
    // Only the newly checked button is reported; the uncheck of the previous one in the same
    // switch is ignored, so one change emits once.
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            emit itemIndexChanged(id);
    });
    applyColors();
    arrange();
}

int RadioGroup::itemIndex() const { return group_->checkedId(); }

void RadioGroup::setItemIndex(int index)
{
    if (index >= 0 && index < count()) {
        // Checking through the button lets the group uncheck the previous one and emit through the
        // idToggled connection.
        buttons_[std::size_t(index)]->setChecked(true);
        return;
    }
    QAbstractButton* current = group_->checkedButton();
    // Clearing when nothing is selected emits nothing.
    if (!current)
        return;
    // An exclusive group refuses to uncheck its last checked button.
    group_->setExclusive(false);
    current->setChecked(false);
    group_->setExclusive(true);
    // Emitted by hand because the idToggled handler ignores unchecks.
    emit itemIndexChanged(-1);
}

QString RadioGroup::itemText(int i) const
{
    return i >= 0 && i < count() ? buttons_[std::size_t(i)]->text() : QString();
}

QRadioButton* RadioGroup::button(int i) const
{
    return i >= 0 && i < count() ? buttons_[std::size_t(i)] : nullptr;
}

void RadioGroup::setCaption(const QString& caption)
{
    caption_ = caption;
    arrange();
    update();
}

void RadioGroup::setColor(std::uint32_t vcl)
{
    color_ = VclColor(vcl);
    applyColors();
}

std::uint32_t RadioGroup::color() const { return ToVclColor(color_); }

void RadioGroup::setFontColor(std::uint32_t vcl)
{
    fontColor_ = VclColor(vcl);
    applyColors();
}

std::uint32_t RadioGroup::fontColor() const { return ToVclColor(fontColor_); }

void RadioGroup::applyColors()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color_);
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        pal.setColor(QPalette::Active, role, fontColor_);
        pal.setColor(QPalette::Inactive, role, fontColor_);
        // Greyed toward the background so a disabled group reads as disabled on any colour.
        const QColor dim((fontColor_.red() + color_.red()) / 2,
                         (fontColor_.green() + color_.green()) / 2,
                         (fontColor_.blue() + color_.blue()) / 2);
        pal.setColor(QPalette::Disabled, role, dim);
    }
    setPalette(pal);
    update();
}

void RadioGroup::arrange()
{
    const int n = count();
    if (n == 0)
        return;
    const int titleHeight = fontMetrics().height();
    // Example: height 102, font height 14, four items: usable = 102 − 14 − 4 − 1 = 83, rows of 20,
    // and the 3 spare pixels put the first row at 14 + 1 + 1 = 16, roughly centring the column.
    const int usable = std::max(0, height() - titleHeight - kBottomMargin - 1);
    const int rowHeight = usable / n;
    const int top = titleHeight + 1 + (usable % n) / 2;
    const int rowWidth = std::max(0, width() - kSideMargin - kFrameWidth);
    for (int i = 0; i < n; ++i)
        buttons_[std::size_t(i)]->setGeometry(kSideMargin, top + i * rowHeight, rowWidth, rowHeight);
}

void RadioGroup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The caption colour comes from the palette, so the frame's caption dims together with the
    // items when the group is disabled.
    PaintGroupFrame(p, *this, caption_, color_,
                    palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                    QPalette::WindowText));
}

void RadioGroup::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void RadioGroup::changeEvent(QEvent* event)
{
    // A new font changes the caption line's height, which moves every row.
    if (event->type() == QEvent::FontChange)
        arrange();
    QWidget::changeEvent(event);
}

} // namespace vx
