#include "export/ReportText.h"
#include "export/Reports.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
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
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    std::size_t i = 0;
    while (i < text.size()) {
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
                field += text[i++];
            }
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '\r') {
                if (text[i] == '"' || text[i] == '\n')
                    throw std::runtime_error("bare quote or LF in an unquoted field");
                field += text[i++];
            }
        }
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
            throw std::runtime_error("record does not end in CR LF at " + std::to_string(i));
        }
    }
    if (!record.empty() || !field.empty())
        throw std::runtime_error("last record lacks CR LF");
    return records;
}

// Names that must survive both formats as text.
const struct NameCase {
    const char* what;
    std::string name;
    std::string shown;   // as the list shows it
} kNames[] = {
    {"markup", "<script>alert(1)</script>.jpg", "<script>alert(1)</script>.jpg"},
    {"ampersand and quotes", "Tom & \"Jerry\" 'x'.jpg", "Tom & \"Jerry\" 'x'.jpg"},
    {"comma", "a,b.jpg", "a,b.jpg"},
    {"newline and tab", "line\nbreak\tx.jpg", "line?break?x.jpg"},
    {"carriage return", "cr\rname.jpg", "cr?name.jpg"},
    {"Japanese", "写真.jpg", "写真.jpg"},
    {"Shift-JIS bytes", "\x8e\xca\x90\x5e.jpg", "写真.jpg"},
    {"formula", "=HYPERLINK(1).jpg", "=HYPERLINK(1).jpg"},
};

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
    };
    for (const auto& c : cases)
        EXPECT_EQ(vx::CsvField(c.in), c.out) << c.in;
}

TEST(ReportText, Base64MatchesTheStandardAlphabet)
{
    const std::map<std::string, std::string> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(vx::Base64(in), out);
}

std::string Csv(const FindingList& findings)
{
    std::string out;
    EXPECT_TRUE(vx::WriteCsvReport(findings, [&](std::string_view s) { out += s; }));
    return out;
}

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
    findings.push_back(host);

    const std::string csv = Csv(findings);
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    const auto records = ParseCsv(csv.substr(3));
    ASSERT_EQ(records.size(), findings.size() + 1);
    EXPECT_EQ(records[0], (std::vector<std::string>{"パス", "サイズ(バイト)", "サイズ", "種別",
                                                    "中身の種類", "見た目の点数", "結果",
                                                    "ホスト"}));
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        SCOPED_TRACE(kNames[i].what);
        const std::string path = "/d/" + kNames[i].shown;
        EXPECT_EQ(records[i + 1],
                  (std::vector<std::string>{path, "1500", "2KB", "拡張子", "", "", "保留", ""}));
    }
    const std::size_t n = std::size(kNames) + 1;
    EXPECT_EQ(records[n], (std::vector<std::string>{"/d/homework.dat", "4000000", "4MB", "中身",
                                                    "MP4", "", "移動できない！", ""}));
    EXPECT_EQ(records[n + 1][3], "見た目");
    EXPECT_EQ(records[n + 1][5], "87");
    // A file the look box could not judge says so where the score would be.
    EXPECT_EQ(records[n + 2][3], "拡張子");
    EXPECT_EQ(records[n + 2][5], "判定できず");
    EXPECT_EQ(records[n + 3],
              (std::vector<std::string>{host.storePath, "", "", "ホスト", "", "", "保留",
                                        "'-evil.example,com"}));
}

TEST(CsvReport, AFormulaNameIsPrefixedInThePathColumn)
{
    const auto records = ParseCsv(Csv({FileFinding("", "=cmd|' /C calc'!A0.jpg")}).substr(3));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1][0], "'=cmd|' /C calc'!A0.jpg");
}

// Pictures by name; remembers which findings were asked for a picture.
class FakeThumbnails : public vx::ThumbnailSource {
public:
    std::vector<std::pair<std::string, bool>> asked;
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
    summary.root = "/d/<b>/";
    summary.target = "画像ファイル";
    const std::string html = Html(findings, thumbs, summary);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find("/d/&lt;b&gt;/"), std::string::npos);
    for (const NameCase& c : kNames)
        EXPECT_NE(html.find("/d/" + vx::HtmlEscape(c.shown) + "<"), std::string::npos) << c.what;
    EXPECT_EQ(html.find('\r'), std::string::npos);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("@page{size:A4"), std::string::npos);
    EXPECT_NE(html.find("max-width:640px"), std::string::npos);
    // Self-contained: nothing is fetched.
    EXPECT_EQ(html.find("http"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
}

TEST(HtmlReport, RowsShowThumbnailsPlaceholdersAndGoneFiles)
{
    FakeThumbnails thumbs;
    const std::string html =
        Html({FileFinding("/d/", "a.jpg"), FileFinding("/d/", "broken.jpg"),
              FileFinding("/d/", "gone.jpg")},
             thumbs);
    EXPECT_NE(html.find("<img alt=\"\" width=\"160\" height=\"120\" src=\"data:image/jpeg;base64," +
                        vx::Base64("JPEGDATA") + "\">"),
              std::string::npos);
    EXPECT_NE(html.find("表示できません"), std::string::npos);
    const std::size_t gone = html.find("gone.jpg");
    ASSERT_NE(gone, std::string::npos);
    EXPECT_NE(html.find("もうありません", gone), std::string::npos);
    EXPECT_EQ(html.find("もうありません"), html.find("もうありません", gone));
}

TEST(HtmlReport, NoThumbnailsPastTheLimitAndItSaysSo)
{
    FindingList findings(vx::kThumbnailLimit + 3, FileFinding("/d/", "a.jpg"));
    FakeThumbnails thumbs;
    const std::string html = Html(findings, thumbs);
    ASSERT_EQ(thumbs.asked.size(), findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i)
        ASSERT_EQ(thumbs.asked[i].second, i < vx::kThumbnailLimit) << i;
    EXPECT_NE(html.find("2,001件目からはサムネイルを載せていません"), std::string::npos);

    FakeThumbnails few;
    EXPECT_EQ(Html({FileFinding("/d/", "a.jpg")}, few).find("サムネイルを載せていません"),
              std::string::npos);
}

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
    FakeThumbnails thumbs;
    const std::string html = Html({host}, thumbs, s);
    for (const char* text : {"アダルトサイトへのアクセス", "<dd>C:</dd>", "2026年12月4日 9:05:07",
                             "0時間1分2秒", "12,345", "Firefox・Chrome・EdgeのCookieと履歴も調べる",
                             "<th>ホスト</th>", "/home/taro/History</td>",
                             ">www.example.com</td>"})
        EXPECT_NE(html.find(text), std::string::npos) << text;
    EXPECT_TRUE(thumbs.asked.empty());   // a store is never opened for a picture

    FakeThumbnails none;
    const std::string plain = Html({FileFinding("/d/", "a.jpg")}, none);
    EXPECT_EQ(plain.find("<th>ホスト</th>"), std::string::npos);
    EXPECT_NE(plain.find("<dd>なし</dd>"), std::string::npos);
}

TEST(ReportFile, DatedNameNeverOverwritten)
{
    vxtest::TempDir tmp;
    const std::string folder = tmp.path() + "Data/";
    const vx::LocalDateTime now{2004, 12, 23, 14, 30, 0};
    auto write = [](std::string text) {
        return [text](const vx::ReportSink& sink) {
            sink(text);
            return true;
        };
    };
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

TEST(ReportFile, FailureSaysWhyInJapanese)
{
    vxtest::TempDir tmp;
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
