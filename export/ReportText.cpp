/*
 * Text helpers for exporting findings: escaping for HTML and CSV, Base64, and several renderings
 * of a finding's path. PathTextForScreen gives screen text, while ExactPathText keeps each path
 * component exact. In ExactPathText a UTF-8 component is copied as is, and any other component is
 * decoded from Shift_JIS one character at a time, keeping a character only when it encodes back to
 * the same bytes; bytes that fail are written as \xNN. VisibleText turns control and invisible
 * code points into <U+XXXX> marks and replaces malformed UTF-8 with U+FFFD. The last helpers give
 * labels for finding kinds, look scores as whole percents and local times in ISO form.
 */
#include "export/ReportText.h"
#include "platform/TextEncoding.h"
#include <cmath>
#include <cstdio>
#include <ctime>

namespace vx {

// Only the five markup characters are replaced; every other byte is copied unchanged, so
// multi-byte UTF-8 passes through intact. The reserve allows an eighth extra for escapes.
std::string HtmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Example: "=1+2" becomes "'=1+2"; "  -x, y" needs both a quote and the apostrophe, giving "\"'
// -x, y\"", with the apostrophe before the leading blanks.
std::string CsvField(std::string_view text)
{
    // A spreadsheet skips leading blanks before it looks for a formula.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const bool formula = first != std::string_view::npos &&
                         (text[first] == '=' || text[first] == '+' || text[first] == '-' ||
                          text[first] == '@');
    bool quote = false;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Commas, quotes, every control byte (tab, CR and LF included) and DEL force quoting;
        // bytes of 0x80 and above do not.
        if (b == ',' || b == '"' || b < 0x20 || b == 0x7F) {
            quote = true;
            break;
        }
    }
    std::string out;
    out.reserve(text.size() + 3);
    if (quote)
        out += '"';
    if (formula)
        out += '\'';
    for (const char c : text) {
        // An embedded quote is doubled, as CSV requires inside a quoted field.
        if (c == '"')
            out += '"';
        out += c;
    }
    if (quote)
        out += '"';
    return out;
}

// Standard alphabet with '=' padding. Example: "M" (0x4D) gives v = 0x4D0000; v >> 18 is 19,
// giving 'T', and the next six bits are 16, giving 'Q', so the result is "TQ==".
std::string Base64(std::string_view bytes)
{
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                           (unsigned char)bytes[i + 2];
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    // One or two bytes remain: one remaining byte gives two digits and "==", two give three digits
    // and "=".
    if (i < bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size())
            v |= (unsigned char)bytes[i + 1] << 8;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string FindingPathText(const Finding& finding)
{
    // A host finding shows its store path; every other kind shows folder and name joined.
    if (finding.kind == FindingKind::Host)
        return PathTextForScreen(finding.storePath);
    return PathTextForScreen(finding.folder + finding.name);
}

std::string FindingHostText(const Finding& finding)
{
    // A host is no path: a '/' in it is not a folder boundary, but the screen's rule for
    // bytes that are not UTF-8 and for control characters is the same.
    return finding.kind == FindingKind::Host ? PathTextForScreen(finding.host) : std::string();
}

namespace {

// A byte that can open a two-byte Shift_JIS character: 0x81–0x9F or 0xE0–0xFC.
bool IsSjisLeadByte(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool IsSjisTrailByte(unsigned char b)
{
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// Writes a backslash, 'x' and two uppercase hex digits, so 0xA5 becomes "\xA5".
void AppendHexByte(unsigned char b, std::string& out)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

// A component that is not UTF-8, one character at a time: a character counts as decoded
// only when it encodes back to its own bytes (several code page 932 codes share one
// character, and those would not).
void AppendShiftJisExact(std::string_view part, std::string& out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(part.data());
    std::size_t i = 0;
    while (i < part.size()) {
        if (s[i] < 0x80) {
            out += part[i++];
            continue;
        }
        // Two bytes are taken only when a valid trail byte follows a lead byte; otherwise the byte
        // is tried alone.
        const std::size_t len =
            IsSjisLeadByte(s[i]) && i + 1 < part.size() && IsSjisTrailByte(s[i + 1]) ? 2 : 1;
        const std::string_view unit = part.substr(i, len);
        const std::string decoded = FromShiftJis(unit);
        // Decoding that yields U+FFFD, or whose re-encoding differs from the bytes, is rejected.
        if (decoded.find("\xEF\xBF\xBD") == std::string::npos && ToShiftJis(decoded) == unit) {
            out += decoded;
            i += len;
        } else {
            // Only the lead byte is given up on: the next one may be a character of its own.
            AppendHexByte(s[i], out);
            ++i;
        }
    }
}

} // namespace

// Each component between slashes is judged on its own, so a UTF-8 folder and a Shift_JIS name both
// come out right. "a/" yields "a", a slash, then an empty last part, giving "a/"; empty input
// yields "".
std::string ExactPathText(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('/', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string_view part = bytes.substr(start, end - start);
        if (IsUtf8(part))
            out += part;
        else
            AppendShiftJisExact(part, out);
        // Leaving here before the slash is added keeps the output from gaining a trailing slash
        // the input lacks.
        if (end == bytes.size())
            break;
        out += '/';
        start = end + 1;
    }
    return out;
}

std::string FindingPathExact(const Finding& finding)
{
    if (finding.kind == FindingKind::Host)
        return ExactPathText(finding.storePath);
    return ExactPathText(finding.folder + finding.name);
}

std::string FindingHostExact(const Finding& finding)
{
    return finding.kind == FindingKind::Host ? ExactPathText(finding.host) : std::string();
}

namespace {

// Characters that show nothing themselves: Unicode's format characters (category Cf),
// line and paragraph separators.
bool IsInvisible(char32_t c)
{
    static constexpr struct {
        char32_t from, to;
    } kRanges[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    // The ranges start at 0x00AD, so anything below it is visible without scanning the table.
    if (c < 0x00AD)
        return false;
    for (const auto& r : kRanges)
        if (c >= r.from && c <= r.to)
            return true;
    return false;
}

// The code point of the well-formed UTF-8 sequence at s and its length, or length 0.
std::size_t DecodeUtf8(const unsigned char* s, std::size_t left, char32_t& c)
{
    // Rejects C0 and C1 leads (always overlong), leads above F4, bad continuation bytes, overlong
    // forms via `min`, surrogates and values past 0x10FFFF. Example: E2 80 8B gives 2, then 0x80,
    // then 0x200B, length 3.
    const unsigned char b = s[0];
    std::size_t n;
    char32_t min;
    if (b < 0x80) {
        c = b;
        return 1;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (left < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (s[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

// Printable ASCII is copied directly. A malformed byte becomes U+FFFD and only that one byte is
// skipped, so decoding resynchronises at the next byte. Example: a tab decodes to 9, which is
// below 0x20, so it is written as "<U+0009>".
std::string VisibleText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        if (s[i] >= 0x20 && s[i] < 0x7F) {
            out += utf8[i++];
            continue;
        }
        char32_t c = 0;
        const std::size_t len = DecodeUtf8(s + i, utf8.size() - i, c);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || IsInvisible(c)) {
            char code[16];
            // The width is at least four hex digits, so code points above 0xFFFF come out longer,
            // such as "<U+E0001>".
            std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(c));
            out += code;
        } else {
            out.append(utf8.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::string_view FindingKindText(FindingKind kind)
{
    switch (kind) {
    case FindingKind::Extension: return "拡張子";
    case FindingKind::Name: return "名前";
    case FindingKind::Content: return "中身";
    case FindingKind::Look: return "見た目";
    case FindingKind::Host: return "ホスト";
    }
    // A value outside the enum gives an empty label.
    return {};
}

std::string LookScoreText(const Finding& finding)
{
    if (!finding.lookScore)
        return finding.lookNotJudged ? "判定できず" : std::string();
    // fmax returns its non-NaN argument, so a NaN score becomes 0. Example: 0.5 gives "50", and
    // 1.3 clamps to "100".
    const float clamped = std::fmin(std::fmax(*finding.lookScore, 0.0f), 1.0f);
    return std::to_string(static_cast<int>(std::floor(clamped * 100.0f)));
}

std::string LocalIsoTime(std::int64_t secondsSince1970)
{
    // Up to the end of year 9999 in any time zone.
    constexpr std::int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z
    // Zero, negative times and times past the end of year 9999 give empty text.
    if (secondsSince1970 <= 0 || secondsSince1970 > kLast)
        return {};
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    // A zone ahead of UTC can push the last accepted instant into year 10000; that case, and a
    // failed conversion, give empty text.
    if (!localtime_r(&t, &local) || local.tm_year + 1900 < 1 || local.tm_year + 1900 > 9999)
        return {};
    char text[80];
    // Four-digit year, then month and day, 'T', and a 24-hour clock, with no zone suffix.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

} // namespace vx
