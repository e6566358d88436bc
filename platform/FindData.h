#pragma once
#include <cstdint>

namespace vx {

// The record one directory entry is read into; it mirrors the fields the walk relies on.
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr int kLongNameSize = 260;   // up to 259 bytes and a terminating zero
constexpr int kShortNameSize = 14;   // 8.3 names do not exist here: always empty

struct FindData {
    std::uint32_t attributes = 0;    // kAttrDirectory for a real folder (links never are)
    std::uint32_t sizeHigh = 0;
    std::uint32_t sizeLow = 0;
    char name[kLongNameSize] = {};
    char shortName[kShortNameSize] = {};
    // Which file the entry was when it was listed (lstat; 0 for "." and ".."), so an
    // action can tell whether a name still leads to it.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // When it was last written, so a later action can tell the same file rewritten.
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
};

struct FindContext;                   // an open enumeration (platform/FileServices.cpp)
using FindHandle = FindContext*;
inline constexpr FindHandle kInvalidFindHandle = nullptr;

} // namespace vx
