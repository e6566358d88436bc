#pragma once
#include <cstddef>
#include <span>
#include <string_view>

namespace vx {

// One group of a keyword table: keywords of one stored length, each compared over its
// first `comparedLength` bytes. Tables and keywords are in their search order.
struct KeywordGroup {
    std::size_t comparedLength;
    std::span<const std::string_view> keywords;
};

std::span<const KeywordGroup> AdultSiteKeywords();
std::span<const KeywordGroup> DatingSiteKeywords();
std::span<const KeywordGroup> KnownSiteKeywords();

// A name is searched through its first 99 bytes only, as in a 100-byte buffer with its
// terminating zero.
inline constexpr std::size_t kKeywordNameLimit = 99;

} // namespace vx
