#pragma once
#include "scan/Findings.h"
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// Text for an HTML element or a quoted attribute: & < > " ' escaped. The input is UTF-8.
std::string HtmlEscape(std::string_view text);

// One CSV field as RFC 4180 writes it: quoted when it holds a comma, a quote or any control
// character (quotes doubled; CR, LF, tab and the rest kept as they are), and a text a
// spreadsheet would run as a formula (whose first character after any blanks, tabs, CR
// and LF is '=', '+', '-' or '@') first given a leading apostrophe.
std::string CsvField(std::string_view text);

std::string Base64(std::string_view bytes);

// What the list shows as the finding's path, as UTF-8 with no control characters.
std::string FindingPathText(const Finding& finding);
// The host of a browser-store finding, as the list shows it; empty for others.
std::string FindingHostText(const Finding& finding);

// A name's bytes as UTF-8 from which they can be told exactly, taken one path component at
// a time: a UTF-8 component as it is (control characters included), a Shift-JIS one
// decoded, and any byte of it that does not decode to a character that encodes back to it
// written as \xNN (two upper-case hex digits).
std::string ExactPathText(std::string_view bytes);
// The finding's path and host (empty for a file) as ExactPathText gives them.
std::string FindingPathExact(const Finding& finding);
std::string FindingHostExact(const Finding& finding);

// UTF-8 for a page: every character that shows nothing or changes how its neighbours show
// (controls, C1 controls, the invisible format characters such as the bidirectional
// overrides and zero-width marks, line and paragraph separators) written as <U+XXXX>, so
// that a name can neither hide part of itself nor read backwards. A byte that is not
// UTF-8 becomes U+FFFD.
std::string VisibleText(std::string_view utf8);

// 拡張子, 名前, 中身, 見た目, ホスト.
std::string_view FindingKindText(FindingKind kind);
// "87" (whole percent, rounded down); "判定できず" for a file the look box could not judge;
// empty when not judged by look.
std::string LookScoreText(const Finding& finding);

// A visit time (seconds since 1970, UTC) as local time, "2026-12-14T16:21:05"; empty when
// unknown (0) or not a time a calendar of four-digit years can show.
std::string LocalIsoTime(std::int64_t secondsSince1970);

} // namespace vx
