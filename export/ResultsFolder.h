#pragma once
#include <string>

namespace vx {

// Where saving writes. "Data/" beside the program while the program can keep it there (its
// folder can be written, or Data/ is already a folder that can); otherwise, as for a
// program installed under /usr, the user's own UserResultsFolder().
std::string ChooseResultsFolder(const std::string& programFolder);

// $XDG_DATA_HOME/vexilo/Data/, with ~/.local/share when XDG_DATA_HOME is unset, empty or
// relative (XDG base directories must be absolute; a relative one is ignored). Empty when
// there is no home folder to put it in.
std::string UserResultsFolder();

// Before a save: the user's results folder is created with its missing parents (mode 0700);
// any other folder is left to the save, which creates one level. Throws std::runtime_error
// with the Japanese save-failure text, naming the folder that could not be made.
void PrepareResultsFolder(const std::string& folder);

} // namespace vx
