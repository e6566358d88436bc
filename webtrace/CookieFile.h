#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// At most this much of a cookie file is read.
inline constexpr std::size_t kCookieFileReadLimit = 64 * 1024;

// The hosts of Internet Explorer cookie records: nine lines each, the ninth "*", the third
// "host/path". The host is the text before the first '/', normalized. A record with lines
// missing, a record cut off at the end of the text, and a host with a blank or control
// byte are left out. Each host once, in the order met. `whole`: the text is the whole
// file, so a last line without its line end is complete.
std::vector<std::string> CookieRecordHosts(std::string_view text, bool whole = true);

// Reads the first kCookieFileReadLimit bytes of `folder` + `name` as the walk found it, a
// regular file reached from the walk root `root` with no link followed below it (as
// OpenListedFile does), and returns its record hosts in `hosts`. False when the
// file could not be read.
bool ReadCookieFileHosts(const std::string& root, const std::string& folder,
                         const std::string& name, std::vector<std::string>& hosts);

// The verdict on a ".txt" candidate of a web-site target with its contents read: adult and
// dating targets when the name or a host of the file matches; unknown-web when the name
// is not known and the file has no host or an unknown one. A file that cannot be read
// has no host. The file is read only when the name alone does not settle it, and is
// reached from the walk root `root` as ReadCookieFileHosts does.
bool JudgeCookieCandidate(int target, const std::string& root, const std::string& folder,
                          const std::string& name, bool byName);

} // namespace vx
