/*
 * Keeps the view of the finding records: which indices pass the filter, in what order, and which
 * are marked. Sync must run after each change to the records. It rebuilds everything for a new
 * log, a new generation or a shrunk list, and otherwise slots in only the findings appended since.
 * shown_ and rowOf_ mirror each other and are rebuilt together, while marked_ is sized to the
 * records Sync has taken in.
 */
#include "review/ReviewModel.h"
#include "look/Look.h"
#include <algorithm>

namespace vx::review {

namespace {

constexpr std::string_view kHeld = "保留";

} // namespace

std::string HowFoundText(const Finding& f)
{
    // The scan records a file it could not judge by how it was offered to the judge.
    if (f.lookNotJudged)
        return "見た目 判定できず";
    switch (f.kind) {
    case FindingKind::Extension: return "拡張子";
    case FindingKind::Name: return "名前";
    case FindingKind::Content: return "中身: " + f.contentType;
    case FindingKind::Look:
        if (!f.lookScore)
            return "見た目 判定できず";
        return "見た目 " + std::to_string(LookPercent(*f.lookScore)) + "%";
    case FindingKind::Host: return "ホスト";
    }
    return {};
}

std::string TileSizeText(const Finding& f)
{
    return f.kind == FindingKind::Host ? std::string() : f.sizeText;
}

bool NotActedOn(const Finding& f)
{
    return f.status == kHeld;
}

ReviewModel::Change ReviewModel::Sync(const FindingLog& log)
{
    Change change;
    const FindingList& items = log.Items();
    // A shorter list cannot be the same list grown, so it starts afresh as another log would, and
    // all marks are dropped.
    if (&log != log_ || log.Generation() != generation_ || items.size() < marked_.size()) {
        log_ = &log;
        generation_ = log.Generation();
        marked_.assign(items.size(), false);
        markedCount_ = 0;
        Rebuild();
        change.reset = true;
        return change;
    }
    const std::size_t from = marked_.size();
    if (from == items.size())
        return change;
    marked_.resize(items.size(), false);
    rowOf_.resize(items.size(), -1);
    // Each new finding goes where the order puts it; a few at a time while a scan runs.
    std::vector<std::size_t> rows;
    for (std::size_t i = from; i < items.size(); ++i) {
        if (!Passes(items[i]))
            continue;
        // upper_bound puts the new index after every row it does not precede, and new indices
        // exceed all shown ones, so ties fall after them as in a full rebuild. Example: with
        // scores 0.9 and 0.5 shown, a new 0.5 lands at row 2.
        const auto at = std::upper_bound(shown_.begin(), shown_.end(), i,
                                         [this](std::size_t a, std::size_t b) { return Before(a, b); });
        const std::size_t row = std::size_t(at - shown_.begin());
        shown_.insert(at, i);
        // Rows inserted before an earlier insertion push it down.
        for (std::size_t& r : rows)
            if (r >= row)
                ++r;
        // Example: inserting at row 3 and then at row 1 turns the saved 3 into 4, so the reported
        // rows are 1 and 4.
        rows.push_back(row);
    }
    if (!rows.empty()) {
        // Every row after an insertion moved, so rowOf_ is rewritten for all shown rows.
        for (std::size_t r = 0; r < shown_.size(); ++r)
            rowOf_[shown_[r]] = std::int32_t(r);
        std::sort(rows.begin(), rows.end());
    }
    change.inserted = std::move(rows);
    return change;
}

void ReviewModel::SetOrder(Order order)
{
    order_ = order;
    Rebuild();
}

void ReviewModel::SetFilter(Filter filter)
{
    filter_ = filter;
    Rebuild();
}

void ReviewModel::Refresh()
{
    Rebuild();
}

std::optional<std::size_t> ReviewModel::RowOf(std::size_t finding) const
{
    if (finding >= rowOf_.size() || rowOf_[finding] < 0)
        return std::nullopt;
    return std::size_t(rowOf_[finding]);
}

const Finding* ReviewModel::At(std::size_t finding) const
{
    // Null before the first Sync or for an index past the records.
    if (!log_ || finding >= log_->Items().size())
        return nullptr;
    return &log_->Items()[finding];
}

void ReviewModel::SetMarked(std::size_t finding, bool on)
{
    // An unchanged mark returns early, which keeps markedCount_ equal to the number of set marks.
    if (finding >= marked_.size() || marked_[finding] == on)
        return;
    marked_[finding] = on;
    if (on)
        ++markedCount_;
    else
        --markedCount_;
}

void ReviewModel::MarkAllShown()
{
    for (std::size_t f : shown_)
        SetMarked(f, true);
}

void ReviewModel::ClearMarks()
{
    // Marks hidden by the filter are cleared as well.
    std::fill(marked_.begin(), marked_.end(), false);
    markedCount_ = 0;
}

std::vector<std::size_t> ReviewModel::MarkedShown() const
{
    std::vector<std::size_t> out;
    for (std::size_t f : shown_)
        if (marked_[f])
            out.push_back(f);
    return out;
}

bool ReviewModel::Passes(const Finding& f) const
{
    switch (filter_) {
    case Filter::All: return true;
    case Filter::NotActedOn: return NotActedOn(f);
    case Filter::LooksAdult: return f.lookScore && LooksAdult(*f.lookScore);
    // Host findings are excluded even without a score.
    case Filter::NotJudged: return !f.lookScore && f.kind != FindingKind::Host;
    }
    return true;
}

bool ReviewModel::Before(std::size_t a, std::size_t b) const
{
    if (order_ == Order::ByScore) {
        const FindingList& items = log_->Items();
        const std::optional<float>& sa = items[a].lookScore;
        const std::optional<float>& sb = items[b].lookScore;
        if (sa.has_value() != sb.has_value())
            return sa.has_value();   // judged ones first
        // Equal scores, and two unjudged findings, fall through to index order, so the order is
        // total.
        if (sa && *sa != *sb)
            return *sa > *sb;
    }
    return a < b;
}

void ReviewModel::Rebuild()
{
    shown_.clear();
    rowOf_.assign(marked_.size(), -1);
    if (!log_)
        return;
    const FindingList& items = log_->Items();
    // Only findings Sync has taken in are shown; ones appended since wait for the next Sync.
    const std::size_t n = std::min(items.size(), marked_.size());
    for (std::size_t i = 0; i < n; ++i)
        if (Passes(items[i]))
            shown_.push_back(i);
    // List order needs no sort, because indices were pushed in ascending order.
    if (order_ == Order::ByScore)
        std::stable_sort(shown_.begin(), shown_.end(),
                         [this](std::size_t a, std::size_t b) { return Before(a, b); });
    for (std::size_t r = 0; r < shown_.size(); ++r)
        rowOf_[shown_[r]] = std::int32_t(r);
}

} // namespace vx::review
