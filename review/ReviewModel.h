#pragma once
#include "scan/Findings.h"
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Looking through the findings after (or during) a scan: which are shown, in what order,
// which are marked for an action. Plain C++, so that all of it is tested without a window.
namespace vx::review {

enum class Order { List, ByScore };   // list order; adult score, highest first
enum class Filter { All, NotActedOn, LooksAdult, NotJudged };

// What the findings' texts on a tile say.
std::string HowFoundText(const Finding& f);   // 拡張子 / 名前 / 中身: TYPE / 見た目 NN% / ホスト
std::string TileSizeText(const Finding& f);   // the list's size text; empty for a host

// Whether a finding is still as the scan left it: held, and no action on it since.
bool NotActedOn(const Finding& f);

class ReviewModel {
public:
    // How the shown rows changed in one Sync, for a view's model.
    struct Change {
        bool reset = false;                  // all rows anew
        std::vector<std::size_t> inserted;   // rows inserted, in ascending order of the new rows
    };

    // Takes in what the records hold now: a new list (another scan) starts afresh, and
    // findings added since the last call are placed in order.
    Change Sync(const FindingLog& log);

    void SetOrder(Order order);
    void SetFilter(Filter filter);
    Order order() const { return order_; }
    Filter filter() const { return filter_; }
    // Shows the rows again from the records (after statuses changed, the filter may drop
    // some), keeping the marks.
    void Refresh();

    // Findings (their index in the records) in the order they are shown.
    const std::vector<std::size_t>& Shown() const { return shown_; }
    std::size_t FindingCount() const { return marked_.size(); }
    std::optional<std::size_t> RowOf(std::size_t finding) const;
    const Finding* At(std::size_t finding) const;

    bool Marked(std::size_t finding) const { return finding < marked_.size() && marked_[finding]; }
    void SetMarked(std::size_t finding, bool on);
    void ToggleMarked(std::size_t finding) { SetMarked(finding, !Marked(finding)); }
    void MarkAllShown();
    void ClearMarks();
    std::size_t MarkedCount() const { return markedCount_; }
    // The marked findings that are shown, in shown order (a mark hidden by the filter is
    // not acted on).
    std::vector<std::size_t> MarkedShown() const;

private:
    bool Passes(const Finding& f) const;
    bool Before(std::size_t a, std::size_t b) const;   // a is shown before b
    void Rebuild();

    const FindingLog* log_ = nullptr;
    std::uint64_t generation_ = ~std::uint64_t{0};
    Order order_ = Order::List;
    Filter filter_ = Filter::All;
    std::vector<std::size_t> shown_;
    std::vector<std::int32_t> rowOf_;   // finding -> row, -1 when not shown
    std::vector<bool> marked_;
    std::size_t markedCount_ = 0;
};

} // namespace vx::review
