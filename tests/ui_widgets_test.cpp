/*
 * Checks the app's colour conversions, design font and four custom widgets against real Qt windows
 * and rendered pixels. PanelButton tests replay scripted mouse sequences through QTest and compare
 * the full log of its mouseDown, clicked and mouseUp signals. RadioGroup, PictureBox and LineList
 * tests grab widgets into images and inspect chosen pixels or rows of ink, alongside their getters
 * and signals. Widgets are shown and painted, so a QApplication must exist before any test runs.
 */
#include "app/Colors.h"
#include "app/Fonts.h"
#include "app/LineList.h"
#include "app/PanelButton.h"
#include "app/PictureBox.h"
#include "app/RadioGroup.h"

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vx;

namespace {

// ---------------------------------------------------------------- colours and font

TEST(Colors, DesignedValuesConvertBothWays)
{
    // Each entry is checked in both directions, so every pair must convert back exactly. For
    // example, 5579281 is 0x552211 and maps to QColor(0x11, 0x22, 0x55): the lowest byte is red,
    // the next green, the third blue.
    struct Case {
        std::uint32_t vcl;
        QColor rgb;
    } cases[] = {
        {5579281, QColor(0x11, 0x22, 0x55)},    // window background
        {65535, QColor(0xFF, 0xFF, 0x00)},      // yellow
        {13421738, QColor(0xAA, 0xCC, 0xCC)},   // start panel at rest
        {16737860, QColor(0x44, 0x66, 0xFF)},   // start panel while running
        {2228411, QColor(0xBB, 0x00, 0x22)},    // stop panel
        {68, QColor(0x44, 0x00, 0x00)},         // stop panel pressed
        {8939093, QColor(0x55, 0x66, 0x88)},    // radio groups
        {8421504, QColor(0x80, 0x80, 0x80)},    // gray
        {0, QColor(0, 0, 0)},
    };
    for (const auto& c : cases) {
        // Streaming the integer names the failing entry in the report.
        EXPECT_EQ(VclColor(c.vcl), c.rgb) << c.vcl;
        EXPECT_EQ(ToVclColor(c.rgb), c.vcl) << c.vcl;
    }
}

TEST(Colors, SystemColoursFollowThePalette)
{
    // Only the Active colour group is compared, so these checks hold only while the application
    // palette stays unchanged.
    const QPalette pal = QGuiApplication::palette();
    EXPECT_EQ(SystemButtonFace(), pal.color(QPalette::Active, QPalette::Button));
    EXPECT_EQ(SystemWindow(), pal.color(QPalette::Active, QPalette::Base));
    EXPECT_EQ(SystemWindowText(), pal.color(QPalette::Active, QPalette::WindowText));
    // No palette role is fixed for the scroll bar colour; the test only requires a valid colour.
    EXPECT_TRUE(SystemScrollBar().isValid());
}

TEST(Fonts, DesignFontHasTheSizeAndDrawsJapanese)
{
    const QFont f = DesignFont(16, true);
    EXPECT_EQ(f.pixelSize(), 16);
    EXPECT_TRUE(f.bold());
    ASSERT_FALSE(f.families().isEmpty());
    EXPECT_EQ(f.families().front(), QStringLiteral("ＭＳ Ｐゴシック"));
    // With the second argument left out, the font is expected to be non-bold.
    EXPECT_FALSE(DesignFont(12).bold());
    // Whatever family is chosen must carry the interface's characters.
    const QFontMetrics fm(f);
    // Each character must have a glyph in the metrics' font; on failure, the code point is
    // reported.
    for (QChar ch : QStringLiteral("調査開始ごみ箱ＷＥＢ"))
        EXPECT_TRUE(fm.inFont(ch)) << int(ch.unicode());
}

// ---------------------------------------------------------------- panel button

struct Host {
    std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
    PanelButton* panel = nullptr;
    std::vector<std::string> log;

    Host()
    {
        top->resize(200, 150);
        panel = new PanelButton(top.get());
        panel->setGeometry(20, 20, 81, 41);
        panel->setCaption(QStringLiteral("調査開始"));
        QObject::connect(panel, &PanelButton::mouseDown, [this](Qt::MouseButton b) {
            log.push_back("down" + Name(b));
        });
        QObject::connect(panel, &PanelButton::clicked, [this] { log.push_back("click"); });
        QObject::connect(panel, &PanelButton::mouseUp, [this](Qt::MouseButton b) {
            log.push_back("up" + Name(b));
        });
        top->show();
        // Synthetic mouse events are delivered reliably only once the window is exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(top.get()));
    }
    static std::string Name(Qt::MouseButton b)
    {
        // Any button other than left or right is logged as "M".
        return b == Qt::LeftButton ? "L" : b == Qt::RightButton ? "R" : "M";
    }
    // QTest events go to the top-level QWindow, so every Step position is in window coordinates.
    QWindow* window() const { return top->windowHandle(); }
};

// The panel covers x 20..100 and y 20..60, so (60,40) is inside it; (160,120) is inside the
// 200x150 window but off the panel.
const QPoint kOver(60, 40);     // inside the panel, in window coordinates
const QPoint kOutside(160, 120);

enum class Act { Press, Release, Move, DoubleClick };
struct Step {
    Act act;
    Qt::MouseButton button;
    QPoint pos;
};

// Replays the steps in order against the host's window. A Move ignores the step's button because
// QTest::mouseMove takes none. The final processEvents flushes queued events so the log is
// complete before it is read.
void Drive(Host& h, const std::vector<Step>& steps)
{
    for (const Step& s : steps) {
        switch (s.act) {
        case Act::Press: QTest::mousePress(h.window(), s.button, {}, s.pos); break;
        case Act::Release: QTest::mouseRelease(h.window(), s.button, {}, s.pos); break;
        case Act::Move: QTest::mouseMove(h.window(), s.pos); break;
        case Act::DoubleClick: QTest::mouseDClick(h.window(), s.button, {}, s.pos); break;
        }
    }
    QCoreApplication::processEvents();
}

// Together the cases define the expected protocol. A left click emits clicked between down and up
// only when released over the panel, even after leaving and returning. Right and middle buttons
// never emit clicked and emit up only when released over the panel. A press that starts outside
// emits nothing.
TEST(PanelButton, EventOrder)
{
    using V = std::vector<std::string>;
    // The panel is given no middle-button handling here; the middle cases use the same
    // expectations as the right button.
    const auto L = Qt::LeftButton, R = Qt::RightButton, M = Qt::MiddleButton;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        V expected;
    } cases[] = {
        {"left click", {{Act::Press, L, kOver}, {Act::Release, L, kOver}},
         V{"downL", "click", "upL"}},
        {"left dragged off",
         {{Act::Press, L, kOver}, {Act::Move, L, kOutside}, {Act::Release, L, kOutside}},
         V{"downL", "upL"}},
        {"left off and back on",
         {{Act::Press, L, kOver}, {Act::Move, L, kOutside}, {Act::Move, L, kOver},
          {Act::Release, L, kOver}},
         V{"downL", "click", "upL"}},
        {"right over", {{Act::Press, R, kOver}, {Act::Release, R, kOver}}, V{"downR", "upR"}},
        {"right released outside", {{Act::Press, R, kOver}, {Act::Release, R, kOutside}},
         V{"downR"}},
        {"middle over", {{Act::Press, M, kOver}, {Act::Release, M, kOver}}, V{"downM", "upM"}},
        {"middle released outside", {{Act::Press, M, kOver}, {Act::Release, M, kOutside}},
         V{"downM"}},
        {"double click", {{Act::DoubleClick, L, kOver}},
         V{"downL", "click", "upL", "downL", "upL"}},
        {"right double click", {{Act::DoubleClick, R, kOver}},
         V{"downR", "upR", "downR", "upR"}},
        // While the left button holds the mouse, every release comes back to the panel.
        {"right released outside while left held",
         {{Act::Press, L, kOver}, {Act::Press, R, kOver}, {Act::Release, R, kOutside},
          {Act::Release, L, kOver}},
         V{"downL", "downR", "upR", "click", "upL"}},
        {"press outside", {{Act::Press, L, kOutside}, {Act::Release, L, kOver}}, V{}},
    };
    for (const auto& c : cases) {
        // A fresh Host per case keeps logs and any held-button state from leaking between cases.
        Host h;
        Drive(h, c.steps);
        EXPECT_EQ(h.log, c.expected) << c.name;
    }
}

// Waiting longer than the platform double-click interval keeps the second press from being taken
// as a double-click. Both presses then produce a full down, click, up sequence, unlike the
// double-click case, where the second pair has no click.
TEST(PanelButton, TwoSeparateClicksBothClick)
{
    Host h;
    Drive(h, {{Act::Press, Qt::LeftButton, kOver}, {Act::Release, Qt::LeftButton, kOver}});
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    Drive(h, {{Act::Press, Qt::LeftButton, kOver}, {Act::Release, Qt::LeftButton, kOver}});
    EXPECT_EQ(h.log, (std::vector<std::string>{"downL", "click", "upL", "downL", "click", "upL"}));
}

// A disabled panel emits no signal for presses, releases or double-clicks of either button.
TEST(PanelButton, DisabledGetsNothing)
{
    Host h;
    h.panel->setEnabled(false);
    for (auto b : {Qt::LeftButton, Qt::RightButton})
        Drive(h, {{Act::Press, b, kOver}, {Act::Release, b, kOver}});
    Drive(h, {{Act::DoubleClick, Qt::LeftButton, kOver}});
    EXPECT_TRUE(h.log.empty());
}

// A release arriving while the panel is disabled emits neither up nor click. After it is
// re-enabled, the next press and release give a complete sequence, so the earlier press does not
// leave the panel waiting for a release.
TEST(PanelButton, DisabledWhileHeldForgetsThePress)
{
    Host h;
    Drive(h, {{Act::Press, Qt::LeftButton, kOver}});
    h.panel->setEnabled(false);
    Drive(h, {{Act::Release, Qt::LeftButton, kOver}});
    h.panel->setEnabled(true);
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    Drive(h, {{Act::Press, Qt::LeftButton, kOver}, {Act::Release, Qt::LeftButton, kOver}});
    EXPECT_EQ(h.log, (std::vector<std::string>{"downL", "downL", "click", "upL"}));
}

TEST(PanelButton, PropertiesRoundTrip)
{
    PanelButton p;
    // 13421738 is 0xCCCCAA, so the QColor read back has red 0xAA and green and blue 0xCC.
    p.setColor(13421738);
    EXPECT_EQ(p.color(), 13421738u);
    EXPECT_EQ(p.colorQ(), QColor(0xAA, 0xCC, 0xCC));
    // Setting the colour as a QColor stores the value ToVclColor gives, so both getters stay
    // consistent.
    p.setColorQ(SystemButtonFace());
    EXPECT_EQ(p.color(), ToVclColor(SystemButtonFace()));
    p.setFontColor(65535);
    EXPECT_EQ(p.fontColor(), 65535u);
    p.setCaption(QStringLiteral("再開"));
    EXPECT_EQ(p.caption(), QStringLiteral("再開"));
    p.setBevelOuter(Bevel::Lowered);
    p.setBevelInner(Bevel::None);
    EXPECT_EQ(p.bevelOuter(), Bevel::Lowered);
    EXPECT_EQ(p.bevelInner(), Bevel::None);
}

TEST(PanelButton, PaintsColourAndBevels)
{
    const QPalette pal = QGuiApplication::palette();
    const QColor light = pal.color(QPalette::Active, QPalette::Light);
    const QColor dark = pal.color(QPalette::Active, QPalette::Dark);
    // The cases tell raised from lowered only by these two colours, so they must differ.
    ASSERT_NE(light, dark);
    struct Case {
        Bevel outer, inner;
        // For a 49x25 widget, topLeft0 is read at column 0 and row 0, bottomRight0 at column 48
        // and row 24, and topLeft1 at column 1. Each bevel is therefore expected to be one pixel
        // wide, with the inner bevel directly inside the outer one. Raised puts Light on the top
        // and left edges; Lowered swaps Light and Dark; None leaves the background showing.
        QColor topLeft0, bottomRight0, topLeft1;
    };
    const QColor bg = VclColor(2228411);
    const Case cases[] = {
        {Bevel::Raised, Bevel::Raised, light, dark, light},
        {Bevel::Lowered, Bevel::Lowered, dark, light, dark},
        {Bevel::Raised, Bevel::None, light, dark, bg},
        {Bevel::None, Bevel::None, bg, bg, bg},
    };
    for (const auto& c : cases) {
        PanelButton p;
        p.resize(49, 25);
        p.setColor(2228411);
        p.setBevelOuter(c.outer);
        p.setBevelInner(c.inner);
        // grab renders the widget off screen, so the panel need not be shown.
        const QImage img = p.grab().toImage();
        auto at = [&](int x, int y) { return img.pixel(x, y); };
        EXPECT_EQ(at(0, 5), c.topLeft0.rgb());
        EXPECT_EQ(at(5, 0), c.topLeft0.rgb());
        EXPECT_EQ(at(48, 5), c.bottomRight0.rgb());
        EXPECT_EQ(at(5, 24), c.bottomRight0.rgb());
        EXPECT_EQ(at(1, 5), c.topLeft1.rgb());
        EXPECT_EQ(at(3, 3), bg.rgb());   // caption is centred, corners stay background
    }
}

// ---------------------------------------------------------------- radio group

TEST(RadioGroup, ItemIndexRoundTrip)
{
    const QStringList items{QStringLiteral("ごみ箱に移動する"), QStringLiteral("別フォルダに移動する"),
                            QStringLiteral("別フォルダにコピーする"), QStringLiteral("しない")};
    RadioGroup g(QStringLiteral("ファイル操作"), items);
    QSignalSpy spy(&g, &RadioGroup::itemIndexChanged);
    EXPECT_EQ(g.count(), 4);
    EXPECT_EQ(g.itemText(3), QStringLiteral("しない"));
    // An index past the end gives an empty string and a null button rather than failing.
    EXPECT_EQ(g.itemText(4), QString());
    EXPECT_EQ(g.button(4), nullptr);
    // A new group has no item selected.
    EXPECT_EQ(g.itemIndex(), -1);

    g.setItemIndex(3);
    EXPECT_EQ(g.itemIndex(), 3);
    EXPECT_TRUE(g.button(3)->isChecked());
    g.setItemIndex(0);
    EXPECT_EQ(g.itemIndex(), 0);
    EXPECT_FALSE(g.button(3)->isChecked());
    g.setItemIndex(0);   // no change, no signal

    g.setItemIndex(-1);
    EXPECT_EQ(g.itemIndex(), -1);
    for (int i = 0; i < g.count(); ++i)
        EXPECT_FALSE(g.button(i)->isChecked()) << i;
    g.setItemIndex(-1);   // already clear, no signal

    g.setItemIndex(2);
    g.setItemIndex(9);    // out of range clears
    EXPECT_EQ(g.itemIndex(), -1);

    std::vector<int> seen;
    // The spy records only real changes, so the repeated setItemIndex(0) and setItemIndex(-1) add
    // nothing. setItemIndex(9) does emit -1 because item 2 was selected before it.
    for (const auto& args : spy)
        seen.push_back(args.at(0).toInt());
    EXPECT_EQ(seen, (std::vector<int>{3, 0, -1, 2, -1}));

    // Still exclusive after being cleared.
    g.setItemIndex(1);
    // Checking a button directly must update itemIndex and uncheck the previous button, keeping
    // the button state and the index in step.
    g.button(2)->setChecked(true);
    EXPECT_EQ(g.itemIndex(), 2);
    EXPECT_FALSE(g.button(1)->isChecked());
}

TEST(RadioGroup, ClickSelectsAndColoursApply)
{
    QWidget top;
    top.resize(300, 200);
    auto* g = new RadioGroup(QStringLiteral("調査対象"),
                             {QStringLiteral("動画ファイル"), QStringLiteral("画像ファイル"),
                              QStringLiteral("アダルトサイトへのアクセス"),
                              QStringLiteral("出会い系サイトへのアクセス"),
                              QStringLiteral("不明なＷＥＢアクセス")},
                             &top);
    g->setGeometry(10, 10, 222, 121);
    g->setFont(DesignFont(16));
    g->setColor(8939093);
    g->setFontColor(65535);
    g->setItemIndex(1);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));

    // Items stand in one column, inside the group, in order.
    for (int i = 0; i < g->count(); ++i) {
        const QRect r = g->button(i)->geometry();
        // Button geometry is relative to its parent, so this also requires the buttons to be
        // direct children of the group.
        EXPECT_TRUE(g->rect().contains(r)) << i;
        if (i > 0) {
            EXPECT_GT(r.top(), g->button(i - 1)->geometry().top()) << i;
        }
    }
    // The spy is created after setup, so the earlier setItemIndex(1) is not counted.
    QSignalSpy spy(g, &RadioGroup::itemIndexChanged);
    QRadioButton* b = g->button(4);
    // The click lands 8 px from the left edge at mid-height, where the radio indicator sits,
    // rather than on the label text.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
    EXPECT_EQ(g->itemIndex(), 4);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 4);

    EXPECT_EQ(g->color(), 8939093u);
    EXPECT_EQ(g->fontColor(), 65535u);
    // The font colour reaches each button's own palette, not just the group's.
    EXPECT_EQ(b->palette().color(QPalette::Active, QPalette::WindowText), VclColor(65535));
    const QImage img = g->grab().toImage();
    // The sampled point, 3 px above the bottom edge and at mid-width, lies below the last item, so
    // only the group's fill colour should be there.
    EXPECT_EQ(img.pixelColor(g->width() / 2, g->height() - 3), VclColor(8939093));
}

// ---------------------------------------------------------------- picture box

// Top-left quarter green, the rest red.
QImage Quartered(int w, int h)
{
    // For odd sizes the green area is floor(w/2) by floor(h/2); for example, 10x4 gives a 5x2
    // green block.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
            img.setPixelColor(x, y, Qt::green);
    return img;
}

TEST(PictureBox, NaturalSizeClipsStretchFillsEmptyIsTransparent)
{
    QWidget parent;
    parent.resize(100, 100);
    // The parent is filled blue, so any pixel the box does not paint reads as blue, which is how
    // transparency is detected.
    parent.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::blue);
    parent.setPalette(pal);
    auto* box = new PictureBox(&parent);
    box->setGeometry(0, 0, 50, 50);

    // Each call grabs the parent again, so it sees the box's current state.
    auto at = [&](int x, int y) { return parent.grab().toImage().pixelColor(x, y); };

    EXPECT_EQ(at(25, 25), QColor(Qt::blue));   // no picture yet

    // At natural size the 100x100 picture's 50x50 green quarter exactly covers the 50x50 box, so
    // even (48,48) is green.
    box->setImage(Quartered(100, 100));        // larger than the box: only its top-left shows
    EXPECT_EQ(box->image().size(), QSize(100, 100));
    EXPECT_EQ(at(1, 1), QColor(Qt::green));
    EXPECT_EQ(at(48, 48), QColor(Qt::green));
    EXPECT_EQ(at(60, 60), QColor(Qt::blue));   // clipped to the box

    // Stretched, the green quarter shrinks to the box's top-left 25x25, so (40,10) and (40,40)
    // fall in red.
    box->setStretch(true);                     // whole picture squeezed into the box
    EXPECT_EQ(at(10, 10), QColor(Qt::green));
    EXPECT_EQ(at(40, 40), QColor(Qt::red));
    EXPECT_EQ(at(40, 10), QColor(Qt::red));

    box->setImage(Quartered(10, 4));           // smaller picture, stretched up
    // A 10x4 picture stretched to 50x50 puts its green block in the top-left 25x25, leaving
    // (48,48) red.
    EXPECT_EQ(at(48, 48), QColor(Qt::red));
    box->setStretch(false);                    // natural size: the rest is transparent
    EXPECT_EQ(at(1, 1), QColor(Qt::green));
    // At natural size the 10x4 picture covers only the top-left corner, so (30,30) shows the
    // parent.
    EXPECT_EQ(at(30, 30), QColor(Qt::blue));

    box->setImage(QImage());
    EXPECT_EQ(at(1, 1), QColor(Qt::blue));
    box->setImage(Quartered(10, 4));
    // A hidden box paints nothing even though it still holds a picture.
    box->hide();
    EXPECT_EQ(at(1, 1), QColor(Qt::blue));
}

// ---------------------------------------------------------------- line list

TEST(LineList, LinesComeBackByteForByte)
{
    LineList list;
    // The lines cover an empty string, invalid and non-UTF-8 bytes, an embedded NUL kept by the
    // explicit length, and one line larger than a storage block. Each must come back unchanged.
    const std::vector<std::string> lines = {
        "C:/Documents and Settings/Owner/写真/img001.jpg",
        "",
        std::string("\xff\xfe broken \xc3", 12),          // not UTF-8
        std::string("\x82\xa0\x82\xa2", 4),                // Shift-JIS bytes
        std::string("nul\0inside", 10),
        std::string(300 * 1024, 'x'),                      // larger than one storage block
        "after the big one",
        "",
    };
    for (const auto& l : lines)
        list.addLine(l);
    ASSERT_EQ(list.lineCount(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(list.line(i), lines[i]) << i;
    // Any out-of-range index returns an empty string, including the largest std::size_t value.
    EXPECT_EQ(list.line(lines.size()), "");
    EXPECT_EQ(list.line(std::size_t(-1)), "");

    // After clear, the list accepts new lines from index 0 again.
    list.clear();
    EXPECT_EQ(list.lineCount(), 0u);
    EXPECT_EQ(list.line(0), "");
    list.addLine("again");
    EXPECT_EQ(list.lineCount(), 1u);
    EXPECT_EQ(list.line(0), "again");
}

TEST(LineList, ManyLinesAcrossStorageBlocks)
{
    LineList list;
    auto make = [](std::size_t i) {
        // Line lengths vary with i. For i = 100: 100 % 97 = 3 and 100 % 26 = 22, giving
        // "100www／末尾".
        return std::to_string(i) + std::string(i % 97, char('a' + i % 26)) + "／末尾";
    };
    const std::size_t n = 60000;   // several megabytes: many storage blocks
    for (std::size_t i = 0; i < n; ++i)
        list.addLine(make(i));
    ASSERT_EQ(list.lineCount(), n);
    // ASSERT stops at the first mismatch instead of reporting thousands of failures.
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(list.line(i), make(i)) << i;
}

// Rows of a grab that hold dark (text) pixels, within the list's text area.
std::vector<bool> InkedRows(const QImage& img)
{
    std::vector<bool> rows(std::size_t(img.height()), false);
    // The 2-row and 3-column margins keep the widget's border out of the scan. A row counts as
    // inked at its first pixel darker than mid-gray, so this needs a light background with dark
    // text.
    for (int y = 2; y < img.height() - 2; ++y)
        for (int x = 3; x < img.width() - 3; ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                rows[std::size_t(y)] = true;
                break;
            }
    return rows;
}

int CountInked(const std::vector<bool>& rows, int from, int to)
{
    int n = 0;
    // The range is clamped to [0, rows.size()), so callers may pass bounds past either end.
    for (int y = std::max(0, from); y < std::min(int(rows.size()), to); ++y)
        n += rows[std::size_t(y)];
    return n;
}

struct ListHost {
    std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
    LineList* list = nullptr;
    // The list is placed 10 px inside a window 20 px larger in each direction, with a 15 px design
    // font.
    ListHost(int w = 513, int h = 89)
    {
        top->resize(w + 20, h + 20);
        list = new LineList(top.get());
        list->setGeometry(10, 10, w, h);
        list->setFont(DesignFont(15));
        top->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(top.get()));
    }
    std::vector<bool> rows() const { return InkedRows(list->grab().toImage()); }
    // Line height comes from the list's own font, so row arithmetic in the tests follows the font
    // actually in use.
    int lineHeight() const { return QFontMetrics(list->font()).lineSpacing(); }
};

// A run of solid glyphs makes every row that holds text register as ink.
const std::string kBlack = "■■■■■■■■■■■■■■■■■■■■";

TEST(LineList, ShowsFromTheTopUntilFullThenTheNewestAtTheBottom)
{
    ListHost h;
    const int lh = h.lineHeight();
    const int height = h.list->height();

    // An empty list paints no text.
    EXPECT_EQ(CountInked(h.rows(), 0, height), 0);   // empty list: no text

    h.list->addLine(kBlack);
    auto rows = h.rows();
    // With a single line, the ink sits within the top line height and nothing reaches the bottom
    // rows.
    EXPECT_GT(CountInked(rows, 0, lh + 2), 0);                 // first line at the top
    EXPECT_EQ(CountInked(rows, height - lh, height), 0);

    // Fifty empty lines are far more than an 89 px list can show, so the first line must scroll
    // out.
    for (int i = 0; i < 50; ++i)
        h.list->addLine("");
    rows = h.rows();
    EXPECT_EQ(CountInked(rows, 0, height), 0);                 // scrolled off the top

    h.list->addLine(kBlack);
    rows = h.rows();
    // Newest in the last whole row; the list scrolls by whole lines, so the row above it
    // holds an empty line and nothing is cut at the top.
    EXPECT_GT(CountInked(rows, height - 2 * lh - 2, height), 0);
    EXPECT_EQ(CountInked(rows, 0, height - 2 * lh - 2), 0);

    h.list->clear();
    EXPECT_EQ(CountInked(h.rows(), 0, height), 0);
}

TEST(LineList, WordWrapBreaksLongLinesAtPaintOnly)
{
    ListHost h(120, 89);
    const std::string longLine = kBlack + kBlack + kBlack;   // far wider than 120 px
    h.list->addLine(longLine);
    const int lh = h.lineHeight();

    // Unwrapped, the long line is clipped to one row of text, so its ink spans at most one line
    // height.
    int unwrapped = CountInked(h.rows(), 0, h.list->height());
    EXPECT_GT(unwrapped, 0);
    EXPECT_LE(unwrapped, lh);

    h.list->setWordWrap(true);
    EXPECT_TRUE(h.list->wordWrap());
    // Wrapping changes only painting; the stored line and the line count stay the same.
    EXPECT_GT(CountInked(h.rows(), 0, h.list->height()), 2 * lh - 4);   // several rows
    EXPECT_EQ(h.list->lineCount(), 1u);
    EXPECT_EQ(h.list->line(0), longLine);
}

TEST(LineList, InvalidBytesPaintAsReplacementCharacter)
{
    ListHost a, b;
    a.list->addLine("ab\xff" "cd");
    b.list->addLine("ab\xef\xbf\xbd" "cd");   // U+FFFD spelled out
    // A 0xFF byte must render exactly like the UTF-8 spelling of U+FFFD, while the stored bytes
    // stay unchanged.
    EXPECT_EQ(a.list->grab().toImage(), b.list->grab().toImage());
    EXPECT_EQ(a.list->line(0), "ab\xff" "cd");
}

TEST(LineList, PaintingAMillionLinesLaysOutOnlyTheVisibleOnes)
{
    for (bool wrap : {false, true}) {
        ListHost h;
        h.list->setWordWrap(wrap);
        for (int i = 0; i < 1000000; ++i)
            h.list->addLine("C:/フォルダ/file" + std::to_string(i) + ".jpg");
        h.list->grab();
        // The whole lines that fit, and the one above them.
        const std::size_t visible = std::size_t(h.list->height() / h.lineHeight());
        EXPECT_GE(h.list->lastPaintLayoutCount(), visible) << wrap;
        EXPECT_LE(h.list->lastPaintLayoutCount(), visible + 1) << wrap;
        // The next line scrolls the list by one: only that line is laid out anew.
        h.list->addLine("C:/フォルダ/one more.jpg");
        const QImage after = h.list->grab().toImage();
        // Adding one line after a paint must reuse the layouts already made, laying out only the
        // new line.
        EXPECT_EQ(h.list->lastPaintLayoutCount(), 1u) << wrap;
        // ...and the picture is the same as a list drawn from scratch.
        ListHost fresh;
        fresh.list->setWordWrap(wrap);
        // Starting at lineCount - visible - 1 copies exactly the visible + 1 newest lines that the
        // big list shows.
        for (std::size_t i = h.list->lineCount() - visible - 1; i < h.list->lineCount(); ++i)
            fresh.list->addLine(h.list->line(i));
        EXPECT_EQ(fresh.list->grab().toImage(), after) << wrap;
    }
}

TEST(LineList, OneHugeLineStillPaints)
{
    ListHost h;
    h.list->setWordWrap(true);
    h.list->addLine(std::string(5 * 1024 * 1024, 'w'));
    h.list->addLine("tail");
    h.list->grab();
    // Even with a 5 MiB wrapped line, both lines are laid out once, and the stored line keeps its
    // full length.
    EXPECT_EQ(h.list->lastPaintLayoutCount(), 2u);
    EXPECT_EQ(h.list->line(0).size(), 5u * 1024 * 1024);
}

} // namespace
