/*
 * Tests the text helpers behind the reports (HTML escaping, CSV fields, visible text, local ISO
 * times, Base64), the CSV and HTML report writers, and the saving of report files. The CSV output
 * is read back with a strict reader, so each field is compared after quoting is undone. One table
 * of awkward file names feeds both writers. A fake thumbnail source records which findings were
 * asked for a picture. The file tests write into a temporary folder and check the dated names,
 * cleanup after a stopped write, the file mode and the error text.
 */
#include "export/ReportText.h"
#include "export/Reports.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <ctime>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using vx::Finding;
using vx::FindingKind;
using vx::FindingList;
using vx::Thumbnail;

// An RFC 4180 reader: records of fields, quotes doubled inside quoted fields, CR LF ends a
// record. Throws on anything the format does not allow.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text)
{
    // records holds finished records, record the fields of the current one, and field the text of
    // the field being read.
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    std::size_t i = 0;
    // Each pass reads one field, quoted or bare, and then must find a comma or CR LF after it.
    while (i < text.size()) {
        // A quoted field runs to the closing quote, and a doubled quote inside adds one quote
        // character. For example "a""b" reads as a"b.
        if (text[i] == '"') {
            ++i;
            for (;;) {
                if (i >= text.size())
                    throw std::runtime_error("unterminated quote");
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                // Inside quotes every other byte, including comma, CR and LF, is kept as it is.
                field += text[i++];
            }
        } else {
            // A bare field ends at a comma or CR. A quote or LF inside it throws, so a writer that
            // forgot to quote such a field fails the test.
            while (i < text.size() && text[i] != ',' && text[i] != '\r') {
                if (text[i] == '"' || text[i] == '\n')
                    throw std::runtime_error("bare quote or LF in an unquoted field");
                field += text[i++];
            }
        }
        // After a comma the loop starts a new field. A comma at the very end leaves record
        // non-empty, and the check after the loop rejects it.
        if (i < text.size() && text[i] == ',') {
            record.push_back(std::move(field));
            field.clear();
            ++i;
        } else if (text.compare(i, 2, "\r\n") == 0) {
            record.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(record));
            record.clear();
            i += 2;
        } else {
            // Anything else after a field, such as text after a closing quote, throws with the
            // offset where it was found.
            throw std::runtime_error("record does not end in CR LF at " + std::to_string(i));
        }
    }
    if (!record.empty() || !field.empty())
        throw std::runtime_error("last record lacks CR LF");
    // Empty input gives no records, not one empty record.
    return records;
}

// Names that must survive both formats as text: the page shows every character that would
// hide or turn text around, the CSV holds the name exactly.
const struct NameCase {
    // Label shown by SCOPED_TRACE for the case.
    const char* what;
    // The raw bytes given to the writers as the file name.
    std::string name;
    std::string page;   // as the page shows it (before HTML escaping)
    std::string csv;    // as the CSV field holds it (before CSV quoting)
} kNames[] = {
    {"markup", "<script>alert(1)</script>.jpg", "<script>alert(1)</script>.jpg",
     "<script>alert(1)</script>.jpg"},
    {"ampersand and quotes", "Tom & \"Jerry\" 'x'.jpg", "Tom & \"Jerry\" 'x'.jpg",
     "Tom & \"Jerry\" 'x'.jpg"},
    {"comma", "a,b.jpg", "a,b.jpg", "a,b.jpg"},
    {"newline and tab", "line\nbreak\tx.jpg", "line<U+000A>break<U+0009>x.jpg",
     "line\nbreak\tx.jpg"},
    {"carriage return", "cr\rname.jpg", "cr<U+000D>name.jpg", "cr\rname.jpg"},
    {"other control bytes", "a\x01\x1b\x7f.jpg", "a<U+0001><U+001B><U+007F>.jpg",
     "a\x01\x1b\x7f.jpg"},
    {"right-to-left override", "photo\u202Egpj.exe", "photo<U+202E>gpj.exe",
     "photo\u202Egpj.exe"},
    {"left-to-right mark and zero width", "a\u200Eb\u200Bc\uFEFF.jpg",
     "a<U+200E>b<U+200B>c<U+FEFF>.jpg", "a\u200Eb\u200Bc\uFEFF.jpg"},
    {"isolates and Arabic letter mark", "\u2066x\u2069\u061C\u180E.jpg",
     "<U+2066>x<U+2069><U+061C><U+180E>.jpg", "\u2066x\u2069\u061C\u180E.jpg"},
    {"Japanese", "写真.jpg", "写真.jpg", "写真.jpg"},
    {"Shift-JIS bytes", "\x8e\xca\x90\x5e.jpg", "写真.jpg", "写真.jpg"},
    // Neither UTF-8 nor Shift-JIS that encodes back to itself: every such byte as \xNN.
    {"undecodable Shift-JIS", "\x8e\xca\x85\x40.jpg", "写\\x85@.jpg", "写\\x85@.jpg"},
    {"Shift-JIS code shared with another", "\xee\xef.jpg", "\\xEE\\xEF.jpg", "\\xEE\\xEF.jpg"},
    {"formula", "=HYPERLINK(1).jpg", "=HYPERLINK(1).jpg", "=HYPERLINK(1).jpg"},
};

// Both root and folder get the folder. sizeText is fixed at "2KB" whatever size is, so the tests
// check what the writers copy, not how size text is worked out.
Finding FileFinding(const std::string& folder, const std::string& name, std::uint64_t size = 1500)
{
    Finding f;
    f.root = folder;
    f.folder = folder;
    f.name = name;
    f.size = size;
    f.sizeText = "2KB";
    f.status = "保留";
    return f;
}

// HtmlEscape replaces all five markup characters. "&amp;" becomes "&amp;amp;", so an existing
// entity is escaped again, not passed through.
TEST(ReportText, HtmlEscapesEveryMarkupCharacter)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain 写真", "plain 写真"},
        {"<script>", "&lt;script&gt;"},
        {"a & b", "a &amp; b"},
        {"\"q\" 'a'", "&quot;q&quot; &#39;a&#39;"},
        {"&amp;", "&amp;amp;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vx::HtmlEscape(c.in), c.out) << c.in;
}

// CsvField quotes a field that holds a comma, quote, CR, LF, tab or control byte, doubling any
// inner quotes. It puts an apostrophe before the text when the first character after leading
// blanks is =, +, - or @. The apostrophe comes before quoting: "=a,b" becomes "'=a,b" wrapped in
// quotes. Spaces alone need no quotes (" =1" gives ' =1), " x=1" is left alone because x comes
// first, and a field of only blanks is unchanged.
TEST(ReportText, CsvFieldsQuoteAndDefuseFormulas)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"=1+2", "'=1+2"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"=a,b", "\"'=a,b\""},
        {"a=b", "a=b"},
        // A spreadsheet skips leading blanks before it looks for a formula.
        {" =1", "' =1"},
        {"\t+1", "\"'\t+1\""},
        {"\r-1", "\"'\r-1\""},
        {"\n=1", "\"'\n=1\""},
        {" @x", "' @x"},
        {" \t \r=SUM(A1)", "\"' \t \r=SUM(A1)\""},
        {" x=1", " x=1"},
        {"   ", "   "},
        // Control bytes are kept, inside quotes.
        {"a\x01" "b", "\"a\x01" "b\""},
        {"a\x7f", "\"a\x7f\""},
        {"a\tb", "\"a\tb\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vx::CsvField(c.in), c.out) << c.in;
}

// Characters that hide or turn text around become <U+XXXX> in upper-case hex, with five digits
// where needed (U+E0041). Each byte that is not valid UTF-8 becomes U+FFFD, so the cut-short pair
// "\xe2\x80" gives two of them. Visible spaces and hyphens pass through.
TEST(ReportText, VisibleTextShowsWhatWouldHideOrTurnText)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain 写真 😀", "plain 写真 😀"},
        {"\u202Eabc", "<U+202E>abc"},
        {"\u202A\u202B\u202C\u202D", "<U+202A><U+202B><U+202C><U+202D>"},
        {"\u200E\u200F", "<U+200E><U+200F>"},
        {"\u2060\u2064", "<U+2060><U+2064>"},
        {"\u2028\u2029", "<U+2028><U+2029>"},
        {"soft\u00ADhyphen", "soft<U+00AD>hyphen"},
        {"\U000E0041tag", "<U+E0041>tag"},
        {"c1\u0085", "c1<U+0085>"},
        {std::string("nul\0x", 5), "nul<U+0000>x"},
        {"\x01\x1f\x7f", "<U+0001><U+001F><U+007F>"},
        {"bad\xff", "bad\uFFFD"},
        {"\xe2\x80", "\uFFFD\uFFFD"},   // a sequence cut short
        {"\u200A\u2010", "\u200A\u2010"},   // a hair space and a hyphen show
    };
    for (const auto& c : cases)
        EXPECT_EQ(vx::VisibleText(c.in), c.out) << c.in;
}

TEST(ReportText, LocalIsoTimeAndTimesThatCannotBeShown)
{
    // In POSIX form JST-9 means nine hours ahead of UTC. tzset makes the C library read the new
    // value.
    vxtest::ScopedEnv tz{"TZ", "JST-9"};
    tzset();
    // 1797232865 is 07:21:05 UTC, so it reads 16:21:05 here. Zero and negative times give an empty
    // string. 253402300799 is the last second of 9999 in UTC, which is already year 10000 nine
    // hours ahead, so it is empty too. Taking 9 hours off gives the last local second of 9999.
    const struct {
        std::int64_t seconds;
        std::string text;
    } cases[] = {
        {1797232865, "2026-12-14T16:21:05"},   // 07:21:05 UTC
        {631152000, "1990-01-01T09:00:00"},
        {0, ""},
        {-1, ""},
        {INT64_MIN, ""},
        {253402300799 - 9 * 3600, "9999-12-31T23:59:59"},
        {253402300799, ""},   // year 10000 in Japan
        {INT64_MAX, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vx::LocalIsoTime(c.seconds), c.text) << c.seconds;
    {
        // The same instant under UTC0 reads 07:21:05, which shows the local zone is applied, not
        // UTC.
        vxtest::ScopedEnv utc{"TZ", "UTC0"};
        tzset();
        EXPECT_EQ(vx::LocalIsoTime(1797232865), "2026-12-14T07:21:05");
    }
    // The inner ScopedEnv has left scope, so TZ is read again before later code converts times.
    tzset();
}

TEST(ReportText, Base64MatchesTheStandardAlphabet)
{
    // The cases cover each padding length (one byte gives two '=', two bytes give one, three give
    // none). The three-byte string holds a NUL and gives '/', the 63rd alphabet character.
    const std::map<std::string, std::string> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(vx::Base64(in), out);
}

// Gathers every chunk the writer sends. A false return from WriteCsvReport fails the test, but
// whatever was written is still returned.
std::string Csv(const FindingList& findings)
{
    std::string out;
    EXPECT_TRUE(vx::WriteCsvReport(findings, [&](std::string_view s) { out += s; }));
    return out;
}

// One file finding per name, then one content finding, one look finding, one finding the look box
// could not judge, and two host findings, each checked by its own row.
TEST(CsvReport, ReadsBackFieldByField)
{
    FindingList findings;
    for (const NameCase& c : kNames)
        findings.push_back(FileFinding("/d/", c.name));
    Finding content = FileFinding("/d/", "homework.dat", 4000000);
    content.kind = FindingKind::Content;
    content.contentType = "MP4";
    content.sizeText = "4MB";
    content.status = "移動できない！";
    findings.push_back(content);
    Finding look = FileFinding("/d/", "x.png", 0);
    look.kind = FindingKind::Look;
    look.lookScore = 0.876f;
    findings.push_back(look);
    Finding notJudged = FileFinding("/d/", "huge.png", 0);
    notJudged.lookNotJudged = true;
    findings.push_back(notJudged);
    Finding host;
    host.root = "/";
    host.kind = FindingKind::Host;
    host.storePath = "/home/taro/.mozilla/firefox/p/places.sqlite";
    host.host = "-evil.example,com";
    host.status = "保留";
    host.lastVisit = 1797232865;
    findings.push_back(host);
    Finding bidiHost = host;
    // A leading space then '=' must still be defused with an apostrophe, and lastVisit 0 must
    // leave the time column empty.
    bidiHost.host = " =evil\u202Emoc.test";
    bidiHost.lastVisit = 0;
    findings.push_back(bidiHost);

    // Set so that 1797232865 reads 16:21:05 in the last column.
    vxtest::ScopedEnv tz{"TZ", "JST-9"};
    tzset();

    const std::string csv = Csv(findings);
    // The file starts with the UTF-8 byte order mark, which is cut off before parsing.
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    const auto records = ParseCsv(csv.substr(3));
    // A header row, then one row per finding in the order given.
    ASSERT_EQ(records.size(), findings.size() + 1);
    EXPECT_EQ(records[0], (std::vector<std::string>{"パス", "サイズ(バイト)", "サイズ", "種別",
                                                    "中身の種類", "見た目の点数", "結果",
                                                    "ホスト", "最終アクセス"}));
    // Each name row holds the folder plus the name as the CSV keeps it, the raw byte count, the
    // copied size text, the extension kind and empty content, score, host and time columns.
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        SCOPED_TRACE(kNames[i].what);
        const std::string path = "/d/" + kNames[i].csv;
        EXPECT_EQ(records[i + 1],
                  (std::vector<std::string>{path, "1500", "2KB", "拡張子", "", "", "保留", "", ""}));
    }
    const std::size_t n = std::size(kNames) + 1;
    EXPECT_EQ(records[n], (std::vector<std::string>{"/d/homework.dat", "4000000", "4MB", "中身",
                                                    "MP4", "", "移動できない！", "", ""}));
    EXPECT_EQ(records[n + 1][3], "見た目");
    // 0.876 is written as 87, so the score is scaled by 100 and not rounded up to 88.
    EXPECT_EQ(records[n + 1][5], "87");
    // A file the look box could not judge says so where the score would be.
    EXPECT_EQ(records[n + 2][3], "拡張子");
    EXPECT_EQ(records[n + 2][5], "判定できず");
    // A host row has no sizes. Its host starts with '-' and gets the apostrophe, and its comma
    // only makes it quoted, which the reader undoes.
    EXPECT_EQ(records[n + 3],
              (std::vector<std::string>{host.storePath, "", "", "ホスト", "", "", "保留",
                                        "'-evil.example,com", "2026-12-14T16:21:05"}));
    EXPECT_EQ(records[n + 4],
              (std::vector<std::string>{host.storePath, "", "", "ホスト", "", "", "保留",
                                        "' =evil\u202Emoc.test", ""}));
    tzset();
}

TEST(CsvReport, AFormulaNameIsPrefixedInThePathColumn)
{
    // An empty folder makes the path just the name. Since the whole path starts with '=', the path
    // column gets the apostrophe, and the '|' and quotes inside stay as they are.
    const auto records = ParseCsv(Csv({FileFinding("", "=cmd|' /C calc'!A0.jpg")}).substr(3));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1][0], "'=cmd|' /C calc'!A0.jpg");
}

// Pictures by name; remembers which findings were asked for a picture.
class FakeThumbnails : public vx::ThumbnailSource {
public:
    // One (name, wantPicture) entry per call, in call order.
    std::vector<std::pair<std::string, bool>> asked;
    // A name holding "gone" is Gone whether or not a picture is wanted. "broken" is Undecodable
    // only when a picture is wanted. Any other name gets a fixed 160 x 120 JPEG when a picture is
    // wanted, and a default thumbnail otherwise.
    Thumbnail For(const Finding& f, bool wantPicture) override
    {
        asked.emplace_back(f.name, wantPicture);
        Thumbnail t;
        if (f.name.find("gone") != std::string::npos)
            t.state = Thumbnail::State::Gone;
        else if (f.name.find("broken") != std::string::npos)
            t.state = wantPicture ? Thumbnail::State::Undecodable : Thumbnail::State::None;
        else if (wantPicture) {
            t.state = Thumbnail::State::Made;
            t.jpeg = "JPEGDATA";
            t.width = 160;
            t.height = 120;
        }
        return t;
    }
};

std::string Html(const FindingList& findings, FakeThumbnails& thumbs,
                 const vx::ScanSummary& summary = {})
{
    std::string out;
    EXPECT_TRUE(vx::WriteHtmlReport(summary, findings, thumbs, [&](std::string_view s) { out += s; }));
    return out;
}

TEST(HtmlReport, NamesStayText)
{
    FindingList findings;
    for (const NameCase& c : kNames)
        findings.push_back(FileFinding("/d/", c.name));
    FakeThumbnails thumbs;
    vx::ScanSummary summary;
    // A markup tag in the root checks that summary fields are escaped as well as names.
    summary.root = "/d/<b>/";
    summary.target = "画像ファイル";
    const std::string html = Html(findings, thumbs, summary);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find("/d/&lt;b&gt;/"), std::string::npos);
    for (const NameCase& c : kNames)
        EXPECT_NE(html.find("/d/" + vx::HtmlEscape(c.page) + "<"), std::string::npos) << c.what;
    // Nothing that hides or turns text around reaches the page as itself.
    for (const char* hidden : {"\u202E", "\u200E", "\u200B", "\uFEFF", "\u2066", "\u061C", "\x01", "\x7f", "\t"})
        EXPECT_EQ(html.find(hidden), std::string::npos) << hidden;
    EXPECT_EQ(html.find('\r'), std::string::npos);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("@page{size:A4"), std::string::npos);
    EXPECT_NE(html.find("max-width:640px"), std::string::npos);
    // Self-contained: nothing is fetched, and the page allows nothing but its own style and
    // its pictures.
    EXPECT_EQ(html.find("http:"), std::string::npos);
    EXPECT_EQ(html.find("https:"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // The policy forbids every source except inline style and data: pictures. It must come before
    // <style> and <title> in the page.
    const std::string policy =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
        "'unsafe-inline'; img-src data:; form-action 'none'; base-uri 'none'\">";
    EXPECT_NE(html.find(policy), std::string::npos);
    EXPECT_LT(html.find(policy), html.find("<style>"));
    EXPECT_LT(html.find(policy), html.find("<title>"));
}

TEST(HtmlReport, RowsShowThumbnailsPlaceholdersAndGoneFiles)
{
    FakeThumbnails thumbs;
    const std::string html =
        Html({FileFinding("/d/", "a.jpg"), FileFinding("/d/", "broken.jpg"),
              FileFinding("/d/", "gone.jpg")},
             thumbs);
    // A made thumbnail is inlined as a Base64 data URI with its width and height.
    EXPECT_NE(html.find("<img alt=\"\" width=\"160\" height=\"120\" src=\"data:image/jpeg;base64," +
                        vx::Base64("JPEGDATA") + "\">"),
              std::string::npos);
    EXPECT_NE(html.find("表示できません"), std::string::npos);
    const std::size_t gone = html.find("gone.jpg");
    ASSERT_NE(gone, std::string::npos);
    EXPECT_NE(html.find("もうありません", gone), std::string::npos);
    // The gone notice appears first after gone.jpg, so no earlier row shows it.
    EXPECT_EQ(html.find("もうありません"), html.find("もうありません", gone));
}

TEST(HtmlReport, NoThumbnailsPastTheLimitAndItSaysSo)
{
    // Three findings past the limit. All are asked, but only those before kThumbnailLimit ask for
    // a picture.
    FindingList findings(vx::kThumbnailLimit + 3, FileFinding("/d/", "a.jpg"));
    FakeThumbnails thumbs;
    const std::string html = Html(findings, thumbs);
    ASSERT_EQ(thumbs.asked.size(), findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i)
        ASSERT_EQ(thumbs.asked[i].second, i < vx::kThumbnailLimit) << i;
    EXPECT_NE(html.find("2,001件目からはサムネイルを載せていません"), std::string::npos);

    // A single finding gets no note about missing thumbnails.
    FakeThumbnails few;
    EXPECT_EQ(Html({FileFinding("/d/", "a.jpg")}, few).find("サムネイルを載せていません"),
              std::string::npos);
}

// The expected texts show thousands separators (12345 as 12,345) and a Japanese date and time with
// no zero padding on the hour.
TEST(HtmlReport, SummaryAndStoreRows)
{
    vx::ScanSummary s;
    s.target = "アダルトサイトへのアクセス";
    s.drive = "C:";
    s.root = "/Documents and Settings/Owner/Cookies/";
    s.started = {2026, 12, 4, 9, 5, 7};
    s.elapsed = "0時間1分2秒";
    s.entriesVisited = 12345;
    s.findings = 1;
    s.optIns = {"WEB調査の範囲: Firefox・Chrome・EdgeのCookieと履歴も調べる"};
    Finding host;
    host.kind = FindingKind::Host;
    host.storePath = "/home/taro/History";
    host.host = "www.example.com";
    host.status = "保留";
    host.lastVisit = 1797232865;
    Finding bidi = host;
    // VisibleText runs before HTML escaping, so the override shows as &lt;U+202E&gt;. lastVisit 0
    // leaves the time cell empty.
    bidi.host = "\u202Emoc.elpmaxe";
    bidi.lastVisit = 0;
    // The folder paired with false is the one shown with the could-not-open note.
    s.folders = {{"/Documents and Settings/Owner/Cookies/", false},
                 {"/Users/bob/AppData/Roaming/Microsoft/Windows/Cookies/", true}};
    // The expected line reads 3 of 4 stores read, 1 of them only in part, and 12,345,678 rows.
    s.stores = vx::StoreTally{4, 2, 1, 12345678};
    vxtest::ScopedEnv tz{"TZ", "JST-9"};
    tzset();
    FakeThumbnails thumbs;
    const std::string html = Html({host, bidi}, thumbs, s);
    tzset();
    for (const char* text :
         {"アダルトサイトへのアクセス", "<dd>C:</dd>", "2026年12月4日 9:05:07", "0時間1分2秒",
          "12,345", "Firefox・Chrome・EdgeのCookieと履歴も調べる",
          "<th>ホスト</th><th>最終アクセス</th>", "/home/taro/History</td>",
          ">www.example.com</td><td class=\"time\" data-label=\"最終アクセス\"><time "
          "datetime=\"2026-12-14T16:21:05\">2026-12-14 16:21:05</time></td>",
          ">&lt;U+202E&gt;moc.elpmaxe</td><td class=\"time\" data-label=\"最終アクセス\"></td>",
          "<dt>調査したフォルダ</dt><dd>/Documents and Settings/Owner/Cookies/（開けませんでした）"
          "<br>/Users/bob/AppData/Roaming/Microsoft/Windows/Cookies/</dd>",
          "<dt>ブラウザの記録</dt><dd>4件中3件を読み取り（うち1件は一部のみ）、12,345,678行</dd>"})
        EXPECT_NE(html.find(text), std::string::npos) << text;
    EXPECT_TRUE(thumbs.asked.empty());   // a store is never opened for a picture

    FakeThumbnails none;
    // With no host findings and a default summary, the page has no host columns and no browser
    // row, and it shows a なし entry.
    const std::string plain = Html({FileFinding("/d/", "a.jpg")}, none);
    EXPECT_EQ(plain.find("<th>ホスト</th>"), std::string::npos);
    EXPECT_EQ(plain.find("最終アクセス"), std::string::npos);
    EXPECT_EQ(plain.find("ブラウザの記録"), std::string::npos);
    EXPECT_NE(plain.find("<dd>なし</dd>"), std::string::npos);

    vx::ScanSummary noStores;
    // An explicitly empty tally shows the store row with its not-found text.
    noStores.stores = vx::StoreTally{};
    EXPECT_NE(Html({}, thumbs, noStores).find("<dt>ブラウザの記録</dt><dd>見つかりませんでした</dd>"),
              std::string::npos);
}

TEST(HtmlReport, LongPathsAndHostsBreakShortColumnsNever)
{
    FakeThumbnails thumbs;
    const std::string html = Html({FileFinding("/d/", "a.jpg")}, thumbs);
    // Header and short cells never wrap, while path and host cells may break anywhere, so long
    // paths cannot widen the narrow columns.
    EXPECT_NE(html.find("th{background:#eee;white-space:nowrap}"), std::string::npos);
    EXPECT_NE(html.find("td.path,td.host{overflow-wrap:anywhere;word-break:break-all}"),
              std::string::npos);
    EXPECT_NE(html.find("td.num,td.size,td.kind,td.result,td.time{white-space:nowrap}"),
              std::string::npos);
    for (const char* cell : {"<td class=\"num\"", "<td class=\"size\"", "<td class=\"kind\"",
                             "<td class=\"result\"", "<td class=\"path\""})
        EXPECT_NE(html.find(cell), std::string::npos) << cell;
}

TEST(ReportFile, DatedNameNeverOverwritten)
{
    vxtest::TempDir tmp;
    const std::string folder = tmp.path() + "Data/";
    const vx::LocalDateTime now{2004, 12, 23, 14, 30, 0};
    // Makes a writer that sends one text and reports success.
    auto write = [](std::string text) {
        return [text](const vx::ReportSink& sink) {
            sink(text);
            return true;
        };
    };
    // The name comes from the date: 2004-12-23 14:30 gives 2004_1223_1430. Each repeat adds _2,
    // _3, and each extension keeps its own count.
    EXPECT_EQ(vx::SaveReportFile(folder, now, "csv", write("one")), folder + "2004_1223_1430.csv");
    EXPECT_EQ(vx::SaveReportFile(folder, now, "csv", write("two")), folder + "2004_1223_1430_2.csv");
    EXPECT_EQ(vx::SaveReportFile(folder, now, "csv", write("three")), folder + "2004_1223_1430_3.csv");
    EXPECT_EQ(vx::SaveReportFile(folder, now, "html", write("<p>")), folder + "2004_1223_1430.html");
    EXPECT_EQ(vxtest::ReadFile(folder + "2004_1223_1430.csv"), "one");
    EXPECT_EQ(vxtest::ReadFile(folder + "2004_1223_1430_2.csv"), "two");
    EXPECT_EQ(vxtest::ReadFile(folder + "2004_1223_1430_3.csv"), "three");

    // A write that stops leaves nothing behind.
    EXPECT_EQ(vx::SaveReportFile(folder, now, "csv", [](const vx::ReportSink& sink) {
                  sink("partial");
                  return false;
              }),
              "");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++files;
    EXPECT_EQ(files, 4u);
}

TEST(ReportFile, OnlyItsOwnerMayReadIt)
{
    vxtest::TempDir tmp;
    const std::string folder = tmp.path() + "Data/";
    const vx::LocalDateTime now{2004, 12, 23, 14, 30, 0};
    const auto write = [](const vx::ReportSink& sink) {
        sink("x");
        return true;
    };
    // Whatever the umask allows: the mode is the file's own.
    const mode_t old = umask(0);
    std::vector<std::string> paths;
    for (const char* ext : {"html", "html", "csv"})
        paths.push_back(vx::SaveReportFile(folder, now, ext, write));
    umask(old);
    EXPECT_EQ(paths, (std::vector<std::string>{folder + "2004_1223_1430.html",
                                               folder + "2004_1223_1430_2.html",
                                               folder + "2004_1223_1430.csv"}));
    for (const std::string& path : paths) {
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        // Masking with 07777 also catches setuid, setgid and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
    }
}

TEST(ReportFile, FailureSaysWhyInJapanese)
{
    vxtest::TempDir tmp;
    // A plain file named Data stands where the folder should be, so the save must throw and must
    // not write anything.
    tmp.File("Data", "a file where the folder should be");
    try {
        vx::SaveReportFile(tmp.path() + "Data/", {2004, 1, 1, 0, 0, 0}, "html",
                           [](const vx::ReportSink&) { return true; });
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "検出結果を保存できませんでした。\nフォルダ：" + tmp.path() +
                                             "Data/\nフォルダの場所に同じ名前のファイルがあります。");
    }
}

} // namespace
