// Writes one language's manual page from the bilingual source (data/manual/vexilo.1.in).
//   make_manual ja|en VERSION SOURCE OUTPUT
// A source line "ja TEXT" is Japanese only, "en TEXT" English only, any other line is in
// both; @VERSION@ becomes the version. Japanese text gets what groff lacks for it: a break
// point between two characters (none before a closing mark or after an opening one), and
// a line that runs on into the next Japanese line without the space a line end makes (the
// break points go into the English page too, for the Japanese names of the window's items).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The code point at `s[i]` and its length in bytes (a stray byte counts as itself).
char32_t At(const std::string& s, std::size_t i, std::size_t* len)
{
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (i + n > s.size())
        n = 1;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    *len = n;
    return c;
}

bool Wide(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Marks no line may start with, or end with.
bool Closing(char32_t c)
{
    static const std::u32string marks = U"、。，．）」』】〕・ー：；？！ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ々）";
    return marks.find(c) != std::u32string::npos;
}
bool Opening(char32_t c)
{
    static const std::u32string marks = U"「『（【〔";
    return marks.find(c) != std::u32string::npos;
}

// The line with a break point (\:) between two characters where one is wide and the rules
// allow it. Escapes (a backslash and what follows) are left whole.
std::string WithBreakPoints(const std::string& line)
{
    std::string out;
    char32_t previous = 0;
    bool previousWide = false;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            // \X, \(xx, \[...], \fB ...: copied as they are; no break point next to them.
            std::size_t end = i + 2;
            if (end <= line.size() && line[i + 1] == '(')
                end = i + 4;
            else if (end <= line.size() && line[i + 1] == '[')
                end = line.find(']', i) + 1;
            else if (end <= line.size() && line[i + 1] == 'f')
                end = i + 3;
            end = std::min(end, line.size());
            // A font change is no character: the break rules look through it.
            const bool font = line[i + 1] == 'f';
            out.append(line, i, end - i);
            i = end;
            if (!font) {
                previous = 0;
                previousWide = false;
            }
            continue;
        }
        std::size_t len = 1;
        const char32_t c = At(line, i, &len);
        const bool wide = Wide(c);
        if (previous && (wide || previousWide) && !Closing(c) && !Opening(previous) && c != ' ' &&
            previous != ' ')
            out += "\\:";
        out.append(line, i, len);
        previous = c;
        previousWide = wide;
        i += len;
    }
    return out;
}

// Font changes (\fB, \fR, ...) at the line's end or start do not count.
std::string WithoutFonts(std::string s)
{
    for (std::size_t at; (at = s.find("\\f")) != std::string::npos;)
        s.erase(at, std::min<std::size_t>(3, s.size() - at));
    return s;
}

bool EndsWide(const std::string& line)
{
    const std::string s = WithoutFonts(line);
    std::size_t i = s.size();
    while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80)
        --i;
    if (i == 0)
        return false;
    std::size_t len;
    return Wide(At(s, i - 1, &len));
}

bool StartsWide(const std::string& line)
{
    const std::string s = WithoutFonts(line);
    std::size_t len;
    return !s.empty() && Wide(At(s, 0, &len));
}

bool IsText(const std::string& s)
{
    return !s.empty() && s[0] != '.' && s[0] != '\'';
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5 || (std::string(argv[1]) != "ja" && std::string(argv[1]) != "en")) {
        std::cerr << "usage: make_manual ja|en VERSION SOURCE OUTPUT\n";
        return 2;
    }
    const std::string lang = argv[1], version = argv[2];
    std::ifstream in(argv[3]);
    if (!in) {
        std::cerr << "make_manual: cannot read " << argv[3] << "\n";
        return 1;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("ja ", 0) == 0 || line == "ja" || line.rfind("en ", 0) == 0 || line == "en") {
            if (line.compare(0, 2, lang) != 0)
                continue;
            line.erase(0, line.size() > 2 ? 3 : 2);
        }
        for (std::size_t at; (at = line.find("@VERSION@")) != std::string::npos;)
            line.replace(at, 9, version);
        lines.push_back(line);
    }
    std::ostringstream out;
    out << ".\\\" Made by data/manual/make_manual from data/manual/vexilo.1.in; edit that.\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        // Japanese words in the English page break as they do in the Japanese one.
        if (line.rfind(".\\\"", 0) != 0)
            line = WithBreakPoints(line);
        if (lang == "ja") {
            // Japanese runs on from one source line to the next without a space, next to
            // Latin words too.
            if (IsText(lines[i]) && i + 1 < lines.size() && IsText(lines[i + 1]) &&
                (EndsWide(lines[i]) || StartsWide(lines[i + 1]))) {
                const std::string here = WithoutFonts(lines[i]), next = WithoutFonts(lines[i + 1]);
                std::size_t len;
                std::size_t last = here.size() - 1;
                while (last > 0 && (static_cast<unsigned char>(here[last]) & 0xC0) == 0x80)
                    --last;
                if (!Opening(At(here, last, &len)) && !Closing(At(next, 0, &len)))
                    line += "\\:";
                line += "\\c";
            }
        }
        out << line << '\n';
    }
    std::ofstream file(argv[4], std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file) {
        std::cerr << "make_manual: cannot write " << argv[4] << "\n";
        return 1;
    }
    return 0;
}
