#pragma once
#include "scan/Findings.h"
#include <string>
#include <string_view>

namespace vx {

// Text for an HTML element or a quoted attribute: & < > " ' escaped. The input is UTF-8.
std::string HtmlEscape(std::string_view text);

// One CSV field as RFC 4180 writes it: quoted when it holds a comma, a quote, CR or LF
// (quotes doubled), and a text a spreadsheet would run as a formula (starting with '=',
// '+', '-' or '@') first given a leading apostrophe.
std::string CsvField(std::string_view text);

std::string Base64(std::string_view bytes);

// What the list shows as the finding's path, as UTF-8 with no control characters.
std::string FindingPathText(const Finding& finding);
// The host of a browser-store finding, as the list shows it; empty for others.
std::string FindingHostText(const Finding& finding);
// 拡張子, 名前, 中身, 見た目, ホスト.
std::string_view FindingKindText(FindingKind kind);
// "87" (whole percent, rounded down); "判定できず" for a file the look box could not judge;
// empty when not judged by look.
std::string LookScoreText(const Finding& finding);

} // namespace vx
