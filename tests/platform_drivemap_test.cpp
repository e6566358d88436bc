/*
 * Checks how drive letters are given to volumes parsed from mountinfo-style text. The root file
 * system gets C, and other volumes follow from D in byte order of their mount points. Pseudo file
 * systems, squashfs, overlay and network mounts, bind subtrees and repeat mounts of one device get
 * no letter. Set and Root treat letters case-insensitively and end each root with a slash.
 * RootOrUnopenable sends an unmapped letter to a path under /dev/null/.
 */
#include "platform/DriveMap.h"
#include "platform/FileServices.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> Letters(const vx::DriveMap& map)
{
    std::vector<std::string> out;
    // Walks A to Z in order, so the list also shows the order of the letters.
    for (char c = 'A'; c <= 'Z'; ++c)
        if (auto root = map.Root(c))
            out.push_back(std::string(1, c) + "=" + *root);
    return out;
}

// A desktop machine: a disk with EFI, root and home partitions, a USB stick mounted twice,
// an LVM volume, a snap, containers, and the usual pseudo file systems.
const char kDesktop[] =
    "22 1 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "23 1 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:2 - sysfs sysfs rw\n"
    "24 1 0:5 / /dev rw,nosuid,relatime shared:8 - devtmpfs udev rw,size=8000000k\n"
    "25 24 0:23 / /dev/pts rw,nosuid,noexec,relatime shared:9 - devpts devpts rw\n"
    "26 1 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw\n"
    "27 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "28 27 8:1 / /boot/efi rw,relatime shared:30 - vfat /dev/sda1 rw,fmask=0077\n"
    "29 27 8:3 / /home rw,relatime shared:31 - ext4 /dev/sda3 rw\n"
    "30 27 8:3 /user/www /srv/www rw,relatime shared:31 - ext4 /dev/sda3 rw\n"
    "31 27 8:17 / /mnt/usb rw,relatime shared:40 - vfat /dev/sdb1 rw\n"
    "32 27 8:17 / /media/user/USB\\040STICK rw,relatime shared:40 - vfat /dev/sdb1 rw\n"
    "33 27 254:1 / /mnt/data\\134old rw,relatime shared:41 - xfs /dev/mapper/vg-data rw\n"
    "34 27 7:0 / /snap/core/1 ro,nodev,relatime shared:42 - squashfs /dev/loop0 ro\n"
    "35 27 8:2 /var/lib/x /var/lib/x rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "36 27 8:2 / /mnt/rootagain rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "37 27 0:50 / /var/lib/docker/overlay2/m rw,relatime - overlay overlay rw,lowerdir=/a\n"
    "38 23 0:7 / /sys/kernel/debug rw,relatime shared:20 - debugfs debugfs rw\n"
    "39 23 8:33 / /sys/fs/odd rw,relatime - ext4 /dev/sdc1 rw\n"
    "40 22 0:51 / /proc/sys/fs/binfmt_misc rw,relatime shared:50 - binfmt_misc binfmt_misc rw\n"
    "41 1 0:52 / /tmp rw,nosuid,nodev shared:51 - tmpfs /dev/fake rw\n"
    "42 27 0:53 / /mnt/share rw,relatime - nfs4 server:/export rw\n"
    "43 27 259:1 / /mnt/nvme rw,relatime - fuseblk /dev/nvme0n1p1 rw\n";

TEST(DriveMap, MapsEachRealVolumeOnceInMountPointOrder)
{
    // Mount-point escapes are decoded: \040 becomes a space and \134 a backslash. The USB stick's
    // two mounts give one letter, at /media/... The ext4 under /sys, the tmpfs whose source is
    // /dev/fake and the NFS share get none.
    const auto map = vx::DriveMap::FromMountInfo(kDesktop);
    EXPECT_EQ(Letters(map), (std::vector<std::string>{
                                "C=/",
                                "D=/boot/efi/",
                                "E=/home/",
                                "F=/media/user/USB STICK/",
                                "G=/mnt/data\\old/",
                                "H=/mnt/nvme/",
                            }));
}

TEST(DriveMap, OrderIsByteOrderAndStopsAtZ)
{
    std::string info = "1 0 8:0 / / rw - ext4 /dev/sda rw\n"
                       "2 1 8:1 / /mnt/\xc3\x84rger rw - ext4 /dev/sdb rw\n"
                       "3 1 8:2 / /mnt/zeta rw - ext4 /dev/sdc rw\n"
                       "4 1 8:3 / /mnt/Zeta rw - ext4 /dev/sdd rw\n";
    auto map = vx::DriveMap::FromMountInfo(info);
    // Order is by bytes, not by locale: Z (0x5A) sorts before z (0x7A), and both sort before 0xC3,
    // the UTF-8 lead byte of Ä.
    EXPECT_EQ(Letters(map), (std::vector<std::string>{"C=/", "D=/mnt/Zeta/", "E=/mnt/zeta/",
                                                      "F=/mnt/\xc3\x84rger/"}));

    std::string many = "1 0 8:0 / / rw - ext4 /dev/sda rw\n";
    // Thirty volumes sit beside the root, but D to Z holds only 23. So /v00 to /v22 get letters
    // and /v23 onward get none, for 24 letters in all with C. The two-digit names make byte order
    // match number order.
    for (int i = 0; i < 30; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "%d 1 9:%d / /v%02d rw - ext4 /dev/md%d rw\n", i + 2, i,
                      i, i);
        many += line;
    }
    map = vx::DriveMap::FromMountInfo(many);
    EXPECT_EQ(map.Root('D'), "/v00/");
    EXPECT_EQ(map.Root('Z'), "/v22/");
    EXPECT_EQ(Letters(map).size(), 24u);
}

TEST(DriveMap, EmptyOrBrokenTextStillHasTheRoot)
{
    // Empty text, a stray word, a line with too few fields and a line lacking the " - " separator
    // all leave only the root at C.
    for (const char* text : {"", "garbage\n", "1 2 3\n", "1 0 8:0 / / rw ext4 /dev/sda rw\n"}) {
        const auto map = vx::DriveMap::FromMountInfo(text);
        EXPECT_EQ(Letters(map), std::vector<std::string>{"C=/"}) << text;
    }
}

TEST(DriveMap, SetAndLookUp)
{
    // A default-built map has no letters, not even C.
    vx::DriveMap map;
    EXPECT_FALSE(map.Root('C'));
    map.Set('D', "/tmp/drive-d");
    // Set appends the missing slash, folds a lower-case letter to upper case and ignores a
    // non-letter. An empty path unmaps the letter again.
    map.Set('e', "/tmp/drive-e/");
    map.Set('1', "/ignored");
    EXPECT_EQ(map.Root('D'), "/tmp/drive-d/");
    EXPECT_EQ(map.Root('d'), "/tmp/drive-d/");
    EXPECT_EQ(map.Root('E'), "/tmp/drive-e/");
    EXPECT_FALSE(map.Root('1'));
    EXPECT_EQ(map.RootOrUnopenable('D'), "/tmp/drive-d/");
    map.Set('D', "");
    EXPECT_FALSE(map.Root('D'));
}

TEST(DriveMap, LettersWithoutAVolumeCanNeverBeOpenedOrCreated)
{
    vx::DriveMap map;
    map.Set('C', "/");
    // Unmapped letters and non-letter bytes, even NUL and newline, map under /dev/null/, which is
    // not a directory. So creating a folder there fails with ENOTDIR and opening a file for
    // writing fails. For example, A becomes /dev/null/A:/.
    for (char c : {'A', 'B', 'Q', '@', '/', '\0', '\n'}) {
        const std::string root = map.RootOrUnopenable(c);
        EXPECT_EQ(root.rfind("/dev/null/", 0), 0u) << root;
        EXPECT_EQ(root.back(), '/');
        EXPECT_EQ(root.find('\0'), std::string::npos);
        EXPECT_FALSE(vx::DirectoryExists(root));
        EXPECT_FALSE(vx::CreateDirectoryOneLevel(root + "Vexilo/"));
        EXPECT_EQ(errno, ENOTDIR);
        EXPECT_LT(open((root + "x.txt").c_str(), O_WRONLY | O_CREAT, 0600), 0);
    }
    EXPECT_EQ(map.RootOrUnopenable('A'), "/dev/null/A:/");
}

TEST(DriveMap, SystemMapPointsAtExistingFolders)
{
    // On the running machine, C is /, A and B stay unmapped, and every other mapped root exists as
    // a directory.
    const auto map = vx::DriveMap::System();
    EXPECT_EQ(map.Root('C'), "/");
    EXPECT_FALSE(map.Root('A'));
    EXPECT_FALSE(map.Root('B'));
    for (char c = 'D'; c <= 'Z'; ++c) {
        if (auto root = map.Root(c)) {
            EXPECT_TRUE(vx::DirectoryExists(*root)) << *root;
        }
    }
}

} // namespace
