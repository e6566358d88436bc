#pragma once
#include <QFont>
#include <QTextLayout>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// A read-only list of text lines that always shows its newest lines. Built for lists that
// grow by millions of lines during a scan: lines live in one compact byte store, adding a
// line only schedules a repaint, and a paint lays out just the lines that fit.
class LineList : public QWidget {
    Q_OBJECT
public:
    explicit LineList(QWidget* parent = nullptr);
    ~LineList() override;

    // The bytes are kept exactly as given (names as their own bytes); they are made into
    // text for the screen only when painted.
    void addLine(std::string_view utf8);
    void clear();
    std::size_t lineCount() const { return starts_.size(); }
    // The line as added; "" past the end.
    std::string line(std::size_t i) const;

    void setWordWrap(bool on);
    bool wordWrap() const { return wordWrap_; }

    // Lines newly laid out by the most recent paint (a check that painting stays
    // proportional to what is visible and new, not to the length of the list).
    std::size_t lastPaintLayoutCount() const { return lastPaintLayouts_; }

    // The line shown at a point of the widget, as last painted; nothing between lines.
    std::optional<std::size_t> lineAt(QPoint pos) const;

signals:
    // A double click with the left button on a shown line.
    void lineDoubleClicked(std::size_t index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t used = 0;
        std::size_t capacity = 0;
        std::uint64_t base = 0;   // position of data[0] in the list's byte sequence
    };

    std::string_view bytes(std::size_t i) const;
    void scheduleUpdate();

    // The newest lines as the last paint laid them out. A walk adds one line and repaints
    // after every entry, so all but the new line can be drawn again without shaping.
    struct LaidOutLine {
        std::size_t index = 0;
        std::unique_ptr<QTextLayout> layout;
        int height = 0;
    };
    LaidOutLine LayOut(std::size_t i, int width, int lineHeight) const;
    std::vector<LaidOutLine> laidOut_;    // newest first
    int laidOutWidth_ = -1;
    QFont laidOutFont_;

    // Lines are laid end to end in one byte sequence that is split over blocks, so no
    // line ever straddles two blocks and the store never moves what it already holds.
    std::vector<Block> blocks_;
    std::vector<std::uint64_t> starts_;   // where each line begins in the sequence
    std::uint64_t end_ = 0;               // where the last line ends
    bool wordWrap_ = false;
    bool updatePending_ = false;
    std::size_t lastPaintLayouts_ = 0;
    int paintedTop_ = 0;            // where the last paint put its first shown line
    std::size_t paintedShown_ = 0;  // how many of laidOut_ it showed
};

} // namespace vx
