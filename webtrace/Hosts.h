#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The longest host the name system allows, in its ASCII form.
inline constexpr std::size_t kLongestHost = 253;

// A host as the judging sees it: a leading '.' removed, ASCII letters lower-cased, each
// "xn--" label decoded to the characters it stands for. Empty when nothing is left or
// when it is longer than kLongestHost.
std::string NormalizeHost(std::string_view host);

// The host of an http or https URL (the scheme in any case): the authority after "://",
// after any "user@", up to the next ':', '/', '?' or '#'; an IPv6 literal keeps its
// brackets. Empty for other schemes and for URLs without a host. Normalized.
std::string HostFromUrl(std::string_view url);
// The same into a buffer the caller keeps, so reading many URLs allocates nothing.
void HostFromUrl(std::string_view url, std::string& host);
// NormalizeHost into a buffer the caller keeps.
void NormalizeHost(std::string_view host, std::string& out);

// Whether a host is a trace of the target, judged whole: adult and dating targets when the host matches
// the target's keyword table, the unknown-web target when it is not on the known list.
// Any other target judges nothing.
bool IsTargetHost(int target, std::string_view host);

// The rule for a cookie file whose contents were read: adult and dating targets when the
// name or any host matches; unknown-web when the name is not known (nameVerdict) and the
// file has no host or at least one unknown host.
bool JudgeCookieFile(int target, bool nameVerdict, const std::vector<std::string>& hosts);

// A control character (below 0x20, or 0x7F) shown as '?', so a host from a store can never
// break a line of the list or of the results file.
std::string ControlsAsQuestionMarks(std::string_view text);

} // namespace vx
