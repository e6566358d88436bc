/*
 * Turns a finding list into the two report files and saves them. WriteHtmlReport and
 * WriteCsvReport push their text through a Buffered, which hands the ReportSink pieces of about
 * 256 KiB; both check the cancel flag as the rows go and return false when it is set. The HTML
 * page puts every outside text through PageText and asks a ThumbnailSource for each row's picture.
 * SaveReportFile runs either writer with a sink that appends to a private TempFile, then publishes
 * the file under the dated name or a numbered one beside it.
 */
#include "export/Reports.h"
#include "export/ResultFile.h"
#include "export/ReportText.h"
#include "export/SaveResults.h"
#include <cerrno>

namespace vx {

using namespace resultfile;

namespace {

// Pieces collect until the buffer reaches this size; one large piece can carry it past, so a chunk
// handed on may be bigger.
constexpr std::size_t kFlushBytes = 256 * 1024;

// Collects small pieces and hands them to the sink in large ones.
class Buffered {
public:
    // The sink is held by reference and must outlive this object; the extra reserve leaves room
    // for a usual piece that crosses the threshold.
    explicit Buffered(const ReportSink& sink) : sink_(sink) { buffer_.reserve(kFlushBytes + 4096); }
    // Destruction does not flush: when a writer returns early on cancel, whatever is still
    // buffered never reaches the sink.
    ~Buffered() = default;
    Buffered& operator<<(std::string_view text)
    {
        buffer_ += text;
        if (buffer_.size() >= kFlushBytes)
            Flush();
        return *this;
    }
    void Flush()
    {
        if (!buffer_.empty())
            sink_(buffer_);
        buffer_.clear();
    }

private:
    const ReportSink& sink_;
    std::string buffer_;
};

// A null pointer means the report cannot be cancelled; only the flag itself is read, so relaxed
// ordering is enough.
bool Cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Pads to two digits: 5 gives "05", 42 stays "42".
std::string Two(int n)
{
    std::string text = std::to_string(n);
    if (n < 10)
        text.insert(text.begin(), '0');
    return text;
}

// Only minutes and seconds are padded: 9:05:03 on 2026/12/14 gives 2026年12月14日 9:05:03.
std::string DateTimeText(const LocalDateTime& t)
{
    return std::to_string(t.year) + "年" + std::to_string(t.month) + "月" + std::to_string(t.day) +
           "日 " + std::to_string(t.hour) + ":" + Two(t.minute) + ":" + Two(t.second);
}

std::string GroupedNumber(std::uint64_t n)
{
    const std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that starts a group of three counted from the right:
        // 1234567 has seven digits, so commas fall before indexes 1 and 4, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// The suffix the list shows after the size, as its own column.
std::string JudgementText(const Finding& f)
{
    std::string text(FindingKindText(f.kind));
    if (!f.contentType.empty())
        text += ": " + f.contentType;
    // A look score follows the kind; a finding of another kind first adds 、見た目, so the word is not
    // repeated for a look finding scored 87, which reads as its kind text then ": 成人向け 87%".
    if (f.lookScore) {
        if (f.kind != FindingKind::Look)
            text += "、見た目";
        text += ": 成人向け " + LookScoreText(f) + "%";
    } else if (f.lookNotJudged) {
        text += "、見た目: 判定できず";
    }
    return text;
}

// No scripts, frames or remote loads; inline style only, for kStyle; images only from data: URIs
// so the embedded thumbnails still show; no form posts or base URL changes.
constexpr std::string_view kContentPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; form-action 'none'; "
    "base-uri 'none'";

// On narrow screens the table becomes stacked blocks and each cell shows its data-label as a
// heading, which is why every cell carries one; in print the header row repeats on each page.
constexpr std::string_view kStyle = R"(
body{font-family:"IPAPGothic","IPAGothic","Noto Sans CJK JP",sans-serif;margin:16px;color:#111;background:#fff}
h1{font-size:1.4em;margin:0 0 .6em}
dl.summary{display:grid;grid-template-columns:max-content 1fr;gap:2px 14px;margin:0 0 1em}
dl.summary dt{font-weight:bold}
dl.summary dd{margin:0;overflow-wrap:anywhere}
p.note{background:#fff6d0;border:1px solid #e0c860;padding:6px 8px}
table{border-collapse:collapse;width:100%}
th,td{border:1px solid #bbb;padding:4px 6px;vertical-align:top;text-align:left}
th{background:#eee;white-space:nowrap}
td.path,td.host{overflow-wrap:anywhere;word-break:break-all}
td.num,td.size{text-align:right}
td.num,td.size,td.kind,td.result,td.time{white-space:nowrap}
td.pic{width:164px;text-align:center;vertical-align:middle}
td.pic img{display:block;margin:auto}
.ph{display:inline-block;width:120px;height:90px;line-height:90px;background:#e8e8e8;color:#666;font-size:12px}
.gone{color:#b00000;font-size:.9em}
@page{size:A4;margin:12mm}
@media print{body{margin:0;font-size:9pt}thead{display:table-header-group}tr{break-inside:avoid}th{background:none}}
@media (max-width:640px){body{margin:8px}dl.summary{grid-template-columns:1fr}dl.summary dd{margin-bottom:4px}
table,tbody,tr,td{display:block;width:auto}thead{display:none}tr{border:1px solid #bbb;margin:0 0 8px}td{border:none}
td:empty{display:none}td[data-label]::before{content:attr(data-label) "：";font-weight:bold}td.num,td.size{text-align:left}td.kind,td.result{white-space:normal}td.pic{width:auto;text-align:left}td.pic img{margin:0}}
)";

// A text from outside (a name, a host) for the page: exact, with nothing hidden.
std::string PageText(const std::string& exact)
{
    // VisibleText runs first so the <U+XXXX> marks it writes are escaped too and show as text; the
    // other order would hand them to the browser as tags.
    return HtmlEscape(VisibleText(exact));
}

std::string StoresText(const StoreTally& t)
{
    // Example: 3 stores found, 1 read whole, 1 in part and 1234 rows give
    // 3件中2件を読み取り（うち1件は一部のみ）、1,234行.
    if (t.found == 0)
        return "見つかりませんでした";
    std::string text = GroupedNumber(t.found) + "件中" + GroupedNumber(t.readWhole + t.readInPart) +
                       "件を読み取り";
    if (t.readInPart > 0)
        text += "（うち" + GroupedNumber(t.readInPart) + "件は一部のみ）";
    return text + "、" + GroupedNumber(t.rows) + "行";
}

void Summary(Buffered& out, const ScanSummary& s, std::size_t count)
{
    auto item = [&out](std::string_view label, const std::string& value) {
        out << "<dt>" << label << "</dt><dd>" << PageText(value) << "</dd>\n";
    };
    out << "<dl class=\"summary\">\n";
    item("調査対象", s.target);
    if (!s.drive.empty())
        item("ドライブ", s.drive);
    // Without a folder list the scan root alone is shown; with one, each folder gets its own line
    // and one that could not be opened is marked.
    if (s.folders.empty()) {
        item("調査したフォルダ", ExactPathText(s.root));
    } else {
        out << "<dt>調査したフォルダ</dt><dd>";
        for (std::size_t i = 0; i < s.folders.size(); ++i) {
            out << (i > 0 ? "<br>" : "") << PageText(ExactPathText(s.folders[i].path));
            if (!s.folders[i].listed)
                out << "（開けませんでした）";
        }
        out << "</dd>\n";
    }
    if (s.stores)
        item("ブラウザの記録", StoresText(*s.stores));
    item("調査開始", DateTimeText(s.started));
    item("経過時間", s.elapsed);
    item("アクセス数", GroupedNumber(s.entriesVisited));
    item("検出数", GroupedNumber(s.findings));
    std::string optIns;
    for (const std::string& o : s.optIns) {
        if (!optIns.empty())
            optIns += "、";
        optIns += o;
    }
    item("追加の判定", optIns.empty() ? std::string("なし") : optIns);
    out << "</dl>\n";
    // With 2,001 or more findings the note says thumbnails stop at row 2,001, the same index at
    // which WriteHtmlReport stops asking for pictures.
    if (count > kThumbnailLimit)
        out << "<p class=\"note\">検出が" << GroupedNumber(kThumbnailLimit)
            << "件を超えるため、" << GroupedNumber(kThumbnailLimit + 1)
            << "件目からはサムネイルを載せていません。</p>\n";
}

void PictureCell(Buffered& out, const Thumbnail& t)
{
    out << "<td class=\"pic\" data-label=\"画像\">";
    // Made embeds the JPEG as a data: URI, the only image source the page policy allows; None
    // leaves the cell empty, so the narrow layout hides it.
    if (t.state == Thumbnail::State::Made) {
        out << "<img alt=\"\" width=\"" << std::to_string(t.width) << "\" height=\""
            << std::to_string(t.height) << "\" src=\"data:image/jpeg;base64,";
        out << Base64(t.jpeg) << "\">";
    } else if (t.state == Thumbnail::State::Undecodable) {
        out << "<span class=\"ph\"";
        if (!t.reason.empty())
            out << " title=\"" << HtmlEscape(t.reason) << "\"";
        out << ">表示できません</span>";
    }
    out << "</td>";
}

} // namespace

bool WriteHtmlReport(const ScanSummary& summary, const FindingList& findings,
                     ThumbnailSource& thumbnails, const ReportSink& sink,
                     const std::atomic<bool>* cancel)
{
    Buffered out(sink);
    // A first pass decides the columns: the picture column appears when any finding is not a host,
    // the host and last-visit columns when any is; other rows leave those cells blank.
    bool hosts = false, files = false;
    for (const Finding& f : findings) {
        hosts = hosts || f.kind == FindingKind::Host;
        files = files || f.kind != FindingKind::Host;
    }

    // The page shows what came from the disk under inspection: nothing may run, load, send
    // or redirect, whatever a name holds.
    out << "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"" << kContentPolicy << "\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>検出結果 "
        << HtmlEscape(DateTimeText(summary.started)) << "</title>\n<style>" << kStyle
        << "</style>\n</head>\n<body>\n<h1>Vexilo 検出結果</h1>\n";
    Summary(out, summary, findings.size());
    out << "<table>\n<thead><tr><th>番号</th>" << (files ? "<th>画像</th>" : "") << "<th>パス</th>";
    if (hosts)
        out << "<th>ホスト</th><th>最終アクセス</th>";
    out << "<th>サイズ</th><th>判定</th><th>結果</th></tr></thead>\n<tbody>\n";

    for (std::size_t i = 0; i < findings.size(); ++i) {
        // Checked before every row, since a thumbnail can take long; on cancel nothing more
        // reaches the sink.
        if (Cancelled(cancel))
            return false;
        const Finding& f = findings[i];
        // Hosts have no file and get an empty None thumbnail; files past kThumbnailLimit still
        // ask, with no picture wanted, whether the file is still there.
        const Thumbnail t = f.kind == FindingKind::Host ? Thumbnail{}
                                                        : thumbnails.For(f, i < kThumbnailLimit);
        out << "<tr><td class=\"num\" data-label=\"番号\">" << std::to_string(i + 1) << "</td>";
        if (files)
            PictureCell(out, t);
        out << "<td class=\"path\" data-label=\"パス\">" << PageText(FindingPathExact(f));
        // A vanished file is flagged under its path, so the note shows even past the thumbnail
        // limit.
        if (t.state == Thumbnail::State::Gone)
            out << "<div class=\"gone\">このファイルは見つかった場所にもうありません。</div>";
        out << "</td>";
        if (hosts) {
            out << "<td class=\"host\" data-label=\"ホスト\">" << PageText(FindingHostExact(f))
                << "</td><td class=\"time\" data-label=\"最終アクセス\">";
            // "2026-12-14T16:21:05" stays whole in the datetime attribute and shows as 2026-12-14
            // 16:21:05; an unknown time leaves the cell empty.
            if (const std::string time = LocalIsoTime(f.lastVisit); !time.empty())
                out << "<time datetime=\"" << time << "\">" << time.substr(0, 10) << " "
                    << time.substr(11) << "</time>";
            out << "</td>";
        }
        out << "<td class=\"size\" data-label=\"サイズ\">"
            << (f.kind == FindingKind::Host ? std::string() : HtmlEscape(f.sizeText)) << "</td>"
            << "<td class=\"kind\" data-label=\"判定\">" << HtmlEscape(JudgementText(f)) << "</td>"
            << "<td class=\"result\" data-label=\"結果\">" << HtmlEscape(f.status)
            << "</td></tr>\n";
    }
    out << "</tbody>\n</table>\n</body>\n</html>\n";
    // Sends the tail still in the buffer; without it the end of the page would be lost.
    out.Flush();
    return true;
}

bool WriteCsvReport(const FindingList& findings, const ReportSink& sink,
                    const std::atomic<bool>* cancel)
{
    Buffered out(sink);
    // The UTF-8 byte-order mark lets a spreadsheet read the Japanese header and names in the right
    // encoding.
    out << "\xEF\xBB\xBF"
           "パス,サイズ(バイト),サイズ,種別,中身の種類,見た目の点数,結果,ホスト,最終アクセス\r\n";
    for (std::size_t i = 0; i < findings.size(); ++i) {
        // Checked only on rows 0, 1024, 2048 and so on, since a CSV row is cheap to write.
        if ((i & 1023) == 0 && Cancelled(cancel))
            return false;
        const Finding& f = findings[i];
        const bool host = f.kind == FindingKind::Host;
        // The path and host exactly, control characters included: a quoted field may hold
        // any byte.
        out << CsvField(FindingPathExact(f)) << ","
            << (host ? std::string() : std::to_string(f.size)) << ","
            << CsvField(host ? std::string() : f.sizeText) << "," << FindingKindText(f.kind) << ","
            << CsvField(f.contentType) << "," << LookScoreText(f) << "," << CsvField(f.status)
            << "," << CsvField(FindingHostExact(f)) << "," << LocalIsoTime(f.lastVisit)
            << "\r\n";
    }
    out.Flush();
    return true;
}

std::string ReportFileName(const LocalDateTime& now, std::string_view extension)
{
    std::string name = ResultsFileName(now);
    // The results file name ends in .txt, so its last four characters are cut before the new
    // extension goes on.
    name.resize(name.size() - 4);   // ".txt"
    return name + "." + std::string(extension);
}

std::string SaveReportFile(const std::string& resultsFolder, const LocalDateTime& now,
                           std::string_view extension,
                           const std::function<bool(const ReportSink&)>& write)
{
    const std::string folder = EnsureFolder(resultsFolder);
    const std::string designed = ReportFileName(now, extension);
    const std::string designedPath = folder + designed;

    // Thumbnails of the very pictures looked for, and where they are: for this user only.
    TempFile temp(folder, designed, 0600);
    // A write error throws out of the writer naming the final path; then, as on cancel, the
    // TempFile destructor deletes the partial file.
    if (!write([&](std::string_view piece) { temp.Append(piece, designedPath); }))
        return {};
    // The content is on the disk and the file closed before any name points at it.
    temp.Finish(designedPath);

    // The designed name less its dot and extension, so the second try for a csv report is
    // stem_2.csv.
    const std::string stem = designed.substr(0, designed.size() - extension.size() - 1);
    constexpr unsigned kMaxNumber = 10000;
    for (unsigned number = 1; number <= kMaxNumber; ++number) {
        const std::string target =
            folder + (number < 2 ? designed
                                 : stem + "_" + std::to_string(number) + "." + std::string(extension));
        // PublishNew never replaces: a name already taken, even one taken a moment ago, just moves
        // the loop to the next number.
        if (!PublishNew(temp.path(), target))
            continue;
        // Keep stops the destructor deleting the temporary name; the folder sync makes the new
        // entry survive a crash.
        temp.Keep();
        SyncFolder(folder);
        return target;
    }
    Fail(designedPath, EEXIST);
}

} // namespace vx
