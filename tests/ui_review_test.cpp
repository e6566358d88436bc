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
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vx;
using vxtest::MainFormTest;

// lstat rather than stat, so a symbolic link counts as present even when its target is gone; any
// failure, not only a missing path, gives false.
bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Pictures made as a helper would make them, without one: a JPEG gives a red picture, a
// bitmap a blue one, anything else none (undecodable). Counts the makers alive and the
// edges asked for.
struct FakeMakers {
    // Rises in each Maker's constructor and falls in its destructor, so it is the number of makers
    // alive; the tests expect one per open window and none once it is closed.
    std::atomic<int> alive{0};
    // Counts only the pictures actually produced; an undecodable file does not raise it.
    std::atomic<int> made{0};
    // Set and cleared by the 500-tile test so that requests pile up while every Make is stuck
    // waiting.
    std::atomic<bool> hold{false};   // while set, no picture is made
    std::mutex lock;
    // The edge of every Make call, in call order and undecodable files included; it is read under
    // lock, the same mutex Make writes it under.
    std::vector<int> edges;

    // One instance per call of the factory; it works on a reference to the shared FakeMakers, so
    // the counters are common to all makers.
    struct Maker : PictureMaker {
        FakeMakers& all;
        explicit Maker(FakeMakers& a) : all(a) { ++all.alive; }
        ~Maker() override { --all.alive; }
        // Reads the first two bytes at offset 0 and chooses by them: FF D8 is the JPEG start
        // marker, "BM" a bitmap, anything else undecodable. The third argument is ignored.
        LookPicture Make(int fd, int edge, double) override
        {
            while (all.hold)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            unsigned char head[2] = {};
            // A file shorter than two bytes gives n below 2, so it falls to the undecodable case
            // rather than reading stale header bytes.
            const ssize_t n = ::pread(fd, head, 2, 0);
            ::close(fd);
            {
                const std::lock_guard<std::mutex> g(all.lock);
                // Recorded before the header is judged, so broken.jpg and clip.png also count
                // among the requests at the thumbnail edge.
                all.edges.push_back(edge);
            }
            LookPicture p;
            const bool jpeg = n == 2 && head[0] == 0xFF && head[1] == 0xD8;
            const bool bmp = n == 2 && head[0] == 'B' && head[1] == 'M';
            if (!jpeg && !bmp) {
                p.why = NotJudged::Undecodable;
                return p;
            }
            // The picture is clamped to at most 40 by 30: an edge of 8 gives 8x8, any edge of 40
            // or more gives 40x30.
            p.image.width = std::min(edge, 40);
            p.image.height = std::min(edge, 30);
            // Three bytes per pixel: a JPEG gives 255,0,0 and a bitmap 0,0,255, which is what the
            // tests read back as red and blue.
            for (int i = 0; i < p.image.width * p.image.height; ++i)
                p.image.pixels.insert(p.image.pixels.end(), {std::uint8_t(jpeg ? 255 : 0), 0, std::uint8_t(jpeg ? 0 : 255)});
            ++all.made;
            return p;
        }
        // Does nothing, so a Make held by hold only returns once hold is cleared.
        void Interrupt() override {}
    };
    PictureMakerFactory Factory()
    {
        // The lambda captures this, so the FakeMakers must outlive every window given this
        // factory; here it is a fixture member.
        return [this] { return std::make_unique<Maker>(*this); };
    }
};

// Stands in for the desktop: each call is only noted as "open <path>" or "folder <path>", and each
// reports success.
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
    // dataHome is declared before xdg, so the folder exists before XDG_DATA_HOME is pointed at it;
    // the trash then lands under dataHome/Trash/files, which the delete test checks.
    vxtest::ScopedEnv xdg{"XDG_DATA_HOME", dataHome.path()};
    Recorder recorder;
    FakeMakers makers;

    void SetUp() override
    {
        MainFormTest::SetUp();
        // form is made by the base SetUp, so the fake makers can only be installed after it.
        form->SetPictureMakers(makers.Factory());
    }

    // Four files, all found by extension: two real pictures and two whose bytes are no picture.
    // The walk starts at the typed folder, and the function asserts four findings.
    void ScanPhotos()
    {
        photos = tmp.Dir("photos");
        tmp.File("photos/red.jpg", vxtest::EncodeJpeg(vxtest::SolidPicture(320, 240, Qt::red)));
        tmp.File("photos/blue.bmp", vxtest::EncodeWithQt(vxtest::SolidPicture(64, 64, Qt::blue), "BMP"));
        tmp.File("photos/broken.jpg", "not a picture");
        tmp.File("photos/clip.png", "png bytes");
        // Installed before any window is opened, so the Open and Folder buttons reach the
        // recorder.
        form->SetDesktopOpener(&recorder);
        Choose(tmImage);
        form->cbTarget->setChecked(true);
        form->edt_AddressSet->setText(QString::fromStdString(photos));
        form->rg2->setItemIndex(faNone);
        Click(form->btnStart);
        TickToEnd();
        // 「完了」 on the stop panel marks a walk that ran to its end rather than one that was
        // stopped.
        ASSERT_EQ(form->pStop->caption(), QStringLiteral("完了"));
        ASSERT_EQ(ScanFindings.Items().size(), 4u);
    }

    ReviewWindow* Open()
    {
        // Goes through the menu item exactly as a user would; form->Review() then hands back the
        // window that the item showed.
        form->N14->trigger();
        ReviewWindow* w = form->Review();
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return w;
    }

    // A do-while, so it waits at least one 20 ms round even when nothing is pending. It repaints
    // the tile viewport each round and gives up silently after 30 s, so callers check the outcome
    // themselves.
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
        // Keys are sent to the tile view itself, where the window's key handling is exercised.
        QTest::keyClick(w->tiles, Qt::Key(key), mods);
    }

    // With no current index row() is -1, which wraps to a huge size_t and so never equals a valid
    // row.
    std::size_t Row(ReviewWindow* w) { return std::size_t(w->tiles->currentIndex().row()); }

    // The finding of that name (the walk's order is the file system's).
    static std::size_t Index(const std::string& name)
    {
        // Linear search by name. With no match it records a non-fatal failure and returns 0, so
        // the test goes on.
        for (std::size_t i = 0; i < ScanFindings.Items().size(); ++i)
            if (ScanFindings.Items()[i].name == name)
                return i;
        ADD_FAILURE() << name;
        return 0;
    }
};

TEST_F(ReviewTest, TheMenuItemFollowsTheReportsAndNeedsAScan)
{
    const QList<QAction*> items = form->N2->actions();
    ASSERT_GE(items.size(), 4);
    // The review item must sit directly after N13 in the N2 menu.
    EXPECT_EQ(items.indexOf(form->N14), items.indexOf(form->N13) + 1);
    EXPECT_EQ(form->N14->text(), QStringLiteral("検出結果を見る"));
    form->N14->trigger();
    // With no scan there is no window to show, only this one message.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "調査が行われていません！");
}

TEST_F(ReviewTest, TilesShowEachFindingWithItsPictureOrWhyNot)
{
    ScanPhotos();
    ReviewWindow* w = Open();
    ASSERT_EQ(w->tiles->model()->rowCount(), 4);
    WaitForPictures(w);
    // Keyed by name because the tile order follows the walk, which follows the file system.
    std::map<std::string, ReviewWindow::TileTexts> byName;
    for (int r = 0; r < 4; ++r)
        byName[w->TileAt(r).name] = w->TileAt(r);
    EXPECT_EQ(byName["red.jpg"].how, "拡張子");
    EXPECT_EQ(byName["red.jpg"].status, "保留");
    EXPECT_EQ(byName["red.jpg"].picture, PictureState::Picture);
    EXPECT_EQ(byName["blue.bmp"].picture, PictureState::Picture);
    EXPECT_EQ(byName["broken.jpg"].picture, PictureState::Undecodable);   // 「表示できません」
    EXPECT_EQ(byName["clip.png"].picture, PictureState::Undecodable);
    // Why, in the tile's tooltip.
    for (int r = 0; r < 4; ++r)
        if (w->TileAt(r).name == "clip.png") {
            const QString tip = w->tiles->model()->index(r, 0).data(Qt::ToolTipRole).toString();
            EXPECT_NE(tip.indexOf(QStringLiteral("表示できません: ")), -1) << tip.toStdString();
            EXPECT_NE(tip.indexOf(QString::fromUtf8(NoPictureReasonText(NotJudged::Undecodable))), -1);
        }
    // Thumbnails at the tile's size; the pictures are the maker's (none decoded here).
    {
        const std::lock_guard<std::mutex> g(makers.lock);
        // Exactly one thumbnail request per finding, four in all, since the fake notes the edge
        // even for the undecodable ones.
        EXPECT_EQ(std::count(makers.edges.begin(), makers.edges.end(), kViewThumbnailEdge), 4);
    }
    QString stand;
    // TilePicture takes a finding index, not a row, hence Index().
    const QImage* red = w->TilePicture(Index("red.jpg"), &stand);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->pixelColor(0, 0), QColor(Qt::red));
    // The collect folder of the drive box (C:, a test folder here).
    EXPECT_EQ(w->collectLabel->text().toStdString(), "収集フォルダ: " + driveC + "Vexilo/");

    // The large view of the current one, at the pane's size, and its details.
    w->SetCurrentFinding(Index("blue.bmp"));
    w->SetCurrentFinding(Index("red.jpg"));
    WaitForPictures(w);
    {
        const std::lock_guard<std::mutex> g(makers.lock);
        ASSERT_GE(makers.edges.size(), 5u);
        // The large request must be bigger than a thumbnail and no bigger than kViewLargeEdge.
        EXPECT_GT(makers.edges.back(), kViewThumbnailEdge);
        EXPECT_LE(makers.edges.back(), kViewLargeEdge);
    }
    QElapsedTimer t;
    t.start();
    // Polls for up to 5 s because the picture arrives after the request.
    while (w->largePicture->pixmap().isNull() && t.elapsed() < 5000)
        QTest::qWait(10);
    EXPECT_FALSE(w->largePicture->pixmap().isNull());
    // Finding 0, whichever file that is; its details must name its folder and how it was found.
    w->SetCurrentFinding(0);
    EXPECT_NE(w->details->text().indexOf(QString::fromStdString(ScanFindings.Items()[0].folder)), -1);
    EXPECT_NE(w->details->text().indexOf(QStringLiteral("見つけ方: 拡張子")), -1);
}

TEST_F(ReviewTest, TheLargeViewSaysWhyAndClosingEndsTheMaker)
{
    ScanPhotos();
    ReviewWindow* w = Open();
    WaitForPictures(w);
    // Both the thumbnails and the large view have gone through one maker by now.
    EXPECT_EQ(makers.alive.load(), 1) << "one maker for the window, made when first needed";
    w->SetCurrentFinding(Index("broken.jpg"));
    WaitForPictures(w);
    QElapsedTimer t;
    t.start();
    // Polls until the reason text appears, for up to 5 s.
    while (!w->largePicture->text().startsWith(QStringLiteral("表示できません")) && t.elapsed() < 5000)
        QTest::qWait(10);
    // The exact text is the heading, a line break, then the reason for Undecodable.
    EXPECT_EQ(w->largePicture->text(), QStringLiteral("表示できません\n") +
                                           QString::fromUtf8(NoPictureReasonText(NotJudged::Undecodable)));
    w->close();
    t.restart();
    // Polls because the maker may still be alive just after close returns.
    while (makers.alive.load() > 0 && t.elapsed() < 5000)
        QTest::qWait(10);
    EXPECT_EQ(makers.alive.load(), 0) << "a closed window keeps no maker";
    // Shown again: a fresh one, and the tiles not yet made are asked for again.
    w = Open();
    w->SetCurrentFinding(Index("red.jpg"));
    WaitForPictures(w);
    EXPECT_EQ(makers.alive.load(), 1);
    EXPECT_FALSE(w->largePicture->pixmap().isNull());
}

// With the real vexilo-judge beside the program: every picture format and films have a
// picture; a browser store's host has none and says its host.
TEST_F(ReviewTest, EveryFormatAndFilmHasAPictureFromTheRealHelper)
{
    // VX_SOURCE_DIR locates the real sample files; each is copied into a temp folder and logged as
    // a pending look finding.
    const std::string data = std::string(VX_SOURCE_DIR) + "/tests/data/look/formats/";
    const std::string dir = tmp.Dir("formats");
    FindingLog log;
    log.Clear();
    const char* files[] = {"sample.jpg", "sample.bmp", "sample.gif", "sample.png", "sample.tif",
                           "sample.webp", "sample.heic", "sample.avif", "sample.mp4", "sample.mkv",
                           "sample.avi"};
    for (const char* name : files) {
        tmp.File(std::string("formats/") + name, vxtest::ReadFile(data + name));
        Finding f;
        f.root = dir;
        f.folder = dir;
        f.name = name;
        f.kind = FindingKind::Look;
        f.lookScore = 0.9f;
        f.status = "保留";
        log.Add(f);
    }
    // A host finding has no file of its own, only the store path and the host name.
    Finding host;
    host.kind = FindingKind::Host;
    host.storePath = dir + "History";
    host.host = "www.example.com";
    log.Add(host);
    // Built directly from this log and given no maker factory, unlike the 500-tile test, so the
    // fixture's fake makers are not used here.
    ReviewWindow w(log, dialogs, recorder, [] { return std::string("/tmp/Vexilo/"); });
    w.OpenAt(std::nullopt);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // TileAt is called on every row first, so tiles out of view are asked for before the wait.
    for (int r = 0; r < w.tiles->model()->rowCount(); ++r)
        w.TileAt(r);
    WaitForPictures(&w);
    for (int r = 0; r < w.tiles->model()->rowCount(); ++r) {
        const ReviewWindow::TileTexts t = w.TileAt(r);
        SCOPED_TRACE(t.name);
        // The optional must hold a state, meaning every tile's picture has been decided.
        ASSERT_TRUE(t.picture);
        if (t.name == "www.example.com") {
            EXPECT_EQ(t.picture, PictureState::NoPicture);
            QString stand;
            EXPECT_EQ(w.TilePicture(log.Items().size() - 1, &stand), nullptr);
            EXPECT_NE(stand.indexOf(QStringLiteral("www.example.com")), -1);
        } else {
            // On failure, TileWhy supplies the reason in the message.
            EXPECT_EQ(t.picture, PictureState::Picture) << w.TileWhy(std::size_t(r)).toStdString();
        }
    }
}

TEST_F(ReviewTest, KeysOrderAndFilter)
{
    ScanPhotos();
    ReviewWindow* w = Open();
    w->SetCurrentFinding(0);
    // From row 0, Right moves to row 1.
    Key(w, Qt::Key_Right);
    EXPECT_EQ(Row(w), 1u);
    // Space toggles the mark of the current finding; the second press unmarks it, and a count of
    // zero shows no other finding was marked.
    Key(w, Qt::Key_Space);
    EXPECT_TRUE(w->Model().Marked(*w->CurrentFinding()));
    Key(w, Qt::Key_Space);
    EXPECT_EQ(w->Model().MarkedCount(), 0u);
    // Ctrl+A marks all four findings.
    Key(w, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w->Model().MarkedCount(), 4u);
    // Return opens the large window for the current tile.
    Key(w, Qt::Key_Return);
    ASSERT_NE(w->largeWindow, nullptr);
    EXPECT_TRUE(w->largeWindow->isVisible());
    w->largeWindow->hide();

    // Not yet acted on: all four; a filter that keeps none of them (nothing judged by look).
    w->filter->setCurrentIndex(2);
    EXPECT_EQ(w->tiles->model()->rowCount(), 0);
    w->filter->setCurrentIndex(3);
    EXPECT_EQ(w->tiles->model()->rowCount(), 4);
    // Changing the order keeps every row; only their sequence changes.
    w->order->setCurrentIndex(1);
    EXPECT_EQ(w->tiles->model()->rowCount(), 4);
}

TEST_F(ReviewTest, DeleteAsksOnceTrashesTheMarkedAndUndoRestores)
{
    ScanPhotos();
    ReviewWindow* w = Open();
    WaitForPictures(w);
    // Counts only requests at the thumbnail edge, so large-view requests never disturb the totals
    // checked below.
    const auto thumbnailsAsked = [&] {
        const std::lock_guard<std::mutex> g(makers.lock);
        return std::count(makers.edges.begin(), makers.edges.end(), kViewThumbnailEdge);
    };
    ASSERT_EQ(thumbnailsAsked(), 4);
    // Copied now, because the statuses and places below change.
    const std::vector<Finding> before(ScanFindings.Items().begin(), ScanFindings.Items().end());
    // SetMarked takes finding indices; findings 0 and 2 are marked.
    w->Model().SetMarked(0, true);
    w->Model().SetMarked(2, true);
    // One of them goes away before the action: the summary names it and why.
    ASSERT_EQ(unlink((before[2].folder + before[2].name).c_str()), 0);
    dialogs.shown.clear();
    // One queued Yes answers the single question; the summary after it needs no answer.
    dialogs.answers = {MsgAnswer::Yes};
    Key(w, Qt::Key_Delete);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    // The question counts both marked files even though one is already gone.
    EXPECT_EQ(dialogs.shown[0].text, "2 件のファイルをごみ箱に移動しますか？");
    EXPECT_EQ(dialogs.shown[0].buttons, MsgButtons::YesNo);
    // The summary reads: two tried, one done, then each failure's path and, after a full-width
    // space, its reason.
    EXPECT_EQ(dialogs.shown[1].text, "2 件のうち 1 件をごみ箱に移動しました。\nできなかったもの（1 件）:\n" +
                                         before[2].folder + before[2].name + "\n　" +
                                         ActionFailureText(ActionFailure::Gone));
    EXPECT_FALSE(Exists(before[0].folder + before[0].name));
    // The trash is the freedesktop one under XDG_DATA_HOME: Trash/files/<name>.
    EXPECT_TRUE(Exists(dataHome.path() + "Trash/files/" + before[0].name));
    // The status reaches the tiles and the records (and so the reports), not the list.
    EXPECT_EQ(ScanFindings.Items()[0].status, "削除済み");
    // RowOf maps a finding index to its tile row.
    EXPECT_EQ(w->TileAt(int(*w->Model().RowOf(0))).status, "削除済み");
    EXPECT_EQ(form->Memo1->line(1), "保留");
    std::string csv;
    // The CSV report, written from the records, carries the new status.
    WriteCsvReport(ScanFindings.Items(), [&](std::string_view s) { csv += s; }, nullptr);
    EXPECT_NE(csv.find(before[0].name + ",") , std::string::npos);
    EXPECT_NE(csv.find("削除済み"), std::string::npos);
    // Only the files the batch touched get their pictures made again, each from where it is
    // now: the trashed one from the trash; the one that went away says so. The other two
    // keep theirs.
    WaitForPictures(w);
    // 4 + 1 = 5: only the trashed file is asked for again; the gone one is marked Gone with no
    // request.
    EXPECT_EQ(thumbnailsAsked(), 5);
    const std::optional<PictureState> trashed = w->TileAt(int(*w->Model().RowOf(0))).picture;
    ASSERT_TRUE(trashed.has_value());
    EXPECT_NE(*trashed, PictureState::Gone);
    EXPECT_EQ(w->TileAt(int(*w->Model().RowOf(2))).picture, PictureState::Gone);

    // The batch left one undo step.
    ASSERT_TRUE(w->CanUndo());
    dialogs.shown.clear();
    dialogs.answers = {MsgAnswer::Yes};
    w->btUndo->click();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    // The undo question counts only the one file that actually moved.
    EXPECT_EQ(dialogs.shown[0].text, "直前のごみ箱への移動（1 件）を元に戻しますか？");
    EXPECT_EQ(dialogs.shown[1].text, "1 件のうち 1 件を元に戻しました。");
    EXPECT_TRUE(Exists(before[0].folder + before[0].name));
    EXPECT_EQ(ScanFindings.Items()[0].status, "保留");
    // Undo consumes the single step.
    EXPECT_FALSE(w->CanUndo());
    // The file back in its place gets its picture again, and only it.
    WaitForPictures(w);
    // 5 + 1 = 6: the restored file, and no other, is asked for again.
    EXPECT_EQ(thumbnailsAsked(), 6);
}

TEST_F(ReviewTest, MoveNamesItsDestinationAndAChosenCollectFolderIsKept)
{
    ScanPhotos();
    ReviewWindow* w = Open();
    const std::string chosen = tmp.Dir("chosen");
    // chosen ends with a slash, as chosen + f.name below shows.
    w->SetCollectFolder(chosen);
    // With nothing marked, the batch works on the current finding alone.
    w->SetCurrentFinding(1);   // nothing marked: the current one
    const Finding f = ScanFindings.Items()[1];
    dialogs.shown.clear();
    dialogs.answers = {MsgAnswer::Yes};
    w->btMove->click();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    // The move question names its destination on a second line.
    EXPECT_EQ(dialogs.shown[0].text, "1 件のファイルを収集フォルダへ移動しますか？\n移動先: " + chosen);
    EXPECT_TRUE(Exists(chosen + f.name));
    EXPECT_EQ(ScanFindings.Items()[1].status, "移動済み");
    // The chosen folder stays after the move.
    EXPECT_EQ(w->CollectFolder(), chosen);
    // The moved file is shown, opened and told of where it is now.
    WaitForPictures(w);
    const std::optional<PictureState> moved = w->TileAt(int(*w->Model().RowOf(1))).picture;
    ASSERT_TRUE(moved.has_value());
    EXPECT_NE(*moved, PictureState::Gone);
    // The details show the file's new place, and Open uses that place.
    EXPECT_NE(w->details->text().toStdString().find("現在の場所: " + chosen + f.name), std::string::npos);
    recorder.calls.clear();
    w->btOpen->click();
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"open " + chosen + f.name});
    // Declined: nothing happens.
    dialogs.shown.clear();
    // No to the one question: only the question is shown and nothing is copied.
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
    // Minimised, the menu item brings it back.
    w->showMinimized();
    // The menu item restores a minimised window as well as showing a hidden one.
    form->N14->trigger();
    EXPECT_FALSE(w->isMinimized());
    EXPECT_TRUE(w->isVisible());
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
    // A fifth file added before a second scan of the same folder.
    tmp.File("photos/new.jpg", vxtest::EncodeJpeg(vxtest::SolidPicture(32, 32, Qt::green)));
    Click(form->btnStart);
    TickToEnd();
    // Follow reloads the findings (five rows) and clears the undo history.
    w->Follow();
    EXPECT_EQ(w->tiles->model()->rowCount(), 5);
    EXPECT_FALSE(w->CanUndo());
}

} // namespace

namespace {

// Not a test: the manual's pictures of the window, made on request under a real display
// (VX_REVIEW_SHOT names the PNG to write), with the real vexilo-judge.
// Tiles scrolled past faster than their pictures are made are dropped from the queue; shown
// again, each is asked for anew and gets its picture.
TEST_F(ReviewTest, ThumbnailsDroppedFromTheQueueAreAskedForAgain)
{
    const std::string dir = tmp.Dir("many");
    const std::string bmp = vxtest::EncodeWithQt(vxtest::SolidPicture(8, 8, Qt::blue), "BMP");
    FindingLog log;
    log.Clear();
    // 500 findings of one small bitmap, with no kind set.
    for (int i = 0; i < 500; ++i) {
        const std::string name = "p" + std::to_string(i) + ".bmp";
        tmp.File("many/" + name, bmp);
        Finding f;
        f.root = dir;
        f.folder = dir;
        f.name = name;
        f.size = bmp.size();
        f.status = "保留";
        log.Add(f);
    }
    // Given the fake factory, so hold can stall every Make.
    ReviewWindow w(log, dialogs, recorder, [] { return std::string("/tmp/Vexilo/"); }, nullptr, makers.Factory());
    w.OpenAt(std::nullopt);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // While hold is set, every Make blocks, so requests queue up as TileAt walks all 500 rows.
    makers.hold = true;
    for (int r = 0; r < 500; ++r)
        w.TileAt(r);
    // Released: the queued requests proceed, and some may have been dropped from the queue.
    makers.hold = false;
    WaitForPictures(&w);
    EXPECT_EQ(w.PicturesPending(), 0u);
    // A second pass asks again for any tile still without a picture.
    for (int r = 0; r < 500; ++r)
        w.TileAt(r);
    WaitForPictures(&w);
    // Spot checks at the first row, row 50 and the last row.
    for (int r : {0, 50, 499})
        EXPECT_EQ(w.TileAt(r).picture, PictureState::Picture) << r;
}

// The DISABLED_ prefix keeps gtest from running this unless disabled tests are asked for; the
// variable check then skips it unless a path is named.
TEST_F(ReviewTest, DISABLED_ManualPicture)
{
    const char* shot = std::getenv("VX_REVIEW_SHOT");
    if (!shot)
        GTEST_SKIP() << "VX_REVIEW_SHOT names the picture to write";
    const std::string data = std::string(VX_SOURCE_DIR) + "/tests/data/look/";
    const std::string dir = tmp.Dir("写真");
    FindingLog log;
    log.Clear();
    // Source file, the name shown in the window, and its look score.
    struct Item {
        const char* from;
        const char* name;
        float score;
    } items[] = {
        {"pictures/astronaut.heic", "IMG_2041.heic", 0.93f}, {"pictures/coffee.webp", "朝ごはん.webp", 0.61f},
        {"formats/sample.mp4", "旅行.mp4", 0.88f},         {"pictures/chelsea.avif", "猫.avif", 0.57f},
        {"pictures/motorcycle.jpg", "バイク.jpg", 0.72f},   {"pictures/logo_transparent.gif", "logo.gif", 0.52f},
        {"formats/sample.mkv", "clip.mkv", 0.66f},        {"pictures/camera_orient8.tif", "scan.tif", 0.55f},
        {"pictures/rocket.jpg", "rocket.jpg", 0.81f},      {"pictures/horse.png", "horse.png", 0.59f},
    };
    for (const Item& it : items) {
        tmp.File(std::string("写真/") + it.name, vxtest::ReadFile(data + it.from));
        Finding f;
        f.root = dir;
        f.folder = dir;
        f.name = it.name;
        f.size = vxtest::ReadFile(data + it.from).size();
        // Whole kilobytes by integer division: 1500 bytes gives "1KB".
        f.sizeText = std::to_string(f.size / 1024) + "KB";
        f.kind = FindingKind::Look;
        f.lookScore = it.score;
        f.status = "保留";
        log.Add(f);
    }
    tmp.File("写真/damaged.jpg", "\xFF\xD8\xFF\xE0 damaged");
    Finding broken;
    broken.root = dir;
    broken.folder = dir;
    broken.name = "damaged.jpg";
    broken.size = 14;
    broken.sizeText = "0KB";
    broken.kind = FindingKind::Look;
    // Marked as not judged by look, so this tile shows that instead of a score.
    broken.lookNotJudged = true;
    broken.status = "保留";
    log.Add(broken);
    ReviewWindow w(log, dialogs, recorder, [] { return std::string("/home/taro/Vexilo/"); });
    // A fixed size, so every shot has the same layout.
    w.resize(1100, 740);
    w.OpenAt(std::nullopt);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Finding indices 0, 2 and 8 are marked, to show marks in the shot.
    for (std::size_t f : {0u, 2u, 8u})
        w.Model().SetMarked(f, true);
    w.order->setCurrentIndex(1);
    for (int r = 0; r < w.tiles->model()->rowCount(); ++r)
        w.TileAt(r);
    WaitForPictures(&w);
    w.SetCurrentFinding(0);
    // Fixed waits before the grab, so the view has settled.
    QTest::qWait(3000);
    w.tiles->viewport()->update();
    QTest::qWait(500);
    EXPECT_TRUE(w.grab().save(QString::fromUtf8(shot)));
}

} // namespace
