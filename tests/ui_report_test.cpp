// The findings as an HTML page and as CSV, from the window's menu.
#include "app/ReportThumbnails.h"
#include "export/ReportText.h"
#include "platform/TextEncoding.h"
#include "scan/Findings.h"
#include "tests/support/BrowserStores.h"
#include "tests/support/MainFormFixture.h"
#include "tests/support/PictureFiles.h"
#include "tests/support/ScopedEnv.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vx;
using vxtest::MainFormTest;

// Fixture that builds a folder of test pictures, runs an image scan over it, saves reports through
// the window's menu items and checks the on-screen list against the scan's records.
class ReportTest : public MainFormTest {
protected:
    // Folder made by MakePhotos, which must run before ScanPhotos and before any use of this path.
    // It is joined directly to file names such as "gone.jpg", so it ends in a separator.
    std::string photos;

    // Pictures of plain colours, one that is no picture, and names that are markup.
    void MakePhotos()
    {
        photos = tmp.Dir("photos");
        // 640 x 480 is a 4:3 picture, so its thumbnail keeps that shape; the Chromium test expects
        // 160 x 120 for it.
        tmp.File("photos/red.jpg", vxtest::EncodeJpeg(vxtest::SolidPicture(640, 480, Qt::red)));
        // A file name that is itself HTML, so the HTML report must show it escaped rather than as
        // live markup. At 300 x 200 its thumbnail is 160 x 107, since 200 × 160 / 300 ≈ 106.7.
        tmp.File("photos/<script>alert(1)</script>.jpg",
                 vxtest::EncodeJpeg(vxtest::SolidPicture(300, 200, Qt::blue)));
        // Named as a JPEG but not decodable, so its picture cell shows 表示できません instead of a
        // thumbnail.
        tmp.File("photos/broken.jpg", "not a picture at all");
        // A real picture that one test deletes after the scan, so the report meets a record whose
        // file is gone.
        tmp.File("photos/gone.jpg", vxtest::EncodeJpeg(vxtest::SolidPicture(64, 64, Qt::green)));
        // A comma and quotes in the name exercise CSV quoting. The content is 3 bytes, which
        // appears in the CSV as 3 and 0KB. With this file, the folder holds five files in all.
        tmp.File("photos/a,\"b\".png", "png");
    }

    // Scans the picture folder as an image scan and runs the scan to its end. Checking cbTarget
    // makes the typed folder the one that is walked.
    void ScanPhotos()
    {
        Choose(tmImage);
        form->cbTarget->setChecked(true);
        form->edt_AddressSet->setText(QString::fromStdString(photos));
        Click(form->btnStart);
        TickToEnd();
        ASSERT_EQ(form->pStop->caption(), QStringLiteral("完了"));
    }

    // Triggers a report item, checks that writing runs in the background with both report items
    // disabled, and waits for it to finish. Returns the path the window last wrote.
    std::string SaveReport(QAction* item)
    {
        item->trigger();
        EXPECT_TRUE(form->ReportWriting());
        // Both report items wait while one report is written; the designed save does not.
        EXPECT_FALSE(form->N12->isEnabled());
        EXPECT_FALSE(form->N13->isEnabled());
        EXPECT_TRUE(form->N6->isEnabled());
        QElapsedTimer t;
        t.start();
        // Polls every 10 ms so the event loop can deliver the writer's completion. The 60 s cap
        // turns a hung writer into a failure instead of a stuck test.
        while (form->ReportWriting() && t.elapsed() < 60000)
            QTest::qWait(10);
        EXPECT_FALSE(form->ReportWriting());
        EXPECT_TRUE(form->N12->isEnabled());
        EXPECT_TRUE(form->N13->isEnabled());
        return form->LastReportPath();
    }

    // Every record says what its two lines of the list say.
    void ExpectRecordsMatchTheList()
    {
        // The list shows two lines per finding, a path line then a status line, so it must hold at
        // least twice as many lines as there are findings.
        const auto lines = Lines(form->Memo1);
        const auto& findings = ScanFindings.Items();
        ASSERT_GE(lines.size(), findings.size() * 2);
        for (std::size_t i = 0; i < findings.size(); ++i) {
            const Finding& f = findings[i];
            // The path and the detail are separated by three spaces. Host findings show the host;
            // every other kind shows the size text, and content findings also add their detected
            // type.
            std::string line = FindingPathText(f) + "   ";
            if (f.kind == FindingKind::Host)
                line += FindingHostText(f);
            else
                line += f.sizeText;
            if (f.kind == FindingKind::Content)
                line += "   (中身: " + f.contentType + ")";
            EXPECT_EQ(PathTextForScreen(lines[2 * i]), line);
            EXPECT_EQ(lines[2 * i + 1], f.status);
        }
    }
};

// With no scan run, each report item only shows one box, starts no writer and never creates the
// results folder.
TEST_F(ReportTest, BeforeAnyScanOnlySaysSo)
{
    for (QAction* item : {form->N12, form->N13}) {
        dialogs.shown.clear();
        item->trigger();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, "調査が行われていません！");
        EXPECT_FALSE(form->ReportWriting());
    }
    EXPECT_FALSE(std::filesystem::exists(tmp.path() + "results"));
}

TEST_F(ReportTest, ImageScanAsHtmlCsvAndTheDesignedText)
{
    MakePhotos();
    ScanPhotos();
    ExpectRecordsMatchTheList();
    ASSERT_EQ(ScanFindings.Items().size(), 5u);
    // The file is removed after the scan but before any report, so the report must handle a record
    // whose file no longer exists.
    ASSERT_EQ(unlink((photos + "gone.jpg").c_str()), 0);
    // The file name drops the seconds and has no zero padding. For 2004-07-05 09:03:41 it is year,
    // then month and day, then hour and minute: 2004_75_93.
    clock.now = {2004, 7, 5, 9, 3, 41};

    // The designed text file, byte for byte, beside the reports.
    Click(form->btSave);
    // The expected text file is every list line up to the first empty one, each converted to Shift
    // JIS and ended with CRLF.
    std::string expected;
    for (const std::string& line : Lines(form->Memo1)) {
        if (line.empty())
            break;
        expected += PathTextToShiftJis(line) + "\r\n";
    }
    EXPECT_EQ(vxtest::ReadFile(tmp.path() + "results/2004_75_93.txt"), expected);
    EXPECT_TRUE(dialogs.shown.empty());   // the designed save stays silent

    const std::string html = SaveReport(form->N12);
    EXPECT_EQ(html, tmp.path() + "results/2004_75_93.html");
    const std::string page = vxtest::ReadFile(html);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;.jpg"), std::string::npos);
    std::size_t images = 0;
    // Counts embedded JPEG thumbnails. Moving past each match lets the next search find the
    // following one.
    for (std::size_t at = 0; (at = page.find("data:image/jpeg;base64,", at)) != std::string::npos; ++at)
        ++images;
    EXPECT_EQ(images, 2u);   // red and blue; the broken one and the gone one have none
    EXPECT_NE(page.find("表示できません"), std::string::npos);
    const std::size_t gone = page.find("gone.jpg");
    ASSERT_NE(gone, std::string::npos);
    // The "no longer there" mark must fall inside the gone file's own table row, before that row's
    // closing tag.
    EXPECT_LT(page.find("もうありません", gone), page.find("</tr>", gone));
    EXPECT_NE(page.find("<dd>" + HtmlEscape(photos) + "</dd>"), std::string::npos);
    // The header shows 5, matching the five records asserted above.
    EXPECT_NE(page.find("<dd>5</dd>"), std::string::npos);
    // A report says where it is, and offers to open it or its folder.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // Exactly one box follows a report. It gives the saved path on its own line and offers the
    // open and open-folder answers.
    EXPECT_EQ(dialogs.shown[0].text, "検出結果をHTMLで保存しました。\n" + html);
    EXPECT_EQ(dialogs.shown[0].buttons, MsgButtons::OpenOrFolder);

    // A second report in the same minute gets a name of its own.
    EXPECT_EQ(SaveReport(form->N12), tmp.path() + "results/2004_75_93_2.html");
    // Writing a second report leaves the first file unchanged.
    EXPECT_EQ(vxtest::ReadFile(html), page);

    const std::string csv = vxtest::ReadFile(SaveReport(form->N13));
    // The CSV starts with the UTF-8 byte order mark.
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    // The field holding a comma and quotes is quoted, with its inner quotes doubled. The columns
    // that follow are size bytes, size text, kind, two empties, the status 保留, and empty host and
    // time.
    EXPECT_NE(csv.find("\r\n\"" + photos + "a,\"\"b\"\".png\",3,0KB,拡張子,,,保留,,\r\n"),
              std::string::npos)
        << csv;
    // A path with no comma or quote is written without quotes.
    EXPECT_NE(csv.find("\r\n" + photos + "red.jpg,"), std::string::npos);
}

// The box after a report hands the file, or its folder, to the desktop as answered.
TEST_F(ReportTest, TheReportBoxOpensTheFileOrItsFolder)
{
    struct Recorder : DesktopOpener {
        std::vector<std::string> calls;
        bool ok = true;
        bool Open(const std::string& path) override
        {
            calls.push_back("open " + path);
            return ok;
        }
        bool ShowInFolder(const std::string& path) override
        {
            calls.push_back("folder " + path);
            return ok;
        }
    } recorder;
    form->SetDesktopOpener(&recorder);
    MakePhotos();
    ScanPhotos();
    // Each scripted answer is consumed by the next box shown.
    dialogs.answers = {MsgAnswer::Open};
    const std::string csv = SaveReport(form->N13);
    dialogs.answers = {MsgAnswer::OpenFolder};
    const std::string html = SaveReport(form->N12);
    // A plain Ok opens nothing, so only two calls are recorded across the three reports.
    dialogs.answers = {MsgAnswer::Ok};
    SaveReport(form->N12);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"open " + csv, "folder " + html}));
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[0].text, "検出結果をCSVで保存しました。\n" + csv);

    // A desktop that cannot open it says so.
    recorder.ok = false;
    dialogs.shown.clear();
    dialogs.answers = {MsgAnswer::Open};
    const std::string again = SaveReport(form->N13);
    // The second box is the error shown after the desktop refused to open the file.
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].text, "開くことができませんでした。\n" + again);
    // The recorder is local to this test body, so the form must not keep a pointer to it once the
    // body ends.
    form->SetDesktopOpener(nullptr);
}

TEST_F(ReportTest, ANewScanWhileWritingChangesNothingWritten)
{
    MakePhotos();
    ScanPhotos();
    // The CSV writer is started, and a new scan then runs while it may still be writing.
    form->N13->trigger();
    // The records are copied when the report starts: the next scan empties them.
    Click(form->btnStart);
    TickToEnd();
    QElapsedTimer t;
    t.start();
    while (form->ReportWriting() && t.elapsed() < 60000)
        QTest::qWait(10);
    const std::string csv = vxtest::ReadFile(form->LastReportPath());
    std::size_t rows = 0;
    for (std::size_t at = 0; (at = csv.find("\r\n", at)) != std::string::npos; at += 2)
        ++rows;
    // Six line ends: one line ahead of the records (the CSV test finds a CRLF before its first
    // record) plus the five records of the first scan.
    EXPECT_EQ(rows, 6u);
}

TEST_F(ReportTest, ClosingTheWindowWhileWritingLeavesNoFile)
{
    MakePhotos();
    ScanPhotos();
    form->N12->trigger();
    // Destroying the window in the middle of a report must neither leave a temporary file nor
    // produce a half-written report.
    form.reset();   // waits for the writer, which stops at the next row
    std::size_t files = 0;
    if (std::filesystem::exists(tmp.path() + "results"))
        for (const auto& e : std::filesystem::directory_iterator(tmp.path() + "results")) {
            // Any partial output would show up as a .tmp file.
            EXPECT_NE(e.path().extension(), ".tmp");
            ++files;
        }
    EXPECT_LE(files, 1u);   // either written whole or not at all
}

TEST_F(ReportTest, WebScanStoreRowsNameStoreAndHost)
{
    vxtest::TempDir scratch;   // the stores' private copies go here
    vxtest::ScopedEnv tmpdir{"TMPDIR", scratch.path()};
    // JST-9 puts local time nine hours ahead of UTC, so 07:21:05Z is shown as 16:21:05. tzset
    // makes the C library pick up the changed variable.
    vxtest::ScopedEnv tz{"TZ", "JST-9"};
    tzset();
    const std::string profile = "home/u/.config/chromium/Default/";
    tmp.Dir("driveC/" + profile);
    {
        // Visited last at 2026-12-14T07:21:05Z, in microseconds since 1601.
        vxtest::StoreDb db(driveC + profile + "History");
        db.Exec(vxtest::StoreSchemaSql(vxtest::Store::ChromiumHistory));
        // 13441706465000000 µs is 13441706465 s since 1601. Subtracting 11644473600 gives
        // 1797232865 s Unix time, the value checked below. Both adult URLs share one host and the
        // later visit is kept; the search-engine URL yields no finding.
        db.Exec("INSERT INTO urls(url, visit_count, last_visit_time) VALUES"
                "('https://adult-videos.test/a', 1, 13441706465000000), "
                "('https://adult-videos.test/b', 1, 13441706000000000), "
                "('https://www.google.com/', 1, 0)");
    }
    form->cbWebBrowsers->setChecked(true);
    Choose(tmAdultSites);
    form->btnStartClick();
    TickToEnd(100000);
    ASSERT_EQ(form->pStop->caption(), QStringLiteral("完了"));
    ExpectRecordsMatchTheList();
    // The two URLs of one host come out as a single finding.
    ASSERT_EQ(ScanFindings.Items().size(), 1u);

    EXPECT_EQ(ScanFindings.Items()[0].lastVisit, 1797232865);

    const std::string page = vxtest::ReadFile(SaveReport(form->N12));
    // The HTML row labels each cell for narrow screens and gives the local visit time as a
    // machine-readable datetime.
    EXPECT_NE(page.find("<td class=\"path\" data-label=\"パス\">" + driveC + profile + "History</td>"
                        "<td class=\"host\" data-label=\"ホスト\">adult-videos.test</td>"
                        "<td class=\"time\" data-label=\"最終アクセス\"><time "
                        "datetime=\"2026-12-14T16:21:05\">2026-12-14 16:21:05</time></td>"),
              std::string::npos);
    EXPECT_NE(page.find("Firefox・Chrome・EdgeのCookieと履歴も調べる"), std::string::npos);
    const std::string csv = vxtest::ReadFile(SaveReport(form->N13));
    // A host row leaves the size columns empty and puts ホスト as its kind, then the status, the host
    // and the local ISO time.
    EXPECT_NE(csv.find("\r\n" + driveC + profile +
                       "History,,,ホスト,,,保留,adult-videos.test,2026-12-14T16:21:05\r\n"),
              std::string::npos)
        << csv;
    tzset();
}

// The page's header says what each kind of scan looked at and what it counted.
TEST_F(ReportTest, HeaderSaysWhatTheScanLookedAt)
{
    vxtest::TempDir scratch;
    vxtest::ScopedEnv tmpdir{"TMPDIR", scratch.path()};
    const std::string owner = "Documents and Settings/Owner/Cookies/";
    const std::string bob = "Users/bob/AppData/Roaming/Microsoft/Windows/Cookies/";
    const std::string profile = "home/u/.config/chromium/Default/";
    // A cookie text record naming an adult host, written once into each user's cookie folder.
    const std::string record = "n\nv\nadult-videos.test/\n1024\n1\n2\n3\n4\n*\n";
    tmp.File("driveC/" + owner + "owner@adult[1].txt", record);
    tmp.File("driveC/" + bob + "bob@deai[1].txt", record);
    tmp.Dir("driveC/" + profile);
    // One store with three rows, which the header reports as 1件中1件を読み取り、3行.
    vxtest::MakeStore(driveC + profile + "History", vxtest::Store::ChromiumHistory,
                      {"https://adult-videos.test/a", "https://deai.test/", "https://www.google.com/"});
    MakePhotos();
    tmp.File("photos/film.mpg", "x");

    // Cuts the page down to its summary list so the checks look only at the header.
    const auto header = [](const std::string& page) {
        const std::size_t from = page.find("<dl class=\"summary\">");
        return page.substr(from, page.find("</dl>", from) - from);
    };
    // Builds the expected folder entry: each walked path escaped, joined by <br>.
    const auto folders = [](const std::vector<std::string>& paths) {
        std::string text = "<dt>調査したフォルダ</dt><dd>";
        for (std::size_t i = 0; i < paths.size(); ++i)
            text += (i ? "<br>" : "") + HtmlEscape(paths[i]);
        return text + "</dd>";
    };
    const std::string stores = "<dt>ブラウザの記録</dt><dd>1件中1件を読み取り、3行</dd>";

    struct Case {
        const char* what;
        int target;
        bool users, content, browsers;
        std::vector<std::string> walked;
        bool readsStores;
    };
    // Picture scans walk the typed folder. Web scans walk the designed Owner cookie folder, and
    // the every-user box adds bob's. The browsers box alone decides whether the store line
    // appears.
    const std::vector<Case> cases = {
        {"video", tmVideo, false, false, false, {photos}, false},
        {"image", tmImage, false, false, false, {photos}, false},
        {"adult, as designed", tmAdultSites, false, false, false, {driveC + owner}, false},
        {"adult, site names inside", tmAdultSites, false, true, false, {driveC + owner}, false},
        {"adult, every user", tmAdultSites, true, false, false, {driveC + owner, driveC + bob}, false},
        {"adult, browsers", tmAdultSites, false, false, true, {driveC + owner}, true},
        {"adult, all boxes", tmAdultSites, true, true, true, {driveC + owner, driveC + bob}, true},
        {"dating, as designed", tmDatingSites, false, false, false, {driveC + owner}, false},
        {"dating, every user", tmDatingSites, true, false, false, {driveC + owner, driveC + bob}, false},
        {"dating, browsers", tmDatingSites, false, false, true, {driveC + owner}, true},
        {"unknown, as designed", tmUnknownWeb, false, false, false, {driveC + owner}, false},
        {"unknown, every user", tmUnknownWeb, true, false, false, {driveC + owner, driveC + bob}, false},
        {"unknown, browsers", tmUnknownWeb, false, false, true, {driveC + owner}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->cbWebUsers->setChecked(c.users);
        form->cbWebContent->setChecked(c.content);
        form->cbWebBrowsers->setChecked(c.browsers);
        Choose(c.target);
        // The typed-folder box is on only for picture scans, matching the drive line expectation
        // below.
        form->cbTarget->setChecked(c.target == tmVideo || c.target == tmImage);
        form->edt_AddressSet->setText(QString::fromStdString(photos));
        form->btnStartClick();
        TickToEnd(100000);
        ASSERT_EQ(form->pStop->caption(), QStringLiteral("完了"));
        const std::string page = header(vxtest::ReadFile(SaveReport(form->N12)));
        EXPECT_NE(page.find(folders(c.walked)), std::string::npos) << page;
        EXPECT_EQ(page.find("開けませんでした"), std::string::npos) << page;
        EXPECT_EQ(page.find(stores) != std::string::npos, c.readsStores) << page;
        EXPECT_EQ(page.find("ブラウザの記録") != std::string::npos, c.readsStores) << page;
        // Each case walked something, so the access count shown must be positive and equal to the
        // state's count.
        EXPECT_GT(ScanState.accessCount, 0u);
        EXPECT_NE(page.find("<dt>アクセス数</dt><dd>" + std::to_string(ScanState.accessCount) + "</dd>"),
                  std::string::npos) << page;
        EXPECT_NE(page.find("<dt>検出数</dt><dd>" + std::to_string(ScanState.foundCount) + "</dd>"),
                  std::string::npos) << page;
        // A typed folder is walked whatever the drive box says.
        const bool typed = c.target == tmVideo || c.target == tmImage;
        EXPECT_EQ(page.find("<dt>ドライブ</dt>") == std::string::npos, typed) << page;
    }

    // Only a browser's store on the disk of today: the designed folder is not there, the
    // walk met nothing, and the stores are what was looked at.
    std::filesystem::remove_all(driveC + "Documents and Settings");
    form->cbWebUsers->setChecked(false);
    form->cbWebContent->setChecked(false);
    form->cbWebBrowsers->setChecked(true);
    Choose(tmAdultSites);
    form->btnStartClick();
    TickToEnd(100000);
    const std::string page = header(vxtest::ReadFile(SaveReport(form->N12)));
    // With the designed folder deleted, it is listed as not opened and the access count is 0.
    // Findings still come from the browser store.
    EXPECT_NE(page.find("<dt>調査したフォルダ</dt><dd>" + driveC + owner + "（開けませんでした）</dd>"),
              std::string::npos) << page;
    EXPECT_NE(page.find(stores), std::string::npos) << page;
    EXPECT_NE(page.find("<dt>アクセス数</dt><dd>0</dd>"), std::string::npos) << page;
    EXPECT_GT(ScanState.foundCount, 0u);
    EXPECT_NE(page.find("<dt>検出数</dt><dd>" + std::to_string(ScanState.foundCount) + "</dd>"),
              std::string::npos) << page;
}

TEST_F(ReportTest, OnlyTheirOwnerMayReadTheReports)
{
    MakePhotos();
    ScanPhotos();
    // Under umask 022 a file would normally be created 0644, so getting 0600 means the writer sets
    // the mode itself. The old mask is restored afterwards.
    const mode_t old = umask(022);
    for (QAction* item : {form->N12, form->N13}) {
        struct stat st {};
        const std::string path = SaveReport(item);
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
    }
    umask(old);
}

// ---- the page in a real browser

std::string Chromium()
{
    // Returns the first of the two usual Chromium paths that is executable, or an empty string
    // when neither is.
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(p, X_OK) == 0)
            return p;
    return {};
}

// A screenshot of the page in a window of the given size.
QImage Screenshot(const std::string& browser, const std::string& page, QSize window,
                  const std::string& scratch)
{
    const std::string shot = scratch + "shot.png";
    // Removing any earlier shot means a failed run cannot pass by reading the previous window
    // size's image.
    std::remove(shot.c_str());
    // timeout bounds the run to 120 s, a private profile directory keeps the browser's state in
    // scratch, and all output is discarded.
    const std::string command =
        "timeout 120 " + browser +
        " --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking"
        " --disable-component-update --disable-sync --hide-scrollbars"
        " --user-data-dir='" + scratch + "profile' --screenshot='" + shot + "' --window-size=" +
        std::to_string(window.width()) + "," + std::to_string(window.height()) + " 'file://" + page +
        "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const QImage image(QString::fromStdString(shot));
    EXPECT_FALSE(image.isNull()) << "no screenshot from " << command;
    return image;
}

// Pixels of about the colour.
int ColourPixels(const QImage& image, QColor colour)
{
    // A pixel counts when every channel is within 39 of the target. For red (255,0,0), (220,30,10)
    // counts but (200,0,0) does not, since 55 ≥ 40.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                 std::abs(c.blue() - colour.blue()) < 40;
        }
    return n;
}

// Every picture format the judge decodes and films get a thumbnail, made by vexilo-judge
// (found beside the program, as the window finds it); what it cannot show says so.
TEST_F(ReportTest, EveryFormatAndFilmGetsAThumbnailFromTheHelper)
{
    const std::string data = std::string(VX_SOURCE_DIR) + "/tests/data/look/formats/";
    const std::string dir = tmp.Dir("formats");
    FindingList findings;
    // Writes the file and adds a matching record with the given kind, a fixed size text and the
    // status 保留.
    auto add = [&](const std::string& name, const std::string& bytes, FindingKind kind) {
        tmp.File("formats/" + name, bytes);
        Finding f;
        f.root = dir;
        f.folder = dir;
        f.name = name;
        f.kind = kind;
        f.sizeText = "1KB";
        f.status = "保留";
        findings.push_back(f);
    };
    const char* files[] = {"sample.jpg", "sample.bmp", "sample.gif", "sample.png", "sample.tif",
                           "sample.webp", "sample.heic", "sample.avif", "sample.mp4", "sample.mkv",
                           "sample.avi"};
    // The .dat suffix hides each format, so a thumbnail can come only from decoding the contents.
    for (const char* name : files)
        add(std::string("renamed-") + name + ".dat", vxtest::ReadFile(data + name), FindingKind::Content);
    // The header bytes claim WebP but the file cannot be decoded, so its row must give the
    // Undecodable reason.
    add("broken.webp", "RIFF....WEBPVP8 not really", FindingKind::Extension);
    add("cookie.txt", "a cookie file", FindingKind::Name);
    ScanSummary summary;
    summary.root = dir;
    ReportThumbnails thumbnails;
    std::string page;
    // The report is written through a callback, so it is gathered in memory here rather than into
    // a file.
    ASSERT_TRUE(WriteHtmlReport(summary, findings, thumbnails, [&](std::string_view s) { page += s; }));
    std::size_t images = 0;
    for (std::size_t at = 0; (at = page.find("data:image/jpeg;base64,", at)) != std::string::npos; ++at)
        ++images;
    // One thumbnail for each of the eleven sample files.
    EXPECT_EQ(images, std::size(files));
    std::size_t cannot = 0;
    for (std::size_t at = 0; (at = page.find(">表示できません<", at)) != std::string::npos; ++at)
        ++cannot;
    EXPECT_EQ(cannot, 1u) << "the broken picture; a cookie file has no picture cell content";
    const std::size_t broken = page.find("broken.webp");
    ASSERT_NE(broken, std::string::npos);
    // Searching back to the row's start keeps the reason check within the broken file's own row.
    const std::size_t row = page.rfind("<tr>", broken);
    EXPECT_NE(page.find(std::string("title=\"") + NoPictureReasonText(NotJudged::Undecodable), row),
              std::string::npos);
}

TEST_F(ReportTest, PageShowsItsThumbnailsInChromium)
{
    const std::string browser = Chromium();
    if (browser.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/deps.sh installs it)";
    MakePhotos();
    ScanPhotos();
    const std::string page = SaveReport(form->N12);
    vxtest::TempDir scratch;
    // The red picture is 160 x 120 on the page, the blue one 160 x 107: most of each shows,
    // on a desktop's window and on a phone's narrow one.
    for (const QSize window : {QSize(1000, 1400), QSize(390, 2400)}) {
        SCOPED_TRACE(window.width());
        const QImage shot = Screenshot(browser, page, window, scratch.path());
        // At least 80% of each thumbnail's area must show: 160 × 120 × 8 / 10 = 15360 red pixels,
        // and 160 × 107 × 8 / 10 = 13696 blue pixels.
        EXPECT_GT(ColourPixels(shot, Qt::red), 160 * 120 * 8 / 10);
        EXPECT_GT(ColourPixels(shot, Qt::blue), 160 * 107 * 8 / 10);
    }
}

} // namespace
