#include "platform/TextEncoding.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <stdexcept>

namespace vx {

namespace {

// One converter per direction and thread; iconv_t must not be shared between threads.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("no iconv conversion from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of [in, in+len) and appends it to `out`. Returns the number of bytes
    // consumed: less than len when iconv stopped at an unconvertible or invalid sequence.
    std::size_t Append(const char* in, std::size_t len, std::string& out)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);   // initial shift state
        char* src = const_cast<char*>(in);
        std::size_t left = len;
        while (left > 0) {
            char buf[1024];
            char* dst = buf;
            std::size_t room = sizeof buf;
            const std::size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buf, static_cast<std::size_t>(dst - buf));
            if (r == static_cast<std::size_t>(-1) && errno != E2BIG)
                break;
        }
        return len - left;
    }

private:
    iconv_t cd_;
};

Converter& ToSjis()
{
    thread_local Converter c("CP932", "UTF-8");
    return c;
}

Converter& FromSjis()
{
    thread_local Converter c("UTF-8", "CP932");
    return c;
}

// Length of the well-formed UTF-8 sequence at s (no overlongs, no surrogates, at most
// U+10FFFF), or 0 when the bytes there are not one.
std::size_t Utf8SequenceLength(const unsigned char* s, std::size_t left)
{
    const unsigned char b = s[0];
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;   // allowed range of the second byte
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (left < n || s[1] < lo || s[1] > hi)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (s[i] < 0x80 || s[i] > 0xBF)
            return 0;
    return n;
}

bool IsSjisLead(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool IsSjisTrail(unsigned char b)
{
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

} // namespace

std::string ToShiftJis(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII is the same in both; copy runs of it without the converter.
        std::size_t j = i;
        while (j < n && s[j] < 0x80)
            ++j;
        out.append(utf8.data() + i, j - i);
        i = j;
        if (i == n)
            break;
        // A run of well-formed multi-byte characters goes to iconv in one call.
        while (j < n && s[j] >= 0x80) {
            const std::size_t len = Utf8SequenceLength(s + j, n - j);
            if (len == 0)
                break;
            j += len;
        }
        while (i < j) {
            i += ToSjis().Append(utf8.data() + i, j - i, out);
            if (i < j) {   // a character with no Shift-JIS form
                out += '?';
                i += Utf8SequenceLength(s + i, n - i);
            }
        }
        if (i < n && s[i] >= 0x80 && Utf8SequenceLength(s + i, n - i) == 0) {
            out += '?';   // one for each byte that is not UTF-8
            ++i;
        }
    }
    return out;
}

std::string FromShiftJis(std::string_view sjis)
{
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(sjis.size() * 3 / 2);
    const auto* s = reinterpret_cast<const unsigned char*>(sjis.data());
    const std::size_t n = sjis.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t j = i;
        while (j < n && s[j] < 0x80)
            ++j;
        out.append(sjis.data() + i, j - i);
        i = j;
        if (i == n)
            break;
        while (j < n && s[j] >= 0x80)
            j += (IsSjisLead(s[j]) && j + 1 < n) ? 2 : 1;   // a trail byte may be ASCII
        if (j > n)
            j = n;
        i += FromSjis().Append(sjis.data() + i, j - i, out);
        if (i < j) {
            out += kReplacement;
            i += (IsSjisLead(s[i]) && i + 1 < n && IsSjisTrail(s[i + 1])) ? 2 : 1;
        }
    }
    return out;
}

bool IsUtf8(std::string_view bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const std::size_t len = Utf8SequenceLength(s + i, n - i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

namespace {

bool IsControl(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

// Neither a Shift-JIS trail byte nor part of a UTF-8 sequence is ever below 0x40 or 0x7F,
// so both the split at '/' and the replacement work on either form's bytes.
template <typename Convert>
std::string PerComponent(std::string_view text, Convert convert)
{
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view part = text.substr(start, end - start);
        const std::size_t from = out.size();
        convert(part, out);
        for (std::size_t i = from; i < out.size(); ++i)
            if (IsControl(out[i]))
                out[i] = '?';
        if (end == text.size())
            break;
        out += '/';
        start = end + 1;
    }
    return out;
}

} // namespace

std::string PathTextToShiftJis(std::string_view text)
{
    return PerComponent(text, [](std::string_view part, std::string& out) {
        if (IsUtf8(part))
            out += ToShiftJis(part);
        else
            out.append(part);
    });
}

std::string PathTextForScreen(std::string_view text)
{
    return PerComponent(text, [](std::string_view part, std::string& out) {
        if (IsUtf8(part))
            out.append(part);
        else
            out += FromShiftJis(part);
    });
}

} // namespace vx
