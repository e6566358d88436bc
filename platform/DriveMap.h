#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// Drive letters to folders: C: is '/', D: onwards the other mounted block-device volumes
// in order of mount point. A: and B: name no drive.
class DriveMap {
public:
    DriveMap() = default;
    // Parses the text of /proc/self/mountinfo.
    static DriveMap FromMountInfo(std::string_view mountinfo);
    // The mapping of this machine.
    static DriveMap System();

    // Maps a letter ('A'..'Z') to a folder; the folder gets a final '/' when missing.
    void Set(char letter, std::string folder);
    // The folder a letter names, ending in '/', or nothing.
    std::optional<std::string> Root(char letter) const;
    // The folder a letter names; for any character that names no drive, a path that no
    // open or create can ever succeed on (below /dev/null).
    std::string RootOrUnopenable(char letter) const;

private:
    std::array<std::string, 26> roots_{};
};

} // namespace vx
