#pragma once
#include <optional>
#include <string>
#include <sys/types.h>

namespace vx {

// What decides a user's own folders: the environment and the password database.
struct DataHome {
    std::optional<std::string> xdgDataHome; // $XDG_DATA_HOME
    std::optional<std::string> home;        // $HOME
    std::string accountHome;                // the user's home in the password database
    uid_t user = 0;                         // the effective user
    static DataHome OfThisProcess();
};

// Whether an absolute folder from the environment may hold this user's folders. Root
// passes over a folder of another user (HOME or XDG_DATA_HOME kept by sudo): its folders
// would be root's own inside that user's home.
bool UsableUserFolder(const std::optional<std::string>& folder, const DataHome& where);

// The user's home folder, ending in '/': $HOME when it is usable, else the account's home;
// empty when there is none.
std::string UserHomeFolder(const DataHome& where = DataHome::OfThisProcess());

} // namespace vx
