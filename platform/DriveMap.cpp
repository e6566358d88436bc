/*
 * Builds a drive-letter map from Linux mount information. FromMountInfo parses each mountinfo line
 * into a Mount and remembers the device mounted on "/". It keeps only block-device volumes other
 * than the root's device, chooses one mount point per device, and gives letters D onwards to those
 * points in sorted order, with C always "/". Set makes folders end in '/', Root and
 * RootOrUnopenable look letters up without regard to case, and System feeds the process's own
 * mountinfo through the same parser.
 */
#include "platform/DriveMap.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace vx {

namespace {

// File systems that hold no user volume even when their source looks like a device.
const std::set<std::string_view> kPseudoFileSystems = {
    "proc",     "sysfs",      "tmpfs",     "devtmpfs",  "devpts",    "cgroup",   "cgroup2",
    "overlay",  "squashfs",   "autofs",    "tracefs",   "bpf",       "nsfs",     "mqueue",
    "securityfs", "debugfs",  "configfs",  "fusectl",   "pstore",    "hugetlbfs", "binfmt_misc",
    "ramfs",    "efivarfs",   "rpc_pipefs", "selinuxfs", "nfsd",     "devfs",
};

// Undoes the octal escapes of mountinfo fields ("\040" is a blank).
std::string Unescape(std::string_view field)
{
    // An escape is a backslash and exactly three octal digits; a backslash without three such
    // digits after it is kept as written. Example: "\134" gives (1<<6)|(3<<3)|4 = 92, a backslash.
    const auto isOct = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOct(field[i + 1]) &&
            isOct(field[i + 2]) && isOct(field[i + 3])) {
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// True for the folder itself or anything below it, but not for a sibling sharing its prefix:
// "/dev" matches "/dev" and "/dev/sda1" but not "/devices".
bool IsUnder(const std::string& path, std::string_view folder)
{
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

struct Mount {
    std::string devId;   // "major:minor"
    std::string root;
    std::string mountPoint;
    std::string fsType;
    std::string source;
};

// Splits on whitespace, since mountinfo escapes blanks inside fields. The optional fields vary in
// number, so fstype and source are found after the lone "-".
bool ParseLine(const std::string& line, Mount& m)
{
    std::istringstream in(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(in),
                               std::istream_iterator<std::string>()};
    // id parent major:minor root mountpoint options [optional...] - fstype source superopts
    const auto sep = std::find(f.begin(), f.end(), "-");
    // The separator must follow at least six fields and be followed by at least two, fstype and
    // source.
    if (f.size() < 6 || sep == f.end() || sep - f.begin() < 6 || f.end() - sep < 3)
        return false;
    m.devId = f[2];
    m.root = Unescape(f[3]);
    m.mountPoint = Unescape(f[4]);
    m.fsType = Unescape(*(sep + 1));
    m.source = Unescape(*(sep + 2));
    return true;
}

// A volume is a whole file system (root "/") of a /dev device that is not a loop device, is not
// mounted below /proc, /sys or /dev, and is not mounted on "/" itself.
bool IsVolume(const Mount& m)
{
    if (kPseudoFileSystems.count(m.fsType))
        return false;
    // The size test rejects "/dev" and "/dev/" themselves, which name no device.
    if (!IsUnder(m.source, "/dev") || m.source.size() <= 5 || m.source.rfind("/dev/loop", 0) == 0)
        return false;
    for (std::string_view hidden : {"/proc", "/sys", "/dev"})
        if (IsUnder(m.mountPoint, hidden))
            return false;
    // Requiring root "/" drops bind mounts of a subfolder, so a volume is not listed again under a
    // second name.
    return m.root == "/" && m.mountPoint != "/";
}

} // namespace

DriveMap DriveMap::FromMountInfo(std::string_view mountinfo)
{
    std::vector<Mount> mounts;
    std::string rootDevice;
    std::istringstream in{std::string(mountinfo)};
    for (std::string line; std::getline(in, line);) {
        Mount m;
        if (!ParseLine(line, m))
            continue;
        if (m.mountPoint == "/")
            rootDevice = m.devId;   // a later mount on "/" hides the earlier one
        mounts.push_back(std::move(m));
    }

    // One mount point per volume: its first in byte order, for a volume mounted twice.
    std::map<std::string, std::string> byDevice;
    for (const Mount& m : mounts) {
        // Skipping the root's device keeps C: as the only letter for the volume holding "/", even
        // where it is also mounted elsewhere.
        if (!IsVolume(m) || m.devId == rootDevice)
            continue;
        auto [it, inserted] = byDevice.emplace(m.devId, m.mountPoint);
        // For a device seen twice, the smaller point in byte order wins, e.g. "/media/a" over
        // "/mnt/b".
        if (!inserted && m.mountPoint < it->second)
            it->second = m.mountPoint;
    }
    std::vector<std::string> points;
    for (const auto& [dev, point] : byDevice)
        points.push_back(point);
    // Sorting after the per-device choice makes the letters follow mount-point order, not
    // device-number order.
    std::sort(points.begin(), points.end());

    DriveMap map;
    map.Set('C', "/");
    char letter = 'D';
    for (const std::string& point : points) {
        // Only the 23 letters D..Z are handed out; any further volumes get none.
        if (letter > 'Z')
            break;
        map.Set(letter++, point);
    }
    return map;
}

DriveMap DriveMap::System()
{
    // If the file cannot be read, the text stays empty and the map holds only C:.
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return FromMountInfo(text.str());
}

namespace {

int Index(char letter)
{
    // A lower-case letter names the same drive as its upper-case form; anything outside A..Z gives
    // -1.
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

} // namespace

void DriveMap::Set(char letter, std::string folder)
{
    const int i = Index(letter);
    if (i < 0)
        return;
    // An empty folder is stored as empty, which Root reads as no drive, so Set with "" unmaps a
    // letter.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    roots_[static_cast<std::size_t>(i)] = std::move(folder);
}

std::optional<std::string> DriveMap::Root(char letter) const
{
    const int i = Index(letter);
    if (i < 0 || roots_[static_cast<std::size_t>(i)].empty())
        return std::nullopt;
    return roots_[static_cast<std::size_t>(i)];
}

std::string DriveMap::RootOrUnopenable(char letter) const
{
    if (auto root = Root(letter))
        return *root;
    // Nothing can exist below /dev/null: every open or create there fails with ENOTDIR.
    const bool plain = letter > ' ' && letter < 0x7f && letter != '/';
    // For example, an unmapped 'Q' gives "/dev/null/Q:/". A control character, blank, '/' or
    // non-ASCII byte becomes '?' so the path keeps a single extra component.
    return std::string("/dev/null/") + (plain ? letter : '?') + ":/";
}

} // namespace vx
