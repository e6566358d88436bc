/*
 * Pulls site hosts out of text cookie files whose records end with a line holding only "*".
 * ReadCookieFileHosts opens a listed file; ReadHosts reads at most kCookieFileReadLimit bytes and
 * notes whether that was the whole file; CookieRecordHosts then parses the text.
 * JudgeCookieCandidate decides from the name when it can, and otherwise passes the hosts it read
 * to JudgeCookieFile.
 */
#include "webtrace/CookieFile.h"
#include "webtrace/Hosts.h"
#include "platform/ListedFiles.h"
#include "scan/ScanState.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace vx {

namespace {

bool PlausibleHost(std::string_view host)
{
    return !host.empty() && std::none_of(host.begin(), host.end(), [](char c) {
        return (unsigned char)c <= 0x20 || c == 0x7F;
    });
}

} // namespace

// Each line, with a trailing CR removed, counts toward the current record, and a "*" line closes
// it. Only when the "*" is the ninth line does the third line, cut at its first '/', become a
// host, after NormalizeHost, PlausibleHost and a dedup that keeps first-seen order. With whole
// false, a final line lacking its newline is dropped.
std::vector<std::string> CookieRecordHosts(std::string_view text, bool whole)
{
    std::vector<std::string> hosts;
    std::string_view third;
    int linesInRecord = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            if (!whole)
                break;   // cut off by the read limit: not a whole line
            end = text.size();
        }
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ++linesInRecord;
        if (linesInRecord == 3)
            third = line;
        if (line == "*") {
            if (linesInRecord == 9) {
                const std::string host = NormalizeHost(third.substr(0, third.find('/')));
                if (PlausibleHost(host) && std::find(hosts.begin(), hosts.end(), host) == hosts.end())
                    hosts.push_back(host);
            }
            linesInRecord = 0;
        }
    }
    return hosts;
}

namespace {

bool ReadHosts(const UniqueFd& file, std::vector<std::string>& hosts)
{
    if (!file.ok())
        return false;
    std::string text(kCookieFileReadLimit, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(file.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    text.resize(got);
    char more = 0;
    // A read that filled the limit counts as whole only if a one-byte probe then reaches end of
    // file.
    const bool whole = got < kCookieFileReadLimit || read(file.get(), &more, 1) == 0;
    hosts = CookieRecordHosts(text, whole);
    return true;
}

} // namespace

bool ReadCookieFileHosts(const std::string& root, const std::string& folder,
                         const std::string& name, std::vector<std::string>& hosts)
{
    hosts.clear();
    return ReadHosts(OpenListedFile(root, folder, name), hosts);
}

bool JudgeCookieCandidate(int target, const std::string& root, const std::string& folder,
                          const std::string& name, bool byName)
{
    const bool unknownWeb = target == tmUnknownWeb;
    if (byName != unknownWeb)
        return byName;   // matched by name, or (unknown-web) a known name
    // The read's success is not checked; if it fails, hosts stays empty.
    std::vector<std::string> hosts;
    ReadCookieFileHosts(root, folder, name, hosts);
    return JudgeCookieFile(target, byName, hosts);
}

} // namespace vx
