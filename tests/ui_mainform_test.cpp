// The main window as built: controls, placement, menus, settings panels, panel-button
// looks, the version window and saving.
#include "app/Colors.h"
#include "app/PictureBox.h"
#include "app/VersionForm.h"
#include "tests/support/MainFormFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <sys/stat.h>

using namespace vx;
using vxtest::MainFormTest;

namespace {

QColor Vcl(std::uint32_t v) { return VclColor(v); }

TEST_F(MainFormTest, EveryControlHasItsNamePlaceAndStartState)
{
    struct Case {
        const char* name;
        QRect place;   // relative to the parent
        bool enabled;
        bool visible;
    } cases[] = {
        {"Image1", {0, 0, 929, 665}, true, true},
        {"Panel1", {0, 0, 417, 41}, true, true},
        {"btnStart", {6, 56, 81, 41}, true, true},
        {"pStop", {8, 112, 49, 25}, false, true},
        {"rg1", {90, 48, 222, 121}, true, true},
        {"rg2", {90, 169, 223, 104}, true, true},
        {"gb1", {311, 48, 106, 60}, true, true},
        {"cb1", {28, 19, 50, 27}, true, true},
        {"chb1", {448, 7, 473, 17}, true, true},
        {"Panel2", {448, 24, 473, 337}, true, true},
        {"Image2", {0, 0, 473, 337}, true, true},
        {"Edit1", {112, 286, 89, 27}, true, true},
        {"Edit2", {288, 286, 145, 27}, true, true},
        {"Memo1", {8, 400, 913, 121}, true, true},
        {"btSave", {864, 372, 59, 25}, false, true},
        {"Memo2", {8, 568, 393, 89}, true, true},
        {"Edit3", {354, 540, 47, 24}, true, true},
        {"Memo3", {408, 568, 513, 89}, true, true},
        {"Edit5", {824, 540, 97, 24}, true, true},
        {"pAddress", {181, 196, 577, 329}, true, false},
        {"pFilter1", {133, 0, 361, 257}, true, false},
        {"pFilter2", {133, 0, 361, 257}, true, false},
        {"cbTarget", {16, 24, 233, 17}, true, false},
        {"edt_AddressSet", {16, 48, 545, 24}, false, false},
        {"pClose1", {456, 272, 89, 33}, true, false},
        {"pClose2", {248, 208, 89, 33}, true, false},
        {"pClose3", {248, 208, 89, 33}, true, false},
    };
    // findChild searches the whole widget tree under the form, so each name in the table has to be
    // unique across the form for the lookup to reach the intended widget.
    for (const Case& c : cases) {
        auto* w = form->findChild<QWidget*>(QString::fromLatin1(c.name));
        // ASSERT ends the test at the first missing name, so the lines after it never dereference
        // a null pointer.
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), c.place) << c.name;
        EXPECT_EQ(w->isEnabled(), c.enabled) << c.name;
        // isVisible is true only when the widget and all its ancestors are shown, so controls
        // placed inside the hidden settings panels report false as well.
        EXPECT_EQ(w->isVisible(), c.visible) << c.name;
    }
    // Places are client coordinates below the menu bar.
    EXPECT_EQ(form->btnStart->parentWidget(), form->client);
    EXPECT_EQ(form->cb1->parentWidget(), form->gb1);
    EXPECT_EQ(form->Image2->parentWidget(), form->Panel2);
    // The client area starts at or below the bottom of the menu bar, so the menu covers none of
    // the placed controls.
    EXPECT_GE(form->client->y(), form->MainMenu1->height());
    // The timer is built stopped with a one-millisecond interval; later tests use its enabled
    // state to tell whether a scan was started.
    EXPECT_FALSE(form->Timer1->isEnabled());
    EXPECT_EQ(form->Timer1->interval(), 1);
}

TEST_F(MainFormTest, WindowFrameColoursAndFonts)
{
    EXPECT_EQ(form->objectName(), "Form1");
    EXPECT_EQ(form->windowTitle(), "Vexilo");
    // The outer size includes whatever frame the platform reports.
    EXPECT_EQ(form->frameGeometry().size(), QSize(939, 720));
    // The maximize hint is cleared while the minimize and close hints stay set.
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowCloseButtonHint);
    // The background colour only shows because autoFillBackground is on; without it the client
    // area would not paint its palette Window colour.
    EXPECT_EQ(form->client->palette().color(QPalette::Window), Vcl(5579281));
    EXPECT_TRUE(form->client->autoFillBackground());
    EXPECT_EQ(form->font().pixelSize(), 12);

    // The background picture lies beneath everything, at natural size.
    EXPECT_EQ(form->Image1->image().size(), QSize(1024, 768));
    // The picture keeps its 1024x768 size even though Image1's place is 929x665, whereas Image2
    // stretches to fill Panel2.
    EXPECT_FALSE(form->Image1->stretch());
    // A child's index in children() follows the stacking order among its siblings, so index 0
    // means Image1 is painted beneath every later sibling on the client.
    EXPECT_EQ(form->client->children().indexOf(form->Image1), 0);
    EXPECT_TRUE(form->Image2->stretch());

    // Panel colours are compared as raw integer values, not as converted QColor objects.
    EXPECT_EQ(form->Panel1->color(), 65535u);
    EXPECT_EQ(form->Panel1->bevelOuter(), Bevel::Raised);
    EXPECT_EQ(form->Label1->text(), "Vexilo");
    EXPECT_EQ(form->Label1->parentWidget(), form->Panel1);
    EXPECT_EQ(form->Label1->pos(), QPoint(12, 8));
    EXPECT_EQ(form->Label1->font().pixelSize(), 27);
    EXPECT_TRUE(form->Label1->font().bold());

    // A px of -1 marks a panel without a caption, for which font, boldness and cursor are not
    // checked.
    struct Panel {
        PanelButton* b;
        const char* caption;
        std::uint32_t color;
        int px;
        bool bold;
        Bevel outer, inner;
    } panels[] = {
        {form->btnStart, "調査開始", 13421738, 16, true, Bevel::Raised, Bevel::Raised},
        {form->pStop, "停止", 2228411, 12, true, Bevel::Raised, Bevel::None},
        {form->Panel2, "", 3351074, -1, false, Bevel::None, Bevel::None},
    };
    for (const Panel& p : panels) {
        EXPECT_EQ(p.b->caption(), QString::fromUtf8(p.caption)) << p.caption;
        EXPECT_EQ(p.b->color(), p.color) << p.caption;
        EXPECT_EQ(p.b->bevelOuter(), p.outer) << p.caption;
        EXPECT_EQ(p.b->bevelInner(), p.inner) << p.caption;
        // Only captioned panels are checked for pixel size, weight and the pointing-hand cursor;
        // Panel2, with px -1, skips these three checks.
        if (p.px > 0) {
            EXPECT_EQ(p.b->font().pixelSize(), p.px) << p.caption;
            EXPECT_EQ(p.b->font().bold(), p.bold) << p.caption;
            EXPECT_EQ(p.b->cursor().shape(), Qt::PointingHandCursor) << p.caption;
        }
    }
    // pStop carries a fixed raw font colour of 0, while btnStart follows the platform's
    // window-text colour.
    EXPECT_EQ(form->pStop->fontColor(), 0u);
    EXPECT_EQ(form->btnStart->fontColorQ(), SystemWindowText());

    // Both radio groups share one background colour, one text colour and one 16-pixel font.
    for (RadioGroup* rg : {form->rg1, form->rg2}) {
        EXPECT_EQ(rg->color(), 8939093u);
        EXPECT_EQ(rg->fontColor(), 65535u);
        EXPECT_EQ(rg->font().pixelSize(), 16);
    }
    EXPECT_EQ(form->gb1->title(), "ドライブ指定");
    EXPECT_EQ(form->gb1->palette().color(QPalette::Window), Vcl(8939093));
    EXPECT_EQ(form->gb1->palette().color(QPalette::WindowText), Vcl(65535));
    EXPECT_EQ(form->chb1->text(), "画像プレビュー");
    EXPECT_FALSE(form->chb1->isChecked());
    EXPECT_EQ(form->chb1->palette().color(QPalette::WindowText), Vcl(65535));
    // The check box background is read through its backgroundRole, the role the widget paints
    // behind its text.
    EXPECT_EQ(form->chb1->palette().color(form->chb1->backgroundRole()), Vcl(8939093));
    EXPECT_EQ(form->chb1->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(form->btSave->text(), "保存実行");
    EXPECT_EQ(form->btSave->cursor().shape(), Qt::PointingHandCursor);

    struct Edit {
        QLineEdit* e;
        const char* text;
        int px;
    } edits[] = {{form->Edit1, "0", 19}, {form->Edit2, "0時間0分0秒", 19},
                 {form->Edit3, "0", 16}, {form->Edit5, "0", 16}};
    // All four edits are read-only, so only the program changes the numbers and times they show.
    for (const Edit& e : edits) {
        EXPECT_EQ(e.e->text(), QString::fromUtf8(e.text));
        EXPECT_TRUE(e.e->isReadOnly());
        EXPECT_EQ(e.e->font().pixelSize(), e.px);
    }
    for (LineList* m : {form->Memo1, form->Memo2, form->Memo3}) {
        EXPECT_TRUE(m->wordWrap());
        EXPECT_EQ(m->font().pixelSize(), 15);
    }
    // Memo1 starts with one empty line, whereas Memo2 and Memo3 start with no lines at all.
    EXPECT_EQ(Lines(form->Memo1), std::vector<std::string>{""});
    EXPECT_EQ(form->Memo2->lineCount(), 0u);
    EXPECT_EQ(form->Memo3->lineCount(), 0u);
}

TEST_F(MainFormTest, LabelsShowTheirTextsOverThePicture)
{
    struct Case {
        const char* name;
        QPoint at;
        const char* text;
    } cases[] = {
        {"Label3", {8, 292}, "検出ファイル数"},
        {"Label5", {224, 292}, "経過時間"},
        {"Label2", {8, 380}, "検出ファイルの格納場所とファイルサイズ"},
        {"Label4", {756, 380}, "ファイルに保存"},
        {"Label7", {16, 548}, "アクセス中のフォルダ"},
        {"Label6", {320, 548}, "階層"},
        {"Label8", {416, 548}, "アクセス中のファイル"},
        {"Label21", {726, 548}, "アクセス回数"},
    };
    for (const Case& c : cases) {
        // FindDirectChildrenOnly makes sure each label sits directly on the client over the
        // picture, not inside one of the panels.
        auto* l = form->client->findChild<QLabel*>(QString::fromLatin1(c.name),
                                                   Qt::FindDirectChildrenOnly);
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_EQ(l->pos(), c.at) << c.name;
        EXPECT_EQ(l->text(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(l->font().pixelSize(), 16) << c.name;
        EXPECT_EQ(l->palette().color(QPalette::WindowText), Vcl(65535)) << c.name;
        // With no background fill, the picture shows through around the text.
        EXPECT_FALSE(l->autoFillBackground()) << c.name;
        // A size equal to sizeHint means each label is sized to its text rather than given a fixed
        // rectangle.
        EXPECT_EQ(l->size(), l->sizeHint()) << c.name;
    }
}

TEST_F(MainFormTest, ChoicesStartAsDesigned)
{
    const QStringList targets = {"動画ファイル", "画像ファイル", "アダルトサイトへのアクセス",
                                 "出会い系サイトへのアクセス", "不明なＷＥＢアクセス"};
    const QStringList actions = {"ごみ箱に移動する", "別フォルダに移動する",
                                 "別フォルダにコピーする", "しない"};
    // The count is asserted before the loop indexes into targets, so itemText is never asked for
    // an item beyond the list.
    ASSERT_EQ(form->rg1->count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(form->rg1->itemText(i), targets[i]);
    ASSERT_EQ(form->rg2->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form->rg2->itemText(i), actions[i]);
    EXPECT_EQ(form->rg1->caption(), "調査対象");
    EXPECT_EQ(form->rg2->caption(), "ファイル操作");
    // The starting selections are the second target (index 1) and the fourth action (index 3).
    EXPECT_EQ(form->rg1->itemIndex(), 1);
    EXPECT_EQ(form->rg2->itemIndex(), 3);

    // The drive box shows "A:" with no item selected.
    ASSERT_EQ(form->cb1->count(), 27);
    EXPECT_EQ(form->cb1->itemText(0), "A:");
    EXPECT_EQ(form->cb1->itemText(2), "C:");
    EXPECT_EQ(form->cb1->itemText(25), "Z:");
    EXPECT_EQ(form->cb1->itemText(26), "");
    // The box is editable, so its edit text can read "A:" while no item is selected (index -1);
    // DriveIndex reports the same -1.
    EXPECT_EQ(form->cb1->currentIndex(), -1);
    EXPECT_EQ(form->cb1->currentText(), "A:");
    EXPECT_TRUE(form->cb1->isEditable());
    EXPECT_EQ(form->cb1->font().pixelSize(), 19);
    EXPECT_EQ(form->DriveIndex(), -1);
    // Which folder each letter is.
    const QString c = QString::fromStdString(driveC);
    EXPECT_EQ(form->cb1->itemData(2, Qt::ToolTipRole).toString(), c);
    EXPECT_TRUE(form->cb1->toolTip().contains("C: " + c)) << form->cb1->toolTip().toStdString();
    EXPECT_NE(form->cb1->itemData(0, Qt::ToolTipRole).toString(), c);
}

TEST_F(MainFormTest, SettingsPanelsHoldTheirContents)
{
    EXPECT_EQ(form->cbTarget->text(), "調査対象のフォルダを指定");
    EXPECT_TRUE(form->cbTarget->font().bold());
    EXPECT_FALSE(form->cbTarget->isChecked());
    // The preset path uses forward slashes and ends with a separator.
    EXPECT_EQ(form->edt_AddressSet->text(),
              "/Documents and Settings/Owner/Local Settings/Temporary Internet Files/");
    struct Text {
        const char* name;
        QPoint at;
        const char* text;
    } texts[] = {
        {"Label19", {24, 88}, "※"},
        {"Label23", {40, 88}, "チェックボックスにチェックを入れるとフォルダ指定が有効になります。"},
        {"Label28", {40, 112}, "画像や動画の調査でフォルダを指定したい場合に使用できます。"},
        {"Label12", {40, 152}, "Ｉnternet Explorer 関連のフォルダのみ対象にとしたい場合は、すでに設定"},
        {"Label25", {40, 176}, "しているフォルダパスのまま調査を実行してください。"},
        {"Label26", {40, 200}, "ＩＥ以外のネットブラウザの関連フォルダを対象としたい場合は、任意のパ"},
        {"Label27", {40, 224}, "スを指定してください。"},
    };
    for (const Text& t : texts) {
        // The search is recursive within pAddress, so these labels only need to be somewhere
        // inside that panel.
        auto* l = form->pAddress->findChild<QLabel*>(QString::fromLatin1(t.name));
        ASSERT_NE(l, nullptr) << t.name;
        EXPECT_EQ(l->pos(), t.at) << t.name;
        EXPECT_EQ(l->text(), QString::fromUtf8(t.text)) << t.name;
        EXPECT_EQ(l->font().pixelSize(), 16) << t.name;
    }
    // The three settings panels share the platform scroll-bar colour and a raised outer bevel.
    for (PanelButton* p : {form->pAddress, form->pFilter1, form->pFilter2}) {
        EXPECT_EQ(p->colorQ(), SystemScrollBar());
        EXPECT_EQ(p->bevelOuter(), Bevel::Raised);
    }
    for (PanelButton* p : {form->pClose1, form->pClose2, form->pClose3}) {
        EXPECT_EQ(p->caption(), "閉じる");
        EXPECT_EQ(p->colorQ(), SystemButtonFace());
        EXPECT_EQ(p->bevelOuter(), Bevel::Raised);
        EXPECT_EQ(p->bevelInner(), Bevel::Raised);
    }
    EXPECT_EQ(form->pFilter1->findChild<QLabel*>("Label29")->text(), "動画フィルタの設定");
    EXPECT_EQ(form->pFilter1->findChild<QLabel*>("Label29")->pos(), QPoint(112, 16));
    EXPECT_EQ(form->pFilter2->findChild<QLabel*>("Label30")->text(), "画像フィルタの設定");

    // Upper- and lower-case spellings of an extension are separate entries, one check box each: 17
    // for video and 16 for images.
    const char* video[] = {".mpg", ".mpeg", ".MPG", ".MPEG", ".flv", ".FLV", ".wmv", ".wmp", ".wvx",
                           ".mp4", ".MP4", ".mov", ".avi", ".AVI", ".ram", ".rm", ".qt"};
    const char* image[] = {".jpg", ".jpeg", ".JPG", ".JPEG", ".bmp", ".BMP", ".gif", ".GIF",
                           ".png", ".PNG", ".tif", ".tiff", ".pic", ".pict", ".pct", ".PIC"};
    // The boxes are named prefix1 to prefixN and fill columns of six, 88 pixels apart across and
    // 24 down from (16, 48); for k = 17, (16)/6 = 2 gives x = 192 and 16%6 = 4 gives y = 144.
    // ASSERT inside the lambda returns only from the lambda.
    auto checkGrid = [](QWidget* panel, const char* prefix, const char* const* captions, int n) {
        for (int k = 1; k <= n; ++k) {
            const QString name = QString::fromLatin1(prefix) + QString::number(k);
            auto* box = panel->findChild<QCheckBox*>(name);
            ASSERT_NE(box, nullptr) << name.toStdString();
            EXPECT_EQ(box->geometry(),
                      QRect(16 + 88 * ((k - 1) / 6), 48 + 24 * ((k - 1) % 6), 73, 17))
                << name.toStdString();
            EXPECT_EQ(box->text(), QString::fromLatin1(captions[k - 1])) << name.toStdString();
            EXPECT_TRUE(box->isChecked()) << name.toStdString();
            EXPECT_TRUE(box->font().bold()) << name.toStdString();
        }
    };
    checkGrid(form->pFilter1, "cbMov", video, 17);
    checkGrid(form->pFilter2, "cbImg", image, 16);
    // The arrays are zero-based, so cbMov[16] is cbMov17 and cbImg[15] is cbImg16; for the latter,
    // 15/6 = 2 and 15%6 = 3 give (192, 120).
    EXPECT_EQ(form->cbMov[16]->geometry().topLeft(), QPoint(192, 144));
    EXPECT_EQ(form->cbImg[15]->geometry().topLeft(), QPoint(192, 120));
}

// ComputePlacement is static and needs no widgets: from the screen size, the window's outer size
// and the three panel sizes it returns the window position and the positions of the three panels.
TEST(CenterWindowAndPanels, FromTheScreenAndTheOuterSize)
{
    struct Case {
        QSize screen;
        QPoint window;
    } cases[] = {
        {{1024, 768}, {43, 24}},
        {{1280, 1024}, {171, 152}},
        {{1920, 1080}, {491, 180}},
        {{800, 600}, {-69, -60}},     // not clamped: partly off the screen
        {{939, 720}, {0, 0}},
        {{1025, 769}, {43, 24}},      // each operand divided on its own
        {{0, 0}, {-469, -360}},
    };
    for (const Case& c : cases) {
        const auto p = TForm1::ComputePlacement(c.screen, {939, 720}, {577, 329}, {361, 257},
                                                {361, 257});
        // The expected window positions are half the screen minus half the outer size, each halved
        // by integer division: 1024/2 - 939/2 = 512 - 469 = 43 and 384 - 360 = 24; 1025x769 halves
        // to 512 and 384 and lands on the same point, and 800x600 gives 400 - 469 = -69.
        EXPECT_EQ(p.window, c.window) << c.screen.width() << "x" << c.screen.height();
        // The address panel depends only on the outer size: 939/2 - 577/2 = 469 - 288 = 181 and
        // 720/2 - 329/2 = 360 - 164 = 196, whatever the screen.
        EXPECT_EQ(p.address, QPoint(181, 196));
        EXPECT_EQ(p.filter1, QPoint(133, 0));
        EXPECT_EQ(p.filter2, QPoint(133, 0));
    }
    // Panel places follow the window's outer size, not its client size.
    const auto p = TForm1::ComputePlacement({1280, 1024}, {941, 731}, {577, 329}, {361, 257},
                                            {361, 257});
    // With a 941x731 outer size: 470 - 288 = 182 and 365 - 164 = 201.
    EXPECT_EQ(p.address, QPoint(182, 201));
    // The filter panels stay at (133, 0) in every case checked, even when the outer size changes.
    EXPECT_EQ(p.filter1, QPoint(133, 0));
}

TEST_F(MainFormTest, CenterWindowAndPanelsPlacesWindowAndPanels)
{
    // Before it is shown a window's position is exactly the one asked for.
    TForm1 fresh(drives, dialogs, clock);
    const QSize s = QGuiApplication::primaryScreen()->geometry().size();
    // The constructor already centres the window on the primary screen using the 939x720 outer
    // size, hence the subtractions of 469 and 360.
    EXPECT_EQ(fresh.pos(), QPoint(s.width() / 2 - 469, s.height() / 2 - 360));
    // Moving pAddress to the origin first shows that CenterWindowAndPanels places the panel itself
    // rather than leaving it where the constructor put it.
    fresh.pAddress->move(0, 0);
    fresh.CenterWindowAndPanels(QSize(1920, 1080));
    // For 1920x1080: 960 - 469 = 491 and 540 - 360 = 180.
    EXPECT_EQ(fresh.pos(), QPoint(491, 180));
    EXPECT_EQ(fresh.pAddress->pos(), QPoint(181, 196));
    EXPECT_EQ(fresh.pFilter1->pos(), QPoint(133, 0));
    EXPECT_EQ(fresh.pFilter2->pos(), QPoint(133, 0));
}

TEST_F(MainFormTest, MenuBarItemsAndNoShortcuts)
{
    EXPECT_EQ(form->MainMenu1->objectName(), "MainMenu1");
    // The menu bar's actions are its four top-level menus, in display order.
    const auto titles = form->MainMenu1->actions();
    ASSERT_EQ(titles.size(), 4);
    const char* menus[][2] = {{"N1", "ファイル"}, {"N2", "編集"}, {"N7", "設定"}, {"N3", "ヘルプ"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(titles[i]->objectName(), menus[i][0]);
        EXPECT_EQ(titles[i]->text(), QString::fromUtf8(menus[i][1]));
        EXPECT_TRUE(titles[i]->isEnabled());
        ASSERT_NE(titles[i]->menu(), nullptr);
        // Each submenu carries the same objectName as the title action that opens it.
        EXPECT_EQ(titles[i]->menu()->objectName(), menus[i][0]);
    }
    struct Item {
        QMenu* menu;
        std::vector<std::pair<const char*, const char*>> items;
    } items[] = {
        {form->N1, {{"N5", "終了"}}},
        {form->N2, {{"N6", "検出結果を保存"}, {"N12", "検出結果をHTMLで保存"}, {"N13", "検出結果をCSVで保存"},
                    {"N14", "検出結果を見る"}}},
        {form->N7, {{"N10", "フォルダ指定"}, {"N8", "動画フィルタ"}, {"N9", "画像フィルタ"},
                    {"N11", "WEB調査の範囲"}}},
        {form->N3, {{"N4", "バージョン"}}},
    };
    for (const Item& it : items) {
        const auto actions = it.menu->actions();
        // The cast to qsizetype lets the QList size be compared with the vector size without a
        // signed/unsigned mismatch.
        ASSERT_EQ(actions.size(), qsizetype(it.items.size()));
        for (std::size_t i = 0; i < it.items.size(); ++i) {
            EXPECT_EQ(actions[i]->objectName(), it.items[i].first);
            EXPECT_EQ(actions[i]->text(), QString::fromUtf8(it.items[i].second));
            EXPECT_TRUE(actions[i]->shortcut().isEmpty());
            EXPECT_TRUE(actions[i]->isEnabled());
        }
    }
}

// ---------------------------------------------------------------- settings panels

TEST_F(MainFormTest, MenuShowsPanelsAndCloseButtonsHideThem)
{
    // N10 shows pAddress, N8 shows pFilter1 and N9 shows pFilter2.
    form->N10->trigger();
    EXPECT_TRUE(form->pAddress->isVisible());
    form->N8->trigger();
    EXPECT_TRUE(form->pFilter1->isVisible());
    EXPECT_TRUE(form->pAddress->isVisible());   // showing one hides no other
    form->N9->trigger();
    EXPECT_TRUE(form->pFilter2->isVisible());

    // pFilter2 lies exactly over pFilter1, and both over pAddress and its check box.
    const QPoint overFilters = form->pFilter1->geometry().center();
    // childAt finds the deepest widget under the point; it must belong to this form's window.
    EXPECT_EQ(form->client->childAt(overFilters)->window(), form.get());
    // Climbs from the deepest widget at a point to the client's direct child, which tells which
    // top-level panel covers that point.
    auto owner = [this](QPoint p) {
        QWidget* w = form->client->childAt(p);
        while (w && w->parentWidget() != form->client)
            w = w->parentWidget();
        return w;
    };
    // pFilter1 and pFilter2 share one rectangle, and pFilter2 covers it because it is higher in
    // the stacking order.
    EXPECT_EQ(owner(overFilters), form->pFilter2);
    const QPoint overCheckBox = form->cbTarget->mapTo(form->client, Centre(form->cbTarget));
    EXPECT_EQ(owner(overCheckBox), form->pFilter2);

    // The first video box is unchecked before closing, so the end of the test can show that values
    // survive a hide and show.
    form->cbMov[0]->setChecked(false);
    Click(form->pClose3);
    EXPECT_FALSE(form->pFilter2->isVisible());
    // Closing the top panel uncovers pFilter1 beneath it.
    EXPECT_EQ(owner(overFilters), form->pFilter1);
    Click(form->pClose2);
    EXPECT_FALSE(form->pFilter1->isVisible());
    EXPECT_EQ(owner(overCheckBox), form->pAddress);
    Click(form->pClose1);
    EXPECT_FALSE(form->pAddress->isVisible());

    // Values stay as left; showing again does not move a panel or bring it forward.
    form->N9->trigger();
    form->N10->trigger();
    EXPECT_FALSE(form->cbMov[0]->isChecked());
    EXPECT_EQ(owner(overCheckBox), form->pFilter2);
    EXPECT_EQ(form->pAddress->pos(), QPoint(181, 196));
}

TEST_F(MainFormTest, FolderCheckBoxEnablesThePathOnMouseReleaseOnly)
{
    form->N10->trigger();
    QCheckBox* box = form->cbTarget;
    // A mouse click toggles the box and, on release, enables or disables the path field to match.
    Click(box);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(form->edt_AddressSet->isEnabled());
    Click(box);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(form->edt_AddressSet->isEnabled());

    // The space bar toggles the box but not the field...
    box->setFocus();
    // A keyboard toggle changes the box but not the field, because the field follows the box only
    // on a mouse release.
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(form->edt_AddressSet->isEnabled());
    // ...until a mouse release on the box that does not toggle it brings them into line.
    Press(box);
    // The release point lies off the box, so the box does not toggle, yet the release still
    // reaches it and the field is brought into line with the checked state; processEvents delivers
    // any posted events first.
    Release(box, Qt::LeftButton, QPoint(-30, -30));
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(form->edt_AddressSet->isEnabled());
}

// ---------------------------------------------------------------- panel-button looks

struct Look {
    Bevel outer, inner;
    std::uint32_t color;
};

// Captures both bevels and the raw colour, so one call can compare the whole look of a panel
// button.
Look LookOf(const PanelButton* b) { return {b->bevelOuter(), b->bevelInner(), b->color()}; }

void ExpectLook(const PanelButton* b, Look want, const char* what)
{
    const Look got = LookOf(b);
    EXPECT_EQ(got.outer, want.outer) << what;
    EXPECT_EQ(got.inner, want.inner) << what;
    EXPECT_EQ(got.color, want.color) << what;
}

// Pressed looks lower both bevels and released looks raise both; only the colour varies, and it
// depends on the button and its caption.
constexpr Look kPressed(std::uint32_t c) { return {Bevel::Lowered, Bevel::Lowered, c}; }
constexpr Look kReleased(std::uint32_t c) { return {Bevel::Raised, Bevel::Raised, c}; }

TEST_F(MainFormTest, StartPanelPressAndReleaseLooks)
{
    HoldTicks();
    Choose(tmImage);
    PanelButton* b = form->btnStart;

    // Right button: the look only, no scan.
    Press(b, Qt::RightButton);
    ExpectLook(b, kPressed(8947814), "right press");
    Release(b, Qt::RightButton);
    // 13421738 is the resting colour paired with the start caption.
    ExpectLook(b, kReleased(13421738), "right release");
    EXPECT_EQ(b->caption(), "調査開始");

    // Dragged off before release: no action, release colour of the unchanged caption.
    Press(b);
    ExpectLook(b, kPressed(8947814), "held");
    Release(b, Qt::LeftButton, QPoint(200, 300));
    ExpectLook(b, kReleased(13421738), "released off");
    EXPECT_EQ(b->caption(), "調査開始");
    // The timer stays off, which confirms that the release away from the panel started nothing.
    EXPECT_FALSE(form->Timer1->isEnabled());

    // A click that starts the scan ends with the resting colour of the new caption.
    Press(b);
    ExpectLook(b, kPressed(8947814), "start held");
    Release(b);
    // Once the scan starts, the release colour is the one tied to the new running caption rather
    // than the colour the press began from.
    ExpectLook(b, kReleased(16737860), "started");
    EXPECT_EQ(b->caption(), "実行中");

    Press(b);
    // The pressed colour also depends on the caption: 8925986 while running, 26214 while paused.
    ExpectLook(b, kPressed(8925986), "pause held");
    Release(b);
    ExpectLook(b, kReleased(65535), "paused");
    EXPECT_EQ(b->caption(), "再開");

    Press(b);
    ExpectLook(b, kPressed(26214), "resume held");
    Release(b);
    ExpectLook(b, kReleased(16737860), "resumed");
    EXPECT_EQ(b->caption(), "実行中");
}

TEST_F(MainFormTest, DoubleClickRunsOneClickAction)
{
    HoldTicks();
    Choose(tmImage);
    PanelButton* b = form->btnStart;
    std::vector<std::uint32_t> pressColours;
    // The queued connection records the colour once per mouseDown signal, so the count shows how
    // many presses the panel saw.
    QObject::connect(b, &PanelButton::mouseDown, form.get(), [&] { pressColours.push_back(b->color()); },
            Qt::QueuedConnection);
    // The double click goes to the top-level window at the panel's centre, mapped into window
    // coordinates.
    QTest::mouseDClick(Window(), Qt::LeftButton, {}, InWindow(b, Centre(b)));
    QCoreApplication::processEvents();
    // The first click started the scan; the second press showed the look only.
    EXPECT_EQ(b->caption(), "実行中");
    ExpectLook(b, kReleased(16737860), "after double click");
    // Both presses of the double click emitted mouseDown, although only the first one led to an
    // action.
    EXPECT_EQ(pressColours.size(), 2u);
}

TEST_F(MainFormTest, StopAndCloseButtonLooks)
{
    PanelButton* stop = form->pStop;
    // Disabled while idle: pressing changes nothing.
    Press(stop);
    Release(stop);
    ExpectLook(stop, {Bevel::Raised, Bevel::None, 2228411}, "disabled stop");
    EXPECT_EQ(stop->caption(), "停止");

    HoldTicks();
    Choose(tmImage);
    // Starting a scan enables pStop.
    Click(form->btnStart);
    Press(stop);
    ExpectLook(stop, kPressed(68), "stop held");
    Release(stop);
    ExpectLook(stop, kReleased(2228411), "stop released");
    // Clicking stop while the scan runs pauses it, giving the new caption and a font colour of
    // 65535.
    EXPECT_EQ(stop->caption(), "終了");   // the click paused the scan
    EXPECT_EQ(stop->fontColor(), 65535u);

    form->N10->trigger();
    Press(form->pClose1);
    // Close buttons turn grey while held; a left release restores the button face colour and hides
    // the panel.
    ExpectLook(form->pClose1, kPressed(8421504), "close held");
    Release(form->pClose1);
    EXPECT_EQ(form->pClose1->bevelOuter(), Bevel::Raised);
    EXPECT_EQ(form->pClose1->colorQ(), SystemButtonFace());
    EXPECT_FALSE(form->pAddress->isVisible());

    // Another button's release over the panel restores the look, and closes nothing.
    form->N8->trigger();
    // A right-button press still shows the pressed look, but its release only restores the look
    // and leaves the panel open.
    Press(form->pClose2, Qt::RightButton);
    ExpectLook(form->pClose2, kPressed(8421504), "right held");
    Release(form->pClose2, Qt::RightButton);
    EXPECT_EQ(form->pClose2->colorQ(), SystemButtonFace());
    EXPECT_TRUE(form->pFilter1->isVisible());
}

// ---------------------------------------------------------------- version window

TEST_F(MainFormTest, VersionWindowActsModalWithoutANestedLoop)
{
    // The version window is built here with the main form as parent, and SetVersionForm hands it
    // to the form so that N4 shows this instance.
    TForm2 form2(form.get());
    form->SetVersionForm(&form2);
    EXPECT_EQ(form2.objectName(), "Form2");
    EXPECT_FALSE(form2.isVisible());
    EXPECT_EQ(form2.windowTitle(), "バージョン");
    EXPECT_EQ(form2.frameGeometry(), QRect(299, 178, 267, 228));
    // Neither a system menu nor a close button is requested, only a title bar.
    EXPECT_FALSE(form2.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(form2.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(form2.windowFlags() & Qt::WindowTitleHint);

    struct Text {
        QWidget* w;
        QRect place;   // width/height -1: takes the size of its text
        const char* text;
        int px;
    } texts[] = {
        {form2.Label1, {8, 8, -1, -1}, "Vexilo", 16},
        {form2.Label2, {8, 16, -1, -1}, "バージョン", 16},
        {form2.lb_Ver2, {88, 16, -1, -1}, ": 1.01", 16},
        {form2.Label5, {8, 41, -1, -1}, "リリース", 16},
        {form2.Label7, {88, 40, -1, -1}, "：2010年04月04日", 16},
        {form2.Label8, {8, 65, -1, -1}, "製作者", 16},
        {form2.Button1, {176, 144, 65, 33}, "閉じる", 15},
    };
    for (const Text& t : texts) {
        // Button1 is a push button, so its text is read directly; every other entry is a label.
        const QString text = t.w == form2.Button1 ? form2.Button1->text()
                                                  : static_cast<QLabel*>(t.w)->text();
        EXPECT_EQ(text, QString::fromUtf8(t.text));
        EXPECT_EQ(t.w->pos(), t.place.topLeft()) << t.text;
        // Only entries with a positive width have their size checked; the labels size themselves
        // to their text.
        if (t.place.width() > 0) {
            EXPECT_EQ(t.w->size(), t.place.size()) << t.text;
        }
        EXPECT_EQ(t.w->font().pixelSize(), t.px) << t.text;
    }
    EXPECT_TRUE(form2.Label1->font().bold());
    EXPECT_EQ(form2.GroupBox1->geometry(), QRect(8, 24, 241, 105));
    EXPECT_EQ(form2.lb_Ver2->parentWidget(), form2.GroupBox1);
    // Label9's text must begin with the full-width colon and carry something after it; the rest is
    // not pinned down.
    EXPECT_TRUE(form2.Label9->text().startsWith("："));
    EXPECT_GT(form2.Label9->text().size(), 1);

    // N4 disables the main window instead of running a nested event loop, so trigger() returns
    // while the version window is still open.
    form->N4->trigger();
    EXPECT_TRUE(form2.isVisible());
    EXPECT_FALSE(form->isEnabled());
    // Clicks on the main window do nothing meanwhile.
    Choose(tmImage);
    // The main window is disabled, so this click does not start a scan.
    Click(form->btnStart);
    EXPECT_EQ(form->btnStart->caption(), "調査開始");

    QTest::mouseClick(form2.Button1, Qt::LeftButton);
    EXPECT_FALSE(form2.isVisible());
    EXPECT_TRUE(form->isEnabled());
    // After the close, activation returns to the main window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));

    // Shown again: the same window, the same texts. A close by the window system counts
    // as the close button, so the main window is never left disabled.
    form->N4->trigger();
    EXPECT_EQ(form2.lb_Ver2->text(), ": 1.01");
    // close() takes the same path as the window system's close and re-enables the main window.
    form2.close();
    EXPECT_FALSE(form2.isVisible());
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(MainFormTest, VersionWindowClosesOnEscape)
{
    TForm2 form2(form.get());
    form->SetVersionForm(&form2);
    // Esc wherever the focus is in the window: on its button or on the window itself.
    for (QWidget* target : {static_cast<QWidget*>(form2.Button1), static_cast<QWidget*>(&form2)}) {
        form->N4->trigger();
        ASSERT_TRUE(form2.isVisible());
        ASSERT_FALSE(form->isEnabled());
        // Another key leaves it open.
        QTest::keyClick(target, Qt::Key_A);
        EXPECT_TRUE(form2.isVisible());
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(form2.isVisible()) << target->objectName().toStdString();
        EXPECT_TRUE(form->isEnabled());
    }
    // The button stays as designed.
    EXPECT_EQ(form2.Button1->text(), "閉じる");
}

// ---------------------------------------------------------------- saving

TEST_F(MainFormTest, SaveBeforeAnyScanOnlySaysSo)
{
    // Saving before any scan shows exactly one message box, with an OK button and no icon.
    form->N6->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "調査が行われていません！");
    EXPECT_EQ(dialogs.shown[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::None);
    // The results folder is not even created.
    EXPECT_FALSE(std::filesystem::exists(tmp.path() + "results"));
}

TEST_F(MainFormTest, SavesTheDetectionsOfAScan)
{
    // tmp.Dir returns the folder with a trailing separator, which is why file paths below are
    // formed as root plus name.
    const std::string root = tmp.Dir("photos");
    tmp.File("photos/a.jpg", std::string(1500, 'x'));
    // notes.txt has no image extension, so it is not detected; b.png lies in a subfolder and is
    // found.
    tmp.File("photos/notes.txt", "n");
    tmp.File("photos/s/b.png", "p");
    Choose(tmImage);
    form->cbTarget->setChecked(true);
    // The field is given the folder without its final separator.
    form->edt_AddressSet->setText(QString::fromStdString(root.substr(0, root.size() - 1)));
    Click(form->btnStart);
    // The scan runs to its end, after which pStop shows its completion caption.
    TickToEnd();
    ASSERT_EQ(form->pStop->caption(), "完了");

    // A fixed clock makes the results file name predictable.
    clock.now = {2004, 7, 5, 9, 3, 41};
    Click(form->btSave);
    EXPECT_TRUE(dialogs.shown.empty());   // no message when the file is written
    // From {2004, 7, 5, 9, 3, 41} the expected name is the year, then month and day unpadded as
    // "75", then hour and minute as "93"; the seconds are not used.
    const std::string path = tmp.path() + "results/2004_75_93.txt";
    // Each entry is the full path, three spaces and the size in KB (1500 bytes shows as 2KB, one
    // byte as 0KB), then CRLF, a fixed second line and another CRLF.
    const std::string a = root + "a.jpg   2KB\r\n\x95\xdb\x97\xaf\r\n";
    const std::string b = root + "s/b.png   0KB\r\n\x95\xdb\x97\xaf\r\n";
    const std::string saved = vxtest::ReadFile(path);
    // The summary below the detections is not saved; the order is the file system's.
    EXPECT_TRUE(saved == a + b || saved == b + a) << saved;

    // The menu command saves the same list.
    std::filesystem::remove(path);
    form->N6->trigger();
    EXPECT_EQ(vxtest::ReadFile(path), saved);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(MainFormTest, SaveFailureReachesTheErrorBox)
{
    HoldTicks();
    Choose(tmImage);
    Click(form->btnStart);
    // Stopping a running scan pauses it, which enables the save button.
    Click(form->pStop);   // paused: the save button is enabled
    ASSERT_TRUE(form->btSave->isEnabled());
    // /dev/null is a device file, not a directory, so no folder can be created beneath it.
    form->SetResultsFolder("/dev/null/Data/");
    Click(form->btSave);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Error);
    EXPECT_EQ(dialogs.shown[0].text, "検出結果を保存できませんでした。\nフォルダ：/dev/null/Data/\n"
                                     "フォルダの場所に同じ名前のファイルがあります。");
    // The failed save leaves the scan paused, with the resume caption unchanged.
    EXPECT_EQ(form->btnStart->caption(), "再開");   // nothing else changed
}

} // namespace
