#include "export/ReportText.h"
#include "platform/TextEncoding.h"
#include <cmath>

namespace vx {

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

std::string CsvField(std::string_view text)
{
    std::string value;
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@'))
        value = "'";
    value += text;
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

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

std::string_view FindingKindText(FindingKind kind)
{
    switch (kind) {
    case FindingKind::Extension: return "拡張子";
    case FindingKind::Name: return "名前";
    case FindingKind::Content: return "中身";
    case FindingKind::Look: return "見た目";
    case FindingKind::Host: return "ホスト";
    }
    return {};
}

std::string LookScoreText(const Finding& finding)
{
    if (!finding.lookScore)
        return finding.lookNotJudged ? "判定できず" : std::string();
    const float clamped = std::fmin(std::fmax(*finding.lookScore, 0.0f), 1.0f);
    return std::to_string(static_cast<int>(std::floor(clamped * 100.0f)));
}

} // namespace vx
