#pragma once
#include "platform/ActionFailure.h"
#include "platform/FindData.h"
#include "platform/SafePath.h"
#include <cstdint>
#include <string>

namespace vx {

// Directory enumeration. A pattern is a folder path followed by "*": the part up to the
// last '/' is the folder listed ("" is the current folder), the rest is a name prefix.
// Every folder, a drive root included, yields "." then ".." first (when they match the
// prefix), then its other entries in the file system's order. Attributes and size come
// from lstat: a symbolic link, FIFO, socket or device is a file of its own size.
// Returns kInvalidFindHandle when the folder cannot be listed or nothing matches.
FindHandle FindFirstFile(const std::string& pattern, FindData& data);
// Lists the folder `name` inside the folder `parent` lists, looked up relative to the
// parent's open descriptor and never through a link: a name that is now a link, a file or
// gone gives kInvalidFindHandle, as a folder that cannot be listed does. No name prefix.
FindHandle FindFirstFileAt(FindHandle parent, const std::string& name, FindData& data);
// A second enumeration of the folder `level` lists, opened through that folder's own
// descriptor (no path is looked up again) with the same name prefix; reads its first entry.
FindHandle FindFirstFileAgain(FindHandle level, FindData& data);
// False when there is no further entry or on error; the record is then left unchanged.
bool FindNextFile(FindHandle handle, FindData& data);
// Accepts kInvalidFindHandle (does nothing).
void FindClose(FindHandle handle);
// The st_dev of the folder an open enumeration lists (0 for an invalid handle).
std::uint64_t FindFolderDevice(FindHandle handle);
// The st_ino of that folder (0 for an invalid handle).
std::uint64_t FindFolderInode(FindHandle handle);
// The descriptor of that folder, owned by the enumeration (-1 for an invalid handle).
int FindFolderDescriptor(FindHandle handle);

// True only for an existing entry that is not a directory (lstat: links are not followed).
bool FileExists(const std::string& path);
// True only for an existing directory (lstat: a link to a directory is not one).
bool DirectoryExists(const std::string& path);
// Creates one directory level (mode 0777 & ~umask); true when it was created.
bool CreateDirectoryOneLevel(const std::string& path);

// Moves a file; never replaces an existing destination; may cross volumes, and then
// never loses the file: the source is removed only after the copy is complete and synced.
bool MoveFileNoReplace(const std::string& from, const std::string& to);
// Copies a regular file; fails when the destination exists; never leaves a partial file
// under the destination name.
bool CopyFileNoReplace(const std::string& from, const std::string& to);
// The same relative to open folders: the file `name` of `fromDir` (never a link followed,
// never a folder; with `expected`, only that very file) to `toName` in `toDir`. On failure
// `why`, when given, says why.
bool MoveFileNoReplaceAt(int fromDir, const std::string& name, int toDir,
                         const std::string& toName, const FileIdentity* expected,
                         ActionFailure* why = nullptr);
bool CopyFileNoReplaceAt(int fromDir, const std::string& name, int toDir,
                         const std::string& toName, const FileIdentity* expected,
                         ActionFailure* why = nullptr);

// Folder of the running program, ending in '/'.
std::string ProgramFolder();

// Gives up the rest of the time slice (the designed zero-length sleep).
void ZeroLengthSleep();

} // namespace vx
