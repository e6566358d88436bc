#pragma once
#include "platform/UniqueFd.h"
#include <cstdint>
#include <string>
#include <sys/stat.h>

// Reaching the files a walk listed: their preview, their first bytes, a cookie file's
// records, the file actions, any later look at a finding. Everything that opens a listed
// file goes through here.
//
// While a scan runs, anyone may swap the walk root itself for a link. The walk opens its
// root by its path once; the folder it opened there is held from then until the scan ends,
// and every listed file is reached from that descriptor, one folder after another with no
// link followed, on the root's file system, and opened only when it is a regular file.
// When the scan has ended (an idle program holds nothing open), the root is opened by its
// path again and must still be the folder the walk opened.
namespace vx {

// The walk opened its root: `root` is the root as the walk took it (the scan's
// `pathPrefix[0]`: a path ending in '/', or a folder path followed by a name prefix),
// `listedFolder` the open folder the walk lists there (the part of `root` up to its last
// '/'). A duplicate of the descriptor is held until ReleaseWalkRoot or ForgetWalkRoot.
void HoldWalkRoot(const std::string& root, int listedFolder);
// Closes the held folder when a scan (or one root of it) has ended. The root's identity is
// kept, so that a later reach below it checks that its path still leads there.
void ReleaseWalkRoot();
// Closes and forgets the root (a new scan begins).
void ForgetWalkRoot();
// Whether a walk root's folder is held open now.
bool WalkRootHeld();
// Changes whenever the root is held, released or forgotten, so that a cache of folders
// reached below it knows to start afresh.
std::uint64_t WalkRootGeneration();

// Why a listed file is reached.
enum class ListedReach {
    // To look at it (preview, read): the file the walk listed, wherever its tree has been
    // moved since. A held root is started from; the root of an ended scan is opened by its
    // path and must be the folder the walk opened; a root no walk has opened (a caller
    // with a folder of its own) is opened by its path. A folder that does not begin with
    // `root` is refused.
    Look,
    // To act on it by the path that was shown: the path must still lead there. Below a
    // root a walk has opened (held or ended), the root is opened by its path and must be
    // the folder the walk opened; any other folder is reached from "/" (or the current
    // folder for a relative one) with no link followed at all.
    Act,
};

// Opens the folder of a listed file for reaching the file in it. `root` is the walk root
// (as HoldWalkRoot names it) and `folder` the folder path the walk handed out with the file;
// only the part of `folder` up to its last '/' counts (a root typed without its final '/'
// hands out its own text as the folder of the files beside it). Below the root no link is
// followed and every folder must be on the root's file system. `device`, when given,
// receives the file system the file must be on. -1 when the path does not lead there
// through real folders.
UniqueFd OpenListedFolder(const std::string& root, const std::string& folder,
                          std::uint64_t* device = nullptr,
                          ListedReach reach = ListedReach::Look);

// Opens the listed file `folder` + `name` for reading, reached as OpenListedFolder reaches
// its folder, and only when it is a regular file on the root's file system (as
// OpenRegularFileAt opens it: looked at first, never a link, FIFO, socket or device, never
// waiting, access time left alone). `st`, when given, receives its status.
UniqueFd OpenListedFile(const std::string& root, const std::string& folder,
                        const std::string& name, struct stat* st = nullptr);

} // namespace vx
