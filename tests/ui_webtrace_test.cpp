// The web-survey panel on the main window and what each of its boxes adds to a web-site
// scan: every user's cookie folders, the sites inside cookie files, and browser stores.
#include "app/Colors.h"
#include "app/Fonts.h"
#include "tests/support/BrowserStores.h"
#include "tests/support/MainFormFixture.h"
#include "tests/support/ScopedEnv.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include <dirent.h>
#include <sys/stat.h>

using namespace vx;
using vxtest::MainFormTest;
using vxtest::MakeStore;
using vxtest::Store;

namespace {

// Builds one cookie record: a name line, a value line, the host/path line, then fixed numeric
// fields and a closing "*" line. When cbWebContent is checked, a file's sites are read from the
// host/path lines of such records.
std::string Record(const std::string& hostPath)
{
    return "name\nvalue\n" + hostPath + "\n1024\n1\n2\n3\n4\n*\n";
}

// This needs nothing beyond the main-form fixture.
class WebPanelTest : public MainFormTest {};

// pWeb starts hidden at pAddress's position, so the panels overlap. Which one shows depends on
// stacking.
TEST_F(WebPanelTest, PanelMenuItemAndLook)
{
    PanelButton* p = form->pWeb;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->objectName(), "pWeb");
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(p->size(), QSize(577, 329));
    EXPECT_EQ(p->pos(), form->pAddress->pos());
    EXPECT_EQ(p->colorQ(), SystemScrollBar());
    EXPECT_EQ(p->bevelOuter(), Bevel::Raised);
    EXPECT_EQ(p->bevelInner(), Bevel::None);
    // Stacked above every other panel.
    const auto siblings = form->client->children();
    // A later index in the client's children() list means the widget is drawn above the earlier
    // ones.
    for (QWidget* other : {static_cast<QWidget*>(form->pAddress), static_cast<QWidget*>(form->pFilter1),
                           static_cast<QWidget*>(form->pFilter2)})
        EXPECT_GT(siblings.indexOf(p), siblings.indexOf(other));

    struct Text {
        QWidget* w;
        const char* name;
        QRect place;   // width 0: sized to its text
        const char* text;
        bool bold;
    };
    const Text texts[] = {
        {form->Label31, "Label31", {16, 16, 0, 0}, "WEB調査の範囲", true},
        {form->cbWebUsers, "cbWebUsers", {16, 48, 545, 17},
         "すべてのユーザーとWindowsのCookieフォルダを調べる", true},
        {form->cbWebContent, "cbWebContent", {16, 80, 545, 17},
         "Cookieファイルの中のサイト名でも判定する", true},
        {form->cbWebBrowsers, "cbWebBrowsers", {16, 112, 545, 17},
         "Firefox・Chrome・EdgeのCookieと履歴も調べる", true},
        {form->Label32, "Label32", {24, 152, 0, 0},
         "※チェックがなければ、OwnerのCookieフォルダだけをファイル名で判定します。", false},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.name);
        ASSERT_NE(t.w, nullptr);
        EXPECT_EQ(t.w->objectName(), t.name);
        EXPECT_EQ(t.w->parentWidget(), p);
        // Labels are sized to their text, so only their top-left corner is fixed.
        if (t.place.width() > 0)
            EXPECT_EQ(t.w->geometry(), t.place);
        else
            EXPECT_EQ(t.w->pos(), t.place.topLeft());
        EXPECT_EQ(t.w->font().pixelSize(), 16);
        EXPECT_EQ(t.w->font().bold(), t.bold);
        EXPECT_EQ(t.w->palette().color(QPalette::WindowText), SystemWindowText());
        // All three boxes start unchecked. Labels have no check state, so only their text is
        // compared.
        if (auto* box = qobject_cast<QCheckBox*>(t.w)) {
            EXPECT_EQ(box->text(), QString::fromUtf8(t.text));
            EXPECT_FALSE(box->isChecked());
        } else {
            EXPECT_EQ(static_cast<QLabel*>(t.w)->text(), QString::fromUtf8(t.text));
        }
    }
    // The close button keeps raised bevels on both sides while it is idle.
    EXPECT_EQ(form->pClose4->geometry(), QRect(456, 272, 89, 33));
    EXPECT_EQ(form->pClose4->caption(), QStringLiteral("閉じる"));
    EXPECT_EQ(form->pClose4->colorQ(), SystemButtonFace());
    EXPECT_EQ(form->pClose4->bevelOuter(), Bevel::Raised);
    EXPECT_EQ(form->pClose4->bevelInner(), Bevel::Raised);

    // The fourth item of 「設定」, below 「画像フィルタ」.
    const auto actions = form->N7->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[2], form->N9);
    EXPECT_EQ(actions[3], form->N11);
    EXPECT_EQ(form->N11->objectName(), "N11");
    EXPECT_EQ(form->N11->text(), QStringLiteral("WEB調査の範囲"));
    EXPECT_TRUE(form->N11->shortcut().isEmpty());
}

// Three panels are shown in turn. The point over cbWebUsers must still land on pWeb, which proves
// it lies on top.
TEST_F(WebPanelTest, ShownByTheMenuHiddenByItsCloseButton)
{
    form->N10->trigger();
    form->N9->trigger();
    form->N11->trigger();
    EXPECT_TRUE(form->pWeb->isVisible());
    EXPECT_TRUE(form->pAddress->isVisible());   // showing one hides no other
    const QPoint overBoxes = form->cbWebUsers->mapTo(form->client, Centre(form->cbWebUsers));
    QWidget* w = form->client->childAt(overBoxes);
    // childAt returns the deepest widget under the point. This walk climbs to the direct child of
    // client, which is the panel that owns that spot.
    while (w && w->parentWidget() != form->client)
        w = w->parentWidget();
    EXPECT_EQ(w, form->pWeb);

    Click(form->cbWebContent);
    EXPECT_TRUE(form->cbWebContent->isChecked());
    Press(form->pClose4);
    // While the button is held it turns lowered and changes colour. Release restores both.
    EXPECT_EQ(form->pClose4->bevelOuter(), Bevel::Lowered);
    EXPECT_EQ(form->pClose4->color(), 8421504u);
    Release(form->pClose4);
    // Hiding is checked only after pending events run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->pWeb->isVisible());
    EXPECT_EQ(form->pClose4->bevelOuter(), Bevel::Raised);
    EXPECT_EQ(form->pClose4->colorQ(), SystemButtonFace());
    form->N11->trigger();
    EXPECT_TRUE(form->cbWebContent->isChecked());   // values stay as left
}

// A drive holding traces in both systems' layouts.
class WebScanTest : public MainFormTest {
protected:
    // MakeDrive fills these relative folder paths, and the expected report lines are built from
    // them.
    std::string owner, bobRoaming, bobLocal, chrome, firefox;
    vxtest::TempDir scratch;   // private copies go here
    // TMPDIR is pointed at scratch so the application's private store copies land where
    // NoPrivateCopiesLeft can see them.
    vxtest::ScopedEnv tmpdir{"TMPDIR", scratch.path()};

    // The Owner folder holds one file matched by name, one matched only by the hosts inside it,
    // and an index.dat. bob has a roaming folder with a Low subfolder and a local folder. Chrome
    // and Firefox stores sit under further profiles.
    void MakeDrive()
    {
        owner = "Documents and Settings/Owner/Cookies/";
        tmp.File("driveC/" + owner + "owner@hentai[1].txt", Record("www.hentai.test/"));
        tmp.File("driveC/" + owner + "F6F3N6DQ.txt", Record("www.google.com/") + Record("xxx-tube.test/"));
        tmp.File("driveC/" + owner + "index.dat", "x");
        bobRoaming = "Users/bob/AppData/Roaming/Microsoft/Windows/Cookies/";
        tmp.File("driveC/" + bobRoaming + "bob@sexy[2].txt", Record("www.google.com/"));
        tmp.File("driveC/" + bobRoaming + "Low/K2J8AB01.txt", Record("porn-hub.test/"));
        bobLocal = "Users/bob/AppData/Local/Microsoft/Windows/INetCookies/";
        tmp.File("driveC/" + bobLocal + "QQ7ZK3M1.txt", Record("www.yahoo.co.jp/"));
        chrome = "Users/bob/AppData/Local/Google/Chrome/User Data/Default/";
        tmp.Dir("driveC/" + chrome);
        // The URLs include one host in two cases, a user name with a port, and about:blank. The
        // expected store lines show each host once, lower-cased, without user or port, and nothing
        // for about:blank.
        MakeStore(driveC + chrome + "History", Store::ChromiumHistory,
                  {"https://www.google.com/search?q=x", "https://Adult-Videos.test/a",
                   "https://adult-videos.test/b", "http://user@eroero.test:8080/", "about:blank"});
        firefox = "home/taro/.mozilla/firefox/ab12cd.default-release/";
        tmp.Dir("driveC/" + firefox);
        MakeStore(driveC + firefox + "cookies.sqlite", Store::FirefoxCookies,
                  {".pornstar.test", "www.example.com"});
    }

    // The boxes are set before Choose and the start click, so the scan reads them at its start.
    // TickToEnd is bounded at 100000 ticks, and the completed caption on pStop is required before
    // any display is inspected.
    void Run(int target, bool users, bool content, bool browsers)
    {
        form->cbWebUsers->setChecked(users);
        form->cbWebContent->setChecked(content);
        form->cbWebBrowsers->setChecked(browsers);
        Choose(target);
        form->btnStartClick();
        TickToEnd(100000);
        ASSERT_EQ(form->pStop->caption(), QStringLiteral("完了"));
    }

    // The report lines of Memo1, every status checked to be 「保留」.
    std::vector<std::string> Reports()
    {
        // Memo1 holds each finding as a report line followed by a status line, so the lines are
        // taken in pairs.
        const auto lines = Lines(form->Memo1);
        std::vector<std::string> out;
        // The i + 1 bound keeps an odd last line from being read as a report. The size check below
        // then reports it.
        for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
            out.push_back(lines[i]);
            EXPECT_EQ(lines[i + 1], "保留") << lines[i];
        }
        EXPECT_EQ(lines.size() % 2, 0u);
        return out;
    }

    // The expected report line is the full path, three spaces and the size text. The default "0KB"
    // matches the tiny files made here.
    std::string Line(const std::string& relative, const char* size = "0KB")
    {
        return driveC + relative + "   " + size;
    }
    // A store finding shows its host where a file finding shows its size.
    std::string StoreLine(const std::string& relative, const char* host)
    {
        return driveC + relative + "   " + host;
    }

    // The defaulted comparison covers all three memos and both counters, so one equality proves
    // that a whole run looked the same.
    struct Displays {
        std::vector<std::string> memo1, memo2, memo3;
        QString found, access;
        bool operator==(const Displays&) const = default;
    };
    Displays Snapshot()
    {
        return {Lines(form->Memo1), Lines(form->Memo2), Lines(form->Memo3), form->Edit1->text(),
                form->Edit5->text()};
    }

    // Any entry whose name contains "vexilo-web-" counts as a copy left behind. A scratch folder
    // that cannot be opened counts as none.
    bool NoPrivateCopiesLeft()
    {
        DIR* d = opendir(scratch.path().c_str());
        bool none = true;
        while (const dirent* e = d ? readdir(d) : nullptr)
            none = none && std::string_view(e->d_name).find("vexilo-web-") == std::string_view::npos;
        if (d)
            closedir(d);
        return none;
    }
};

// Files within one folder may be reported in any order, so such comparisons are made on sorted
// copies.
std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(WebScanTest, UncheckedBoxesGiveExactlyTheDesignedScan)
{
    MakeDrive();
    // faNone takes no action on findings, so no question boxes interrupt the runs.
    form->rg2->setItemIndex(faNone);
    for (int target : {int(tmAdultSites), int(tmDatingSites), int(tmUnknownWeb)}) {
        SCOPED_TRACE(target);
        Run(target, false, false, false);
        const Displays withTraces = Snapshot();
        EXPECT_EQ(form->Memo2->lineCount(), 0u);
        EXPECT_EQ(Sorted(Lines(form->Memo3)),
                  (std::vector<std::string>{"F6F3N6DQ.txt", "index.dat", "owner@hentai[1].txt"}));
        if (target == tmAdultSites) {
            EXPECT_EQ(Reports(), (std::vector<std::string>{Line(owner + "owner@hentai[1].txt")}));
        }

        // The same scan with nothing but the designed cookie folder on the drive.
        vxtest::TempDir moved;
        // Users and home are moved away so that only the Owner folder remains. Equal snapshots
        // then prove the unchecked boxes never touch the other roots or the stores. Both trees are
        // moved back so the next target sees the full drive.
        ASSERT_EQ(rename((driveC + "Users").c_str(), (moved.path() + "Users").c_str()), 0);
        ASSERT_EQ(rename((driveC + "home").c_str(), (moved.path() + "home").c_str()), 0);
        Run(target, false, false, false);
        EXPECT_EQ(Snapshot(), withTraces);
        ASSERT_EQ(rename((moved.path() + "Users").c_str(), (driveC + "Users").c_str()), 0);
        ASSERT_EQ(rename((moved.path() + "home").c_str(), (driveC + "home").c_str()), 0);
    }
    // Picture and video scans do not look at the boxes.
    for (int target : {int(tmVideo), int(tmImage)}) {
        Run(target, false, false, false);
        const Displays plain = Snapshot();
        Run(target, true, true, true);
        EXPECT_EQ(Snapshot(), plain);
    }
}

TEST_F(WebScanTest, EachBoxAddsExactlyItsTraces)
{
    MakeDrive();
    form->rg2->setItemIndex(faNone);
    const std::string designed = Line(owner + "owner@hentai[1].txt");
    struct Case {
        const char* what;
        bool users, content, browsers;
        std::vector<std::string> cookieLines;   // any order within a folder
        std::vector<std::string> storeLines;    // in this order, after the cookie lines
    };
    const std::vector<std::string> none;
    // Chrome's hosts come before Firefox's, and within the History store they follow the URLs'
    // order.
    const std::vector<std::string> stores = {
        StoreLine(chrome + "History", "adult-videos.test"),
        StoreLine(chrome + "History", "eroero.test"),
        StoreLine(firefox + "cookies.sqlite", "pornstar.test"),
    };
    const Case cases[] = {
        {"users", true, false, false,
         {designed, Line(bobRoaming + "bob@sexy[2].txt")},
         none},
        {"content", false, true, false, {designed, Line(owner + "F6F3N6DQ.txt")}, none},
        {"browsers", false, false, true, {designed}, stores},
        {"users and content", true, true, false,
         {designed, Line(owner + "F6F3N6DQ.txt"), Line(bobRoaming + "bob@sexy[2].txt"),
          Line(bobRoaming + "Low/K2J8AB01.txt")},
         none},
        {"all three", true, true, true,
         {designed, Line(owner + "F6F3N6DQ.txt"), Line(bobRoaming + "bob@sexy[2].txt"),
          Line(bobRoaming + "Low/K2J8AB01.txt")},
         stores},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run(tmAdultSites, c.users, c.content, c.browsers);
        const auto reports = Reports();
        // The count is checked first so the split below stays inside the vector.
        ASSERT_EQ(reports.size(), c.cookieLines.size() + c.storeLines.size());
        const std::vector<std::string> cookiePart(reports.begin(),
                                                  reports.begin() + std::ptrdiff_t(c.cookieLines.size()));
        const std::vector<std::string> storePart(reports.begin() + std::ptrdiff_t(c.cookieLines.size()),
                                                 reports.end());
        EXPECT_EQ(Sorted(cookiePart), Sorted(c.cookieLines));
        EXPECT_EQ(storePart, c.storeLines);
        // Edit1 and foundCount both equal the number of reports, store lines included.
        EXPECT_EQ(form->Edit1->text(), QString::number(reports.size()));
        EXPECT_EQ(ScanState.foundCount, reports.size());
        if (c.users) {   // the further roots' folders are listed as the walk enters them
            EXPECT_EQ(Lines(form->Memo2), std::vector<std::string>{"Low"});
        }
        // Each completed run must remove the store copies it made.
        EXPECT_TRUE(NoPrivateCopiesLeft());
    }
}

TEST_F(WebScanTest, UnknownWebJudgesHostsByTheKnownList)
{
    MakeDrive();
    form->rg2->setItemIndex(faNone);
    Run(tmUnknownWeb, true, true, true);
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 7u);
    // Every name here is unknown; by its contents a file with known hosts only is not.
    EXPECT_EQ(Sorted({reports.begin(), reports.begin() + 3}),
              Sorted({Line(owner + "owner@hentai[1].txt"), Line(owner + "F6F3N6DQ.txt"),
                      Line(bobRoaming + "Low/K2J8AB01.txt")}));
    EXPECT_EQ(std::vector<std::string>(reports.begin() + 3, reports.end()),
              (std::vector<std::string>{
                  StoreLine(chrome + "History", "adult-videos.test"),
                  StoreLine(chrome + "History", "eroero.test"),
                  StoreLine(firefox + "cookies.sqlite", "pornstar.test"),
                  StoreLine(firefox + "cookies.sqlite", "www.example.com"),
              }));
}

// The Chrome History file's bytes and modification time are recorded so the check can show the
// scan read it without writing it.
TEST_F(WebScanTest, StoreFindingsAreHeldAndAskNothing)
{
    MakeDrive();
    const std::string history = driveC + chrome + "History";
    struct stat before {};
    ASSERT_EQ(lstat(history.c_str(), &before), 0);
    const std::string bytes = vxtest::ReadFile(history);
    form->rg2->setItemIndex(faRecycle);
    // Four reports means the designed file plus three store hosts, all still held.
    Run(tmAdultSites, false, false, true);
    // The designed cookie file gets its recycle question and the continue question
    // (answered No, so file actions stop); the stores never ask.
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(Reports().size(), 4u);
    form->rg2->setItemIndex(faMove);
    dialogs.shown.clear();
    // Switching to the move action asks the same two questions, so stores ask nothing under either
    // action.
    Run(tmAdultSites, false, false, true);
    EXPECT_EQ(dialogs.shown.size(), 2u);
    struct stat after {};
    ASSERT_EQ(lstat(history.c_str(), &after), 0);
    EXPECT_EQ(vxtest::ReadFile(history), bytes);
    // Seconds and nanoseconds are compared, so even a write that leaves the content unchanged
    // would show.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A newline or tab in a stored host becomes "?". Each finding therefore stays on one Memo1 line,
// and the report/status pairing holds.
TEST_F(WebScanTest, HostWithControlCharactersStaysOnItsLine)
{
    const std::string profile = "home/u/.config/chromium/Default/";
    tmp.Dir("driveC/" + profile);
    MakeStore(driveC + profile + "Cookies", Store::ChromiumCookies,
              {"evil.test\nfake line", "tab\there.test"});
    form->rg2->setItemIndex(faNone);
    Run(tmUnknownWeb, false, false, true);
    EXPECT_EQ(Reports(), (std::vector<std::string>{StoreLine(profile + "Cookies", "evil.test?fake line"),
                                                   StoreLine(profile + "Cookies", "tab?here.test")}));
}

// These three cookie roots exist but are empty.
TEST_F(WebScanTest, NoFilesLineOnceWhenNoRootHeldAnything)
{
    tmp.Dir("driveC/Documents and Settings/Owner/Cookies");
    tmp.Dir("driveC/Users/a/AppData/Roaming/Microsoft/Windows/Cookies");
    tmp.Dir("driveC/Users/b/AppData/Local/Microsoft/Windows/INetCookies");
    const std::vector<std::string> once{"ファイルが存在しません。"};
    Run(tmAdultSites, false, false, false);
    // One root walked or three, the no-files line appears once.
    EXPECT_EQ(Lines(form->Memo1), once);
    Run(tmAdultSites, true, false, false);
    EXPECT_EQ(Lines(form->Memo1), once);
    // One root holding a file that is no finding: no line at all.
    tmp.File("driveC/Users/b/AppData/Local/Microsoft/Windows/INetCookies/x.dat", "x");
    // A file that is no finding clears the no-files line without adding a report.
    Run(tmAdultSites, true, false, false);
    EXPECT_TRUE(Lines(form->Memo1).empty());
    // Only further roots exist: each is walked, the designed one is not there.
    vxtest::RemoveTree(driveC + "Documents and Settings");
    // With the designed folder gone, the further roots are still walked, and x.dat is listed as
    // accessed.
    Run(tmAdultSites, true, false, false);
    EXPECT_TRUE(Lines(form->Memo1).empty());
    EXPECT_EQ(Lines(form->Memo3), std::vector<std::string>{"x.dat"});
}

TEST_F(WebScanTest, VistaJunctionsLeadToAFolderWalkedOnce)
{
    // A Vista and later disk: "Documents and Settings" and Users/<user>/Cookies are
    // junctions, so the designed folder is the user's real cookie folder.
    const std::string real = "Users/Owner/AppData/Roaming/Microsoft/Windows/Cookies/";
    tmp.File("driveC/" + real + "owner@hentai[1].txt", "x");
    // The link target is relative, so it resolves inside driveC. "Documents and Settings" then
    // leads to Users.
    ASSERT_EQ(symlink("Users", (driveC + "Documents and Settings").c_str()), 0);
    ASSERT_EQ(symlink("AppData/Roaming/Microsoft/Windows/Cookies", (driveC + "Users/Owner/Cookies").c_str()), 0);
    form->rg2->setItemIndex(faNone);
    // With users checked, the same real folder is reachable through the designed path and as
    // bob-style roaming folder of Owner. A single report under the designed path shows it is
    // walked once.
    Run(tmAdultSites, true, false, false);
    EXPECT_EQ(Reports(), std::vector<std::string>{
                             Line("Documents and Settings/Owner/Cookies/owner@hentai[1].txt")});
}

TEST_F(WebScanTest, FolderSwappedForALinkWhilePausedIsNotWalked)
{
    tmp.File("driveC/Documents and Settings/Owner/Cookies/a.dat", "x");
    const std::string bob = "driveC/Users/bob/AppData/Roaming/Microsoft/Windows/Cookies";
    tmp.File(bob + "/bob@hentai[1].txt", "x");
    tmp.File("driveC/elsewhere/else@hentai[2].txt", "x");
    form->cbWebUsers->setChecked(true);
    Choose(tmAdultSites);
    form->btnStartClick();
    const std::string next = tmp.path() + bob + "/";
    // The loop steps until the walk's first path prefix is bob's folder, that is, the next root,
    // bounded at 1000 ticks.
    for (int i = 0; i < 1000 && ScanState.pathPrefix[0] != next; ++i)
        form->Timer1Timer();
    ASSERT_EQ(ScanState.pathPrefix[0], next);
    // Paused between the end of one root and the first step of the next; meanwhile the
    // folder becomes a link to another one.
    form->btnStartClick();
    // bob's real folder is moved away and replaced by an absolute link to elsewhere.
    ASSERT_EQ(rename(next.c_str(), (tmp.path() + "moved").c_str()), 0);
    ASSERT_EQ(symlink((driveC + "elsewhere").c_str(), (tmp.path() + bob).c_str()), 0);
    form->btnStartClick();
    TickToEnd();
    EXPECT_EQ(form->pStop->caption(), QStringLiteral("完了"));
    // No report means neither the moved file nor the one behind the link was read. Only the Owner
    // folder's a.dat is listed.
    EXPECT_TRUE(Lines(form->Memo1).empty());
    EXPECT_EQ(Lines(form->Memo3), std::vector<std::string>{"a.dat"});
}

TEST_F(WebScanTest, StoresNotReadWholeSayWhyAfterTheirHosts)
{
    // Beside a real store: one with a value no URL has, one whose table is a module's, and
    // one whose header claims more than any browser writes.
    const std::string a = "home/a/.config/chromium/Default/";
    const std::string b = "home/b/.config/chromium/Default/";
    const std::string c = "home/c/.config/chromium/Default/";
    const std::string d = "home/d/.config/chromium/Default/";
    for (const std::string& p : {a, b, c, d})
        tmp.Dir("driveC/" + p);
    MakeStore(driveC + a + "Cookies", Store::ChromiumCookies,
              {"eroero.test", std::string(100000, 'x'), "sexy.test"});
    {
        // An fts5 virtual table named cookies takes the place of an ordinary table.
        vxtest::StoreDb db(driveC + b + "Cookies");
        db.Exec("CREATE VIRTUAL TABLE cookies USING fts5(host_key)");
        db.Exec("INSERT INTO cookies VALUES('porn-in-fts.test')");
    }
    {
        vxtest::StoreDb db(driveC + c + "Cookies");
        // The page size must be set before the first table is created for it to apply to this
        // file.
        db.Exec("PRAGMA page_size=65536");
        db.Exec("CREATE TABLE cookies(host_key TEXT)");
        db.Exec("INSERT INTO cookies VALUES('porn-huge.test')");
    }
    {
        // Page count 0x00011170 (70,000 pages of 64 KiB) with the change counter copied
        // to where it makes that count current.
        std::string bytes = vxtest::ReadFile(driveC + c + "Cookies");
        bytes.replace(28, 4, std::string("\x00\x01\x11\x70", 4));
        bytes.replace(92, 4, bytes.substr(24, 4));
        tmp.File("driveC/" + c + "Cookies", bytes);
    }
    // A normal store after the rejected ones shows the scan goes on to later stores.
    MakeStore(driveC + d + "Cookies", Store::ChromiumCookies, {"xxx.test"});
    form->rg2->setItemIndex(faNone);
    Run(tmAdultSites, false, false, true);
    // Each reason line follows the store's hosts under the same path. The expected lines are in a,
    // b, c, d order.
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             StoreLine(a + "Cookies", "eroero.test"),
                             StoreLine(a + "Cookies", "sexy.test"),
                             StoreLine(a + "Cookies", "(一部のみ読み取り)"),
                             StoreLine(b + "Cookies", "(通常の形式でないため読み取らず)"),
                             StoreLine(c + "Cookies", "(ブラウザの記録としては大きすぎるため読み取らず)"),
                             StoreLine(d + "Cookies", "xxx.test"),
                         }));
    // Only hosts are findings.
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("3"));
    EXPECT_TRUE(NoPrivateCopiesLeft());
}

TEST_F(WebScanTest, JapaneseDomainNamesAreJudgedAndShown)
{
    const std::string profile = "home/hana/.mozilla/firefox/p.default/";
    tmp.Dir("driveC/" + profile);
    // Only the first URL's host, decoded, matches the adult list. The upper-case XN-- name is
    // decoded too, but only the unknown-web target reports it.
    MakeStore(driveC + profile + "places.sqlite", Store::FirefoxPlaces,
              {"https://www.xn--cck0cya3l.jp/", "https://XN--WGV71A119E.example/",
               "https://xn--zz.test/"});
    form->rg2->setItemIndex(faNone);
    Run(tmAdultSites, false, false, true);
    EXPECT_EQ(Reports(), std::vector<std::string>{StoreLine(profile + "places.sqlite", "www.アダルト.jp")});
    Run(tmUnknownWeb, false, false, true);
    // xn--zz.test is shown exactly as written rather than decoded.
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             StoreLine(profile + "places.sqlite", "www.アダルト.jp"),
                             StoreLine(profile + "places.sqlite", "xn--zz.test"),
                             StoreLine(profile + "places.sqlite", "日本語.example"),
                         }));
}

// A 100000-URL store makes reading span many ticks, so the scan can be ended in the middle of it.
TEST_F(WebScanTest, EndingDuringStoreReadingRemovesTheCopies)
{
    tmp.Dir("driveC/home/u/.config/chromium/Default");
    std::vector<std::string> urls;
    for (int i = 0; i < 100000; ++i)
        urls.push_back("https://h" + std::to_string(i) + ".test/" + std::string(200, 'p'));
    MakeStore(driveC + "home/u/.config/chromium/Default/History", Store::ChromiumHistory, urls);
    form->cbWebBrowsers->setChecked(true);
    Choose(tmUnknownWeb);
    form->btnStartClick();
    // The loop steps until Memo3 lists the store, bounded at 10000 ticks. The extra tick below
    // lets reading begin, so a private copy exists.
    for (int i = 0; i < 10000 && form->Memo3->lineCount() == 0; ++i)
        form->Timer1Timer();
    form->Timer1Timer();
    ASSERT_EQ(Lines(form->Memo3),
              std::vector<std::string>{driveC + "home/u/.config/chromium/Default/History"});
    EXPECT_FALSE(NoPrivateCopiesLeft());
    // While running, the first pStop click pauses and the second ends the scan. Ending must remove
    // the copy.
    form->pStopClick();   // pause
    form->pStopClick();   // end
    EXPECT_EQ(form->btnStart->caption(), QStringLiteral("調査開始"));
    EXPECT_TRUE(NoPrivateCopiesLeft());

    // A new scan starts afresh and reads the whole store.
    form->btnStartClick();
    TickToEnd(100000);
    // Every URL has its own host, so reading the whole store yields 100000 findings.
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("100000"));
    EXPECT_TRUE(NoPrivateCopiesLeft());
}

} // namespace
