/*
 * Decodes the Punycode ("xn--") labels of a host into UTF-8 with the well-known bootstring
 * algorithm and its standard constants. DecodeIdnHost splits the host at dots and replaces each
 * ACE label that decodes fully and passes Plausible. Any other label is copied as it stands, so
 * one bad label never fails the whole host.
 */
#include "webtrace/Punycode.h"

#include <cstdint>
#include <vector>

namespace vx {

namespace {

constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kInitialBias = 72, kInitialN = 128;
// No label of a host is longer than this in either form.
constexpr std::size_t kLabelLimit = 63;

int DigitValue(char c)
{
    // 'a' to 'z' in either case are digits 0 to 25, and '0' to '9' are 26 to 35.
    if (c >= '0' && c <= '9')
        return c - '0' + 26;
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    return -1;
}

// Adapts the bias after each inserted code point. The first delta is divided by kDamp and later
// ones are halved, then the delta is scaled by the number of points so far.
std::uint32_t Adapt(std::uint32_t delta, std::uint32_t points, bool first)
{
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

bool HostAscii(std::uint32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
}

// Characters that could make a shown host read as something else, or are no character.
bool Plausible(std::uint32_t c)
{
    if (c < 0x80)
        return HostAscii(c);
    if (c < 0xA0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return false;
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
        (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || c == 0x00AD)
        return false;
    return (c & 0xFFFE) != 0xFFFE;
}

void AppendUtf8(std::uint32_t c, std::string& out)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool StartsWithAce(std::string_view label)
{
    // At least one character must follow the prefix; 'x' and 'n' may be in either case.
    return label.size() > 4 && (label[0] == 'x' || label[0] == 'X') &&
           (label[1] == 'n' || label[1] == 'N') && label[2] == '-' && label[3] == '-';
}

} // namespace

bool DecodePunycodeLabel(std::string_view input, std::string& utf8)
{
    if (input.empty() || input.size() > kLabelLimit)
        return false;
    std::vector<std::uint32_t> output;
    // The basic code points are those before the last delimiter.
    const std::size_t delimiter = input.rfind('-');
    std::size_t in = 0;
    if (delimiter != std::string_view::npos) {
        for (std::size_t i = 0; i < delimiter; ++i) {
            const auto c = static_cast<unsigned char>(input[i]);
            if (c >= 0x80)
                return false;
            output.push_back(c);
        }
        in = delimiter + 1;
    }
    std::uint32_t n = kInitialN, bias = kInitialBias, i = 0;
    bool beyondAscii = false;
    // For "mnchen-3ya", the basic part is "mnchen". The digits '3'=29, 'y'=24 and 'a'=0 give
    // i=29+24*35=869, with t of 1, 1, then 26, which ends the number. With 7 points,
    // n=128+869/7=252 (ü) and i=869%7=1, so ü goes after "m", giving "münchen".
    while (in < input.size()) {
        const std::uint32_t oldi = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (in >= input.size())
                return false;
            const int digit = DigitValue(input[in++]);
            if (digit < 0)
                return false;
            const auto d = std::uint32_t(digit);
            // Each multiply and add is checked for 32-bit overflow before it is done, and any
            // overflow rejects the label.
            if (d > (UINT32_MAX - i) / w)
                return false;
            i += d * w;
            const std::uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
            if (d < t)
                break;
            if (w > UINT32_MAX / (kBase - t))
                return false;
            w *= kBase - t;
        }
        const auto points = std::uint32_t(output.size() + 1);
        bias = Adapt(i - oldi, points, oldi == 0);
        if (i / points > UINT32_MAX - n)
            return false;
        n += i / points;
        i %= points;
        // An encoded point below 0x80 cannot occur in a valid label, so the label is refused.
        if (n < 0x80)
            return false;
        beyondAscii = true;
        output.insert(output.begin() + std::ptrdiff_t(i), n);
        // The next insertion starts just after the point inserted.
        ++i;
        if (output.size() > kLabelLimit)
            return false;
    }
    // A label with nothing encoded after its delimiter, such as "abc-", is not treated as
    // Punycode.
    if (!beyondAscii)
        return false;
    std::string out;
    for (const std::uint32_t c : output) {
        // The basic ASCII points are checked too. A single implausible point rejects the whole
        // label and leaves utf8 untouched.
        if (!Plausible(c))
            return false;
        AppendUtf8(c, out);
    }
    utf8 = std::move(out);
    return true;
}

std::string DecodeIdnHost(std::string_view host)
{
    std::string out;
    std::string label;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view part =
            host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // label is reused and is only assigned on success, so after a failed decode the raw part
        // is copied.
        if (StartsWithAce(part) && DecodePunycodeLabel(part.substr(4), label))
            out += label;
        else
            out += part;
        // Empty labels, as in "a..b", are kept, so every dot of the host is preserved.
        if (dot == std::string_view::npos)
            break;
        out += '.';
        start = dot + 1;
    }
    return out;
}

} // namespace vx
