#include "app/LineList.h"
#include <QMouseEvent>

#include "app/Colors.h"
#include "platform/TextEncoding.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

constexpr std::size_t kBlockBytes = 256 * 1024;
// Only this much of a line is decoded for painting; far more than any width can show, and
// it keeps one absurdly long line from stalling every repaint.
constexpr std::size_t kMaxPaintBytes = 32 * 1024;
constexpr int kFrame = 1;
constexpr int kTextMarginX = 2;
constexpr int kTextMarginY = 1;

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

LineList::LineList(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

LineList::~LineList() = default;

void LineList::addLine(std::string_view utf8)
{
    const std::size_t n = utf8.size();
    if (n > 0) {
        if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < n) {
            Block b;
            b.capacity = std::max(kBlockBytes, n);
            b.data.reset(new char[b.capacity]);   // left uninitialised: untouched pages cost nothing
            b.base = end_;
            blocks_.push_back(std::move(b));
        }
        Block& b = blocks_.back();
        std::memcpy(b.data.get() + b.used, utf8.data(), n);
        b.used += n;
    }
    starts_.push_back(end_);
    end_ += n;
    scheduleUpdate();
}

void LineList::clear()
{
    blocks_.clear();
    blocks_.shrink_to_fit();
    starts_.clear();
    starts_.shrink_to_fit();
    end_ = 0;
    laidOut_.clear();
    paintedShown_ = 0;
    scheduleUpdate();
}

std::optional<std::size_t> LineList::lineAt(QPoint pos) const
{
    // As the last paint placed them.
    int y = paintedTop_;
    for (std::size_t k = std::min(paintedShown_, laidOut_.size()); k-- > 0;) {
        if (pos.y() >= y && pos.y() < y + laidOut_[k].height && laidOut_[k].index < starts_.size())
            return laidOut_[k].index;
        y += laidOut_[k].height;
    }
    return std::nullopt;
}

void LineList::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        if (const std::optional<std::size_t> i = lineAt(event->position().toPoint()))
            emit lineDoubleClicked(*i);
    QWidget::mouseDoubleClickEvent(event);
}

std::string_view LineList::bytes(std::size_t i) const
{
    if (i >= starts_.size())
        return {};
    const std::uint64_t start = starts_[i];
    const std::uint64_t stop = i + 1 < starts_.size() ? starts_[i + 1] : end_;
    if (stop == start)
        return {};
    // The block holding the line is the last one that begins at or before its start.
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), start,
                               [](std::uint64_t pos, const Block& b) { return pos < b.base; });
    const Block& b = *std::prev(it);
    return {b.data.get() + (start - b.base), std::size_t(stop - start)};
}

std::string LineList::line(std::size_t i) const { return std::string(bytes(i)); }

void LineList::setWordWrap(bool on)
{
    if (on == wordWrap_)
        return;
    wordWrap_ = on;
    laidOut_.clear();
    scheduleUpdate();
}

void LineList::scheduleUpdate()
{
    // One pending request is enough; repeating update() for every added line is wasted work.
    if (updatePending_)
        return;
    updatePending_ = true;
    update();
}

void LineList::paintEvent(QPaintEvent*)
{
    updatePending_ = false;
    lastPaintLayouts_ = 0;

    QPainter p(this);
    const QRect all = rect();
    p.fillRect(all, SystemWindow());
    // Sunken frame: shadow above and left, light below and right.
    const QColor shadow = palette().color(QPalette::Active, QPalette::Dark);
    const QColor light = palette().color(QPalette::Active, QPalette::Light);
    p.fillRect(QRect(0, 0, all.width(), kFrame), shadow);
    p.fillRect(QRect(0, 0, kFrame, all.height()), shadow);
    p.fillRect(QRect(0, all.height() - kFrame, all.width(), kFrame), light);
    p.fillRect(QRect(all.width() - kFrame, 0, kFrame, all.height()), light);

    const QRect area = all.adjusted(kFrame + kTextMarginX, kFrame + kTextMarginY,
                                    -(kFrame + kTextMarginX), -(kFrame + kTextMarginY));
    if (area.width() <= 0 || area.height() <= 0 || starts_.empty())
        return;

    const QFont f = font();
    const QFontMetrics fm(f);
    const int lineHeight = std::max(1, fm.lineSpacing());
    if (area.width() != laidOutWidth_ || f != laidOutFont_) {
        laidOut_.clear();
        laidOutWidth_ = area.width();
        laidOutFont_ = f;
    }

    // Newest first, until the area is full; lines laid out by the last paint are reused.
    // Like an edit control the list scrolls by whole lines, so the top line is never cut;
    // the first line that no longer fits is kept laid out for the next paint all the same.
    std::vector<LaidOutLine> items;
    std::size_t shown = 0;
    std::size_t reuse = 0;
    int used = 0;
    for (std::size_t i = starts_.size(); i-- > 0;) {
        while (reuse < laidOut_.size() && laidOut_[reuse].index > i)
            ++reuse;
        if (reuse < laidOut_.size() && laidOut_[reuse].index == i) {
            items.push_back(std::move(laidOut_[reuse++]));
        } else {
            items.push_back(LayOut(i, area.width(), lineHeight));
            ++lastPaintLayouts_;
        }
        const int height = items.back().height;
        if (shown > 0 && used + height > area.height())
            break;
        used += height;
        ++shown;
        if (used >= area.height())
            break;
    }
    laidOut_ = std::move(items);

    // Lines start at the top; only a single line taller than the list shows its end.
    int y = used > area.height() ? area.top() + area.height() - used : area.top();
    paintedTop_ = y;
    paintedShown_ = shown;
    p.setClipRect(area);
    p.setPen(SystemWindowText());
    for (std::size_t k = shown; k-- > 0;) {
        laidOut_[k].layout->draw(&p, QPointF(area.left(), y));
        y += laidOut_[k].height;
    }
}

LineList::LaidOutLine LineList::LayOut(std::size_t i, int width, int lineHeight) const
{
    std::string_view raw = bytes(i);
    if (raw.size() > kMaxPaintBytes) {
        if (wordWrap_) {
            // The wrapped tail is what shows at the bottom; start it on a character.
            raw = raw.substr(raw.size() - kMaxPaintBytes);
            for (int k = 0; k < 3 && !raw.empty() && IsContinuation(raw.front()); ++k)
                raw.remove_prefix(1);
        } else {
            raw = raw.substr(0, kMaxPaintBytes);
            // End on a whole character, so the cut part still reads as UTF-8.
            std::size_t tail = 0;
            while (tail < 3 && tail < raw.size() && IsContinuation(raw[raw.size() - 1 - tail]))
                ++tail;
            if (tail < raw.size() && static_cast<unsigned char>(raw[raw.size() - 1 - tail]) >= 0xC0)
                raw.remove_suffix(tail + 1);
        }
    }
    // Lines keep names as their bytes; only here are they made into text for the screen
    // (a name that is not UTF-8 is Shift-JIS; control characters show as '?').
    const std::string text = PathTextForScreen(raw);
    LaidOutLine item;
    item.index = i;
    item.layout = std::make_unique<QTextLayout>(
        QString::fromUtf8(text.data(), qsizetype(text.size())), font());
    item.layout->setCacheEnabled(true);
    QTextOption opt;
    opt.setWrapMode(wordWrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere
                              : QTextOption::NoWrap);
    item.layout->setTextOption(opt);
    item.layout->beginLayout();
    int rows = 0;
    for (QTextLine tl = item.layout->createLine(); tl.isValid();
         tl = item.layout->createLine()) {
        if (wordWrap_)
            tl.setLineWidth(width);
        tl.setPosition(QPointF(0, rows * lineHeight));
        ++rows;
    }
    item.layout->endLayout();
    item.height = std::max(1, rows) * lineHeight;
    return item;
}

} // namespace vx
