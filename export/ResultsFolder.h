#pragma once
#include "platform/UserHome.h"
#include <string>

namespace vx {

// Where saving writes. A program run from its build folder keeps "Data/" beside it; an
// installed program never writes beside itself, whoever runs it: it saves into the user's
// own UserResultsFolder(), or nowhere (empty) when the user has no home folder at all.
std::string ChooseResultsFolder(const std::string& programFolder, bool installed,
                                const DataHome& where = DataHome::OfThisProcess());

// $XDG_DATA_HOME/vexilo/Data/, with ~/.local/share when XDG_DATA_HOME is unset, empty or
// relative (XDG base directories must be absolute; a relative one is ignored), and the
// account's home when HOME is unset or relative. Root passes over a folder of another user
// (HOME kept by sudo): its folders would be root's own inside that user's home. Empty when
// there is no home folder to put it in.
std::string UserResultsFolder(const DataHome& where = DataHome::OfThisProcess());

// Before a save: the user's results folder is created with its missing parents (mode 0700);
// any other folder is left to the save, which creates one level. Throws std::runtime_error
// with the Japanese save-failure text, naming the folder that could not be made (for an
// empty folder, the missing home's ~/.local/share/vexilo/Data/).
void PrepareResultsFolder(const std::string& folder);

} // namespace vx
