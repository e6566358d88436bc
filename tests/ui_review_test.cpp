// The review window 「検出結果を見る」 on the offscreen platform: its menu item, tiles,
// order, filter, keys, batch actions with their one question and summary, and undo.
#include "app/ReviewWindow.h"
#include "export/Reports.h"
#include "tests/support/MainFormFixture.h"
#include "tests/support/PictureFiles.h"
#include "tests/support/ScopedEnv.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <sys/stat.h>

namespace {

using namespace vx;
using vxtest::MainFormTest;

bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

struct Recorder : DesktopOpener {
    std::vector<std::string> calls;
    bool Open(const std::string& path) override
    {
        calls.push_back("open " + path);
        return true;
    }
    bool ShowInFolder(const std::string& path) override
    {
        calls.push_back("folder " + path);
        return true;
    }
};

class ReviewTest : public MainFormTest {
protected:
    std::string photos;
    vxtest::TempDir dataHome;
    vxtest::ScopedEnv xdg{"XDG_DATA_HOME", dataHome.path()};
    Recorder recorder;

    void ScanPhotos()
    {
        photos = tmp.Dir("photos");
        tmp.File("photos/red.jpg", vxtest::EncodeJpeg(vxtest::SolidPicture(320, 240, Qt::red)));
        tmp.File("photos/blue.bmp", vxtest::EncodeWithQt(vxtest::SolidPicture(64, 64, Qt::blue), "BMP"));
        tmp.File("photos/broken.jpg", "not a picture");
        tmp.File("photos/clip.png", "png bytes");
        form->SetDesktopOpener(&recorder);
        Choose(tmImage);
        form->cbTarget->setChecked(true);
        form->edt_AddressSet->setText(QString::fromStdString(photos));
        form->rg2->setItemIndex(faNone);
        Click(form->btnStart);
        TickToEnd();
        ASSERT_EQ(form->pStop->caption(), QStringLiteral("完了"));
        ASSERT_EQ(ScanFindings.Items().size(), 4u);
    }

    ReviewWindow* Open()
    {
        form->N14->trigger();
        ReviewWindow* w = form->Review();
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return w;
    }

    void WaitForPictures(ReviewWindow* w)
    {
        QElapsedTimer t;
        t.start();
        do {
            QTest::qWait(20);
            w->tiles->viewport()->repaint();
        } while (w->PicturesPending() > 0 && t.elapsed() < 30000);
    }

    void Key(ReviewWindow* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(w->tiles, Qt::Key(key), mods);
    }

    std::size_t Row(ReviewWindow* w) { return std::size_t(w->tiles->currentIndex().row()); }
};

TEST_F(ReviewTest, TheMenuItemFollowsTheReportsAndNeedsAScan)
{
    const QList<QAction*> items = form->N2->actions();
    ASSERT_GE(items.size(), 4);
    EXPECT_EQ(items.indexOf(form->N14), items.indexOf(form->N13) + 1);
    EXPECT_EQ(form->N14->text(), QStringLiteral("検出結果を見る"));
    form->N14->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "調査が行われていません！");
}

TEST_F(ReviewTest, TilesShowEachFindingWithItsPictureOrWhyNot)
{
    ScanPhotos();
    ReviewWindow* w = Open();
    ASSERT_EQ(w->tiles->model()->rowCount(), 4);
    WaitForPictures(w);
    std::map<std::string, ReviewWindow::TileTexts> byName;
    for (int r = 0; r < 4; ++r)
        byName[w->TileAt(r).name] = w->TileAt(r);
    EXPECT_EQ(byName["red.jpg"].how, "拡張子");
    EXPECT_EQ(byName["red.jpg"].status, "保留");
    EXPECT_EQ(byName["red.jpg"].picture, PictureState::Picture);
    EXPECT_EQ(byName["blue.bmp"].picture, PictureState::Picture);
    EXPECT_EQ(byName["broken.jpg"].picture, PictureState::Undecodable);   // 「表示できません」
    EXPECT_EQ(byName["clip.png"].picture, PictureState::NoPicture);       // says "PNG"
    // The collect folder of the drive box (C:, a test folder here).
    EXPECT_EQ(w->collectLabel->text().toStdString(), "収集フォルダ: " + driveC + "Vexilo/");

    // The large view of the current one, and its details.
    w->SetCurrentFinding(0);
    WaitForPictures(w);
    EXPECT_NE(w->details->text().indexOf(QString::fromStdString(ScanFindings.Items()[0].folder)), -1);
    EXPECT_NE(w->details->text().indexOf(QStringLiteral("見つけ方: 拡張子")), -1);
}

TEST_F(ReviewTest, KeysOrderAndFilter)
{
    ScanPhotos();
    ReviewWindow* w = Open();
    w->SetCurrentFinding(0);
    Key(w, Qt::Key_Right);
    EXPECT_EQ(Row(w), 1u);
    Key(w, Qt::Key_Space);
    EXPECT_TRUE(w->Model().Marked(*w->CurrentFinding()));
    Key(w, Qt::Key_Space);
    EXPECT_EQ(w->Model().MarkedCount(), 0u);
    Key(w, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w->Model().MarkedCount(), 4u);
    Key(w, Qt::Key_Return);
    ASSERT_NE(w->largeWindow, nullptr);
    EXPECT_TRUE(w->largeWindow->isVisible());
    w->largeWindow->hide();

    // Not yet acted on: all four; a filter that keeps none of them (nothing judged by look).
    w->filter->setCurrentIndex(2);
    EXPECT_EQ(w->tiles->model()->rowCount(), 0);
    w->filter->setCurrentIndex(3);
    EXPECT_EQ(w->tiles->model()->rowCount(), 4);
    w->order->setCurrentIndex(1);
    EXPECT_EQ(w->tiles->model()->rowCount(), 4);
}

TEST_F(ReviewTest, DeleteAsksOnceTrashesTheMarkedAndUndoRestores)
{
    ScanPhotos();
    ReviewWindow* w = Open();
    const std::vector<Finding> before(ScanFindings.Items().begin(), ScanFindings.Items().end());
    w->Model().SetMarked(0, true);
    w->Model().SetMarked(2, true);
    // One of them goes away before the action: the summary names it and why.
    ASSERT_EQ(unlink((before[2].folder + before[2].name).c_str()), 0);
    dialogs.shown.clear();
    dialogs.answers = {MsgAnswer::Yes};
    Key(w, Qt::Key_Delete);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].text, "2 件のファイルをごみ箱に移動しますか？");
    EXPECT_EQ(dialogs.shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(dialogs.shown[1].text, "2 件のうち 1 件をごみ箱に移動しました。\nできなかったもの（1 件）:\n" +
                                         before[2].folder + before[2].name + "\n　" +
                                         ActionFailureText(ActionFailure::Gone));
    EXPECT_FALSE(Exists(before[0].folder + before[0].name));
    EXPECT_TRUE(Exists(dataHome.path() + "Trash/files/" + before[0].name));
    // The status reaches the tiles and the records (and so the reports), not the list.
    EXPECT_EQ(ScanFindings.Items()[0].status, "削除済み");
    EXPECT_EQ(w->TileAt(int(*w->Model().RowOf(0))).status, "削除済み");
    EXPECT_EQ(form->Memo1->line(1), "保留");
    std::string csv;
    WriteCsvReport(ScanFindings.Items(), [&](std::string_view s) { csv += s; }, nullptr);
    EXPECT_NE(csv.find(before[0].name + ",") , std::string::npos);
    EXPECT_NE(csv.find("削除済み"), std::string::npos);

    ASSERT_TRUE(w->CanUndo());
    dialogs.shown.clear();
    dialogs.answers = {MsgAnswer::Yes};
    w->btUndo->click();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].text, "直前のごみ箱への移動（1 件）を元に戻しますか？");
    EXPECT_EQ(dialogs.shown[1].text, "1 件のうち 1 件を元に戻しました。");
    EXPECT_TRUE(Exists(before[0].folder + before[0].name));
    EXPECT_EQ(ScanFindings.Items()[0].status, "保留");
    EXPECT_FALSE(w->CanUndo());
}

TEST_F(ReviewTest, MoveNamesItsDestinationAndAChosenCollectFolderIsKept)
{
    ScanPhotos();
    ReviewWindow* w = Open();
    const std::string chosen = tmp.Dir("chosen");
    w->SetCollectFolder(chosen);
    w->SetCurrentFinding(1);   // nothing marked: the current one
    const Finding f = ScanFindings.Items()[1];
    dialogs.shown.clear();
    dialogs.answers = {MsgAnswer::Yes};
    w->btMove->click();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].text, "1 件のファイルを収集フォルダへ移動しますか？\n移動先: " + chosen);
    EXPECT_TRUE(Exists(chosen + f.name));
    EXPECT_EQ(ScanFindings.Items()[1].status, "移動済み");
    EXPECT_EQ(w->CollectFolder(), chosen);
    // Declined: nothing happens.
    dialogs.shown.clear();
    dialogs.answers = {MsgAnswer::No};
    w->SetCurrentFinding(0);
    w->btCopy->click();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_FALSE(Exists(chosen + ScanFindings.Items()[0].name));
}

TEST_F(ReviewTest, ADoubleClickOnTheListOpensAtThatFindingAndOpenHandsItToTheDesktop)
{
    ScanPhotos();
    // The third finding's own line, then its status line.
    for (std::size_t line : {4u, 5u}) {
        form->Memo1LineDoubleClicked(line);
        ReviewWindow* w = form->Review();
        ASSERT_TRUE(w->isVisible());
        EXPECT_EQ(w->CurrentFinding(), 2u);
    }
    ReviewWindow* w = form->Review();
    w->hide();
    // The same with the mouse, on the line as the list draws it.
    form->Memo1->repaint();
    int y = 0;
    while (y < form->Memo1->height() && form->Memo1->lineAt(QPoint(10, y)) != std::optional<std::size_t>(6))
        ++y;
    ASSERT_LT(y, form->Memo1->height());
    QTest::mouseDClick(form->Memo1, Qt::LeftButton, {}, QPoint(10, y + 1));
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->CurrentFinding(), 3u);
    w->SetCurrentFinding(2);
    w->btOpen->click();
    w->btFolder->click();
    const Finding& f = ScanFindings.Items()[2];
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"open " + f.folder + f.name,
                                                        "folder " + f.folder + f.name}));
    form->SetDesktopOpener(nullptr);
}

TEST_F(ReviewTest, TheWindowFollowsANewScan)
{
    ScanPhotos();
    ReviewWindow* w = Open();
    EXPECT_EQ(w->tiles->model()->rowCount(), 4);
    tmp.File("photos/new.jpg", vxtest::EncodeJpeg(vxtest::SolidPicture(32, 32, Qt::green)));
    Click(form->btnStart);
    TickToEnd();
    w->Follow();
    EXPECT_EQ(w->tiles->model()->rowCount(), 5);
    EXPECT_FALSE(w->CanUndo());
}

} // namespace
