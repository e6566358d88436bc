// The review's tiles without a window: which findings show, in what order, and the marks.
#include "review/ReviewModel.h"
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vx;
using namespace vx::review;

// Builds a finding in /r/pics/ of 1000 bytes with status 保留 unless given; a Content finding gets a
// content type, shown as 中身: PNG, and a Host finding gets a store path and host.
Finding Make(const std::string& name, FindingKind kind, std::optional<float> score = {},
             std::string status = "保留")
{
    Finding f;
    f.root = "/r/";
    f.folder = "/r/pics/";
    f.name = name;
    f.size = 1000;
    f.sizeText = "1KB";
    f.kind = kind;
    f.lookScore = score;
    f.status = std::move(status);
    if (kind == FindingKind::Content)
        f.contentType = "PNG";
    if (kind == FindingKind::Host) {
        f.storePath = "/r/History";
        f.host = "example.test";
    }
    return f;
}

// Names in the order the model shows them; Shown gives log indices and At maps each to its
// finding.
std::vector<std::string> Names(const ReviewModel& m)
{
    std::vector<std::string> out;
    for (std::size_t i : m.Shown())
        out.push_back(m.At(i)->name);
    return out;
}

using Names_ = std::vector<std::string>;

class ReviewModelTest : public ::testing::Test {
protected:
    FindingLog log;
    ReviewModel model;

    // Six findings, indices 0 to 5; d.jpg already carries 削除 from the scan. The first Sync of a
    // filled log reports a reset.
    void SetUp() override
    {
        log.Clear();
        log.Add(Make("a.jpg", FindingKind::Extension));
        log.Add(Make("b.jpg", FindingKind::Look, 0.62f));
        log.Add(Make("c.dat", FindingKind::Content));
        log.Add(Make("d.jpg", FindingKind::Look, 0.97f, "削除"));
        log.Add(Make("e.jpg", FindingKind::Look, 0.62f));
        log.Add(Make("", FindingKind::Host));
        EXPECT_TRUE(model.Sync(log).reset);
    }
};

Finding NotJudged(Finding f)
{
    f.lookNotJudged = true;
    return f;
}

TEST_F(ReviewModelTest, TileTextsSayHowEachWasFound)
{
    // A Host tile has no size text; a finding marked not judged shows the look text whatever kind
    // it has.
    const struct {
        Finding f;
        const char* how;
        const char* size;
    } cases[] = {
        {Make("a.jpg", FindingKind::Extension), "拡張子", "1KB"},
        {Make("x.txt", FindingKind::Name), "名前", "1KB"},
        {Make("c.dat", FindingKind::Content), "中身: PNG", "1KB"},
        {Make("b.jpg", FindingKind::Look, 0.9f), "見た目 90%", "1KB"},
        {Make("n.jpg", FindingKind::Look), "見た目 判定できず", "1KB"},
        {Make("", FindingKind::Host), "ホスト", ""},
        // As the scan records a file the look box could not judge: by the way it was offered.
        {NotJudged(Make("m.jpg", FindingKind::Extension)), "見た目 判定できず", "1KB"},
        {NotJudged(Make("m.dat", FindingKind::Content)), "見た目 判定できず", "1KB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HowFoundText(c.f), c.how);
        EXPECT_EQ(TileSizeText(c.f), c.size);
    }
}

TEST_F(ReviewModelTest, OrderAndFilter)
{
    EXPECT_EQ(Names(model), (Names_{"a.jpg", "b.jpg", "c.dat", "d.jpg", "e.jpg", ""}));
    // By score, highest first; equal scores keep list order; unjudged ones after.
    model.SetOrder(Order::ByScore);
    // d.jpg (0.97) leads, b.jpg and e.jpg tie at 0.62 and keep list order, then the unscored
    // a.jpg, c.dat and the host entry in list order.
    EXPECT_EQ(Names(model), (Names_{"d.jpg", "b.jpg", "e.jpg", "a.jpg", "c.dat", ""}));
    model.SetFilter(Filter::LooksAdult);
    EXPECT_EQ(Names(model), (Names_{"d.jpg", "b.jpg", "e.jpg"}));
    model.SetFilter(Filter::NotJudged);
    // NotJudged shows only a.jpg and c.dat; the host entry is in neither score filter.
    EXPECT_EQ(Names(model), (Names_{"a.jpg", "c.dat"}));
    model.SetFilter(Filter::NotActedOn);   // d.jpg was deleted during the scan
    EXPECT_EQ(Names(model), (Names_{"b.jpg", "e.jpg", "a.jpg", "c.dat", ""}));
    // An action since then takes it out at the next refresh.
    log.SetStatus(0, "移動済み");
    model.Refresh();
    // Refresh picks up the status set on finding 0 and drops a.jpg.
    EXPECT_EQ(Names(model), (Names_{"b.jpg", "e.jpg", "c.dat", ""}));
    // RowOf maps a log index to its shown row: e.jpg is row 1, and a hidden finding has none.
    EXPECT_EQ(model.RowOf(4), 1u);
    EXPECT_FALSE(model.RowOf(0));
}

TEST_F(ReviewModelTest, MarksAreKeptAcrossOrderAndFilterAndOnlyShownOnesAreActedOn)
{
    // Marks are kept by log index: 3 toggled twice ends unmarked, leaving 0 and 4.
    model.SetMarked(0, true);
    model.ToggleMarked(3);
    model.ToggleMarked(3);
    model.SetMarked(4, true);
    EXPECT_EQ(model.MarkedCount(), 2u);
    model.SetOrder(Order::ByScore);
    // MarkedShown follows the shown order, so e.jpg (4) comes before a.jpg (0).
    EXPECT_EQ(model.MarkedShown(), (std::vector<std::size_t>{4, 0}));
    model.SetFilter(Filter::LooksAdult);
    EXPECT_EQ(model.MarkedShown(), (std::vector<std::size_t>{4}));
    // Marks every shown one (d, b, e) without clearing a.jpg's hidden mark.
    model.MarkAllShown();
    EXPECT_EQ(model.MarkedShown(), (std::vector<std::size_t>{3, 1, 4}));
    EXPECT_EQ(model.MarkedCount(), 4u);   // a.jpg is still marked, though hidden
    model.ClearMarks();
    EXPECT_EQ(model.MarkedCount(), 0u);
}

TEST_F(ReviewModelTest, FollowsARunningScanAndStartsAfreshForANewOne)
{
    model.SetOrder(Order::ByScore);
    model.SetMarked(1, true);
    log.Add(Make("f.jpg", FindingKind::Look, 0.99f));   // goes first
    log.Add(Make("g.jpg", FindingKind::Look, 0.70f));   // between d and b
    log.Add(Make("h.jpg", FindingKind::Extension));     // last
    // A grown log gives inserts, not a reset; inserted holds the new rows in shown order: f.jpg at
    // 0, g.jpg at 2 and h.jpg at 8, after the host entry.
    const ReviewModel::Change change = model.Sync(log);
    EXPECT_FALSE(change.reset);
    EXPECT_EQ(change.inserted, (std::vector<std::size_t>{0, 2, 8}));
    EXPECT_EQ(Names(model), (Names_{"f.jpg", "d.jpg", "g.jpg", "b.jpg", "e.jpg", "a.jpg", "c.dat", "",
                                    "h.jpg"}));
    // Marks survive the insertion, and a second Sync with nothing new inserts nothing.
    EXPECT_TRUE(model.Marked(1));
    EXPECT_TRUE(model.Sync(log).inserted.empty());

    // A new scan: nothing of the last one is kept.
    log.Clear();
    log.Add(Make("z.jpg", FindingKind::Extension));
    // A cleared log means a new scan: a reset, with every mark dropped.
    EXPECT_TRUE(model.Sync(log).reset);
    EXPECT_EQ(Names(model), (Names_{"z.jpg"}));
    EXPECT_EQ(model.MarkedCount(), 0u);
}

TEST_F(ReviewModelTest, TwentyThousandFindings)
{
    log.Clear();
    for (int i = 0; i < 20000; ++i)
        log.Add(Make("p" + std::to_string(i) + ".jpg", FindingKind::Look, float(i % 100) / 100.f));
    model.SetOrder(Order::ByScore);
    EXPECT_TRUE(model.Sync(log).reset);
    ASSERT_EQ(model.Shown().size(), 20000u);
    // p99 is the first with 0.99 and p19900 the last with 0.00, since ties keep list order.
    EXPECT_EQ(model.At(model.Shown().front())->name, "p99.jpg");
    EXPECT_EQ(model.At(model.Shown().back())->name, "p19900.jpg");
    model.MarkAllShown();
    EXPECT_EQ(model.MarkedShown().size(), 20000u);
}

} // namespace

#include "review/ListLines.h"

namespace {

TEST(ListLines, ALineAndItsStatusLineLeadToTheirFinding)
{
    vx::FindingList findings;
    findings.push_back(Make("a.jpg", vx::FindingKind::Extension));
    findings.push_back(Make("", vx::FindingKind::Host));
    findings.push_back(Make("a.jpg", vx::FindingKind::Extension));   // the same name twice
    const std::vector<std::string> lines = {
        "/r/pics/a.jpg   1KB", "保留",
        "/r/History   example.test", "保留",
        "   (一部のみ読み取り)", "保留",
        "/r/pics/a.jpg   1KB", "移動",
        "", "調査を終了しました。",
    };
    // The list alternates a finding line and its status line, and both lead to that finding. The
    // indented note and the closing pair lead to none, the second a.jpg line leads to finding 2
    // rather than the first a.jpg, and an index past the end gives nothing.
    const std::optional<std::size_t> expected[] = {0, 0, 1, 1, {}, {}, 2, 2, {}, {}};
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(vx::review::FindingOfListLine(
                      findings, [&](std::size_t j) { return lines[j]; }, lines.size(), i),
                  expected[i])
            << i;
    EXPECT_FALSE(vx::review::FindingOfListLine(findings, [&](std::size_t j) { return lines[j]; },
                                               lines.size(), 99));
}

} // namespace
