// Finding every user's cookie folders and the browser stores of both systems' layouts
// below a drive root: byte order, each file once, and no link ever followed.
#include "tests/support/TempDir.h"
#include "webtrace/Discovery.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vx;
using vxtest::TempDir;

namespace {

class DiscoveryTest : public ::testing::Test {
protected:
    TempDir drive;

    void Link(const std::string& target, const std::string& at)
    {
        ASSERT_EQ(symlink(target.c_str(), (drive.path() + at).c_str()), 0) << at;
    }

    std::vector<std::string> CookieFolders()
    {
        UniqueFd root = OpenFolderByPath(drive.path());
        std::vector<std::string> out;
        for (const FoundFolder& f : FindCookieFolders(root.get()))
            out.push_back(f.relative);
        return out;
    }

    std::vector<std::pair<std::string, StoreKind>> Stores()
    {
        UniqueFd root = OpenFolderByPath(drive.path());
        std::vector<std::pair<std::string, StoreKind>> out;
        for (const FoundStore& s : FindBrowserStores(root.get()))
            out.emplace_back(s.relative, s.kind);
        return out;
    }
};

TEST_F(DiscoveryTest, CookieFoldersOfEveryUserInByteOrder)
{
    drive.Dir("Documents and Settings/Owner/Cookies");
    drive.Dir("Documents and Settings/alice/Cookies/Low");
    drive.Dir("Documents and Settings/NoCookies/Favorites");
    drive.Dir("Users/bob/AppData/Roaming/Microsoft/Windows/Cookies/Low");
    drive.Dir("Users/bob/AppData/Local/Microsoft/Windows/INetCookies");
    drive.Dir("Users/Bob/AppData/Local/Microsoft/Windows/INetCookies");
    drive.File("Users/notafolder", "x");
    // Junctions of a Windows disk show up as links: never followed.
    drive.Dir("Users/carol/AppData/Roaming/Microsoft/Windows");
    Link(drive.path() + "Users/bob/AppData/Roaming/Microsoft/Windows/Cookies",
         "Users/carol/AppData/Roaming/Microsoft/Windows/Cookies");
    Link("bob", "Users/Default User");
    drive.Dir("Users/dave/AppData/Local/Microsoft");
    Link("/", "Users/dave/AppData/Local/Microsoft/Windows");

    EXPECT_EQ(CookieFolders(), (std::vector<std::string>{
                                   "Documents and Settings/Owner/Cookies/",
                                   "Documents and Settings/alice/Cookies/",
                                   "Users/Bob/AppData/Local/Microsoft/Windows/INetCookies/",
                                   "Users/bob/AppData/Local/Microsoft/Windows/INetCookies/",
                                   "Users/bob/AppData/Roaming/Microsoft/Windows/Cookies/",
                               }));
}

TEST_F(DiscoveryTest, LinkedTopFoldersGiveNothing)
{
    // On a Vista and later disk "Documents and Settings" is a junction to Users.
    drive.Dir("Users/Owner/Cookies");
    Link("Users", "Documents and Settings");
    EXPECT_TRUE(CookieFolders().empty());

    Link(drive.path(), "home");
    drive.Dir("root");
    Link(drive.path() + "Users", "root/.mozilla");
    EXPECT_TRUE(Stores().empty());
}

TEST_F(DiscoveryTest, StoresOfBothLayoutsEachOnce)
{
    const std::string ff = "home/taro/.mozilla/firefox/ab12cd.default-release/";
    drive.File(ff + "places.sqlite", "db");
    drive.File(ff + "cookies.sqlite", "db");
    drive.File(ff + "cookies.sqlite-wal", "wal");
    drive.File(ff + "History", "not a Firefox store");
    const std::string chrome = "home/taro/.config/google-chrome/Default/";
    drive.File(chrome + "History", "db");
    drive.File(chrome + "Network/Cookies", "db");
    drive.File(chrome + "Cookies", "db");
    drive.File(chrome + "Login Data", "db");
    drive.File(chrome + "places.sqlite", "not a Chromium store");
    drive.File("home/taro/.config/BraveSoftware/Brave-Browser/Profile 1/History", "db");
    drive.File("home/taro/snap/firefox/common/.mozilla/firefox/x.default/places.sqlite", "db");
    drive.File("home/hana/.var/app/org.mozilla.firefox/.mozilla/firefox/p.default/cookies.sqlite", "db");
    drive.File("home/hana/.config/mozilla/firefox/q.default/places.sqlite", "db");
    drive.File("home/hana/.config/microsoft-edge/Default/History", "db");
    drive.File("home/hana/.config/chromium/Default/Cookies", "db");
    drive.File("root/snap/chromium/common/chromium/Default/History", "db");
    const std::string win = "Users/bob/AppData/";
    drive.File(win + "Roaming/Mozilla/Firefox/Profiles/z.default/places.sqlite", "db");
    drive.File(win + "Local/Google/Chrome/User Data/Default/Network/Cookies", "db");
    drive.File(win + "Local/Microsoft/Edge/User Data/Profile 2/History", "db");
    drive.File(win + "Local/Chromium/User Data/Default/History", "db");
    drive.File(win + "Local/BraveSoftware/Brave-Browser/User Data/Default/Cookies", "db");
    // A hard link to a store already found is the same store.
    const std::string again = drive.Dir("home/taro/.config/google-chrome/Profile 9") + "History";
    ASSERT_EQ(link((drive.path() + chrome + "History").c_str(), again.c_str()), 0);

    using K = StoreKind;
    EXPECT_EQ(Stores(), (std::vector<std::pair<std::string, StoreKind>>{
                            {"Users/bob/AppData/Local/BraveSoftware/Brave-Browser/User Data/Default/Cookies", K::ChromiumCookies},
                            {"Users/bob/AppData/Local/Chromium/User Data/Default/History", K::ChromiumHistory},
                            {"Users/bob/AppData/Local/Google/Chrome/User Data/Default/Network/Cookies", K::ChromiumCookies},
                            {"Users/bob/AppData/Local/Microsoft/Edge/User Data/Profile 2/History", K::ChromiumHistory},
                            {"Users/bob/AppData/Roaming/Mozilla/Firefox/Profiles/z.default/places.sqlite", K::FirefoxPlaces},
                            {"home/hana/.config/chromium/Default/Cookies", K::ChromiumCookies},
                            {"home/hana/.config/microsoft-edge/Default/History", K::ChromiumHistory},
                            {"home/hana/.config/mozilla/firefox/q.default/places.sqlite", K::FirefoxPlaces},
                            {"home/hana/.var/app/org.mozilla.firefox/.mozilla/firefox/p.default/cookies.sqlite", K::FirefoxCookies},
                            {"home/taro/.config/BraveSoftware/Brave-Browser/Profile 1/History", K::ChromiumHistory},
                            {"home/taro/.config/google-chrome/Default/Cookies", K::ChromiumCookies},
                            {"home/taro/.config/google-chrome/Default/History", K::ChromiumHistory},
                            {"home/taro/.config/google-chrome/Default/Network/Cookies", K::ChromiumCookies},
                            {"home/taro/.mozilla/firefox/ab12cd.default-release/cookies.sqlite", K::FirefoxCookies},
                            {"home/taro/.mozilla/firefox/ab12cd.default-release/places.sqlite", K::FirefoxPlaces},
                            {"home/taro/snap/firefox/common/.mozilla/firefox/x.default/places.sqlite", K::FirefoxPlaces},
                            {"root/snap/chromium/common/chromium/Default/History", K::ChromiumHistory},
                        }));
}

TEST_F(DiscoveryTest, LinksFifosAndClosedFoldersAreNoStores)
{
    const std::string real = "home/taro/.config/google-chrome/Default/";
    drive.File(real + "History", "db");
    // A profile folder that is a link, a store that is a link, a FIFO named like a store,
    // a "Network" that is a link, a folder named like a store.
    Link("Default", "home/taro/.config/google-chrome/Linked");
    drive.Dir("home/taro/.config/chromium/Default");
    Link(drive.path() + real + "History", "home/taro/.config/chromium/Default/History");
    ASSERT_EQ(mkfifo((drive.path() + "home/taro/.config/chromium/Default/Cookies").c_str(), 0600), 0);
    Link(drive.path() + "home/taro/.config/google-chrome/Default", "home/taro/.config/chromium/Default/Network");
    drive.Dir("home/taro/.mozilla/firefox/p.default/places.sqlite");
    // A folder that cannot be listed.
    drive.File("home/zz/.config/google-chrome/Default/History", "db");
    ASSERT_EQ(chmod((drive.path() + "home/zz/.config").c_str(), 0), 0);

    const auto stores = Stores();
    chmod((drive.path() + "home/zz/.config").c_str(), 0700);
    std::vector<std::string> paths;
    for (const auto& s : stores)
        paths.push_back(s.first);
    std::vector<std::string> expected{real + "History"};
    if (geteuid() == 0)   // permissions do not hold root back
        expected.push_back("home/zz/.config/google-chrome/Default/History");
    EXPECT_EQ(paths, expected);
}

} // namespace

namespace {

TEST_F(DiscoveryTest, ManyFoldersAreWalkedInSteps)
{
    // Thousands of user folders, a few with profiles, found the same in short steps as at
    // once.
    for (int i = 0; i < 1500; ++i) {
        drive.Dir("home/u" + std::to_string(i));
        drive.Dir("Users/w" + std::to_string(i));
    }
    drive.File("home/u777/.mozilla/firefox/p.default/places.sqlite", "db");
    drive.File("Users/w1499/AppData/Local/Google/Chrome/User Data/Default/History", "db");
    drive.Dir("Users/w3/AppData/Roaming/Microsoft/Windows/Cookies");

    UniqueFd root = OpenFolderByPath(drive.path());
    for (const auto what : {DiscoveryWalk::What::BrowserStores, DiscoveryWalk::What::CookieFolders}) {
        DiscoveryWalk walk(root.get(), what);
        int steps = 1;
        while (!walk.Step(std::chrono::steady_clock::now() + std::chrono::microseconds(200)))
            ++steps;
        EXPECT_GT(steps, 10);
        if (what == DiscoveryWalk::What::BrowserStores) {
            const auto stores = walk.TakeStores();
            ASSERT_EQ(stores.size(), 2u);
            EXPECT_EQ(stores[0].relative, "Users/w1499/AppData/Local/Google/Chrome/User Data/Default/History");
            EXPECT_EQ(stores[1].relative, "home/u777/.mozilla/firefox/p.default/places.sqlite");
        } else {
            const auto folders = walk.TakeFolders();
            ASSERT_EQ(folders.size(), 1u);
            EXPECT_EQ(folders[0].relative, "Users/w3/AppData/Roaming/Microsoft/Windows/Cookies/");
        }
    }
    // No folder stays open between steps beyond the path being walked.
    DiscoveryWalk walk(root.get(), DiscoveryWalk::What::BrowserStores);
    walk.Step(std::chrono::steady_clock::now());
    int open = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++open;
        closedir(d);
    }
    EXPECT_LT(open, 40);
}

} // namespace
