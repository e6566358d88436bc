#pragma once
#include "platform/ActionFailure.h"
#include "platform/NoFollow.h"
#include "platform/UniqueFd.h"
#include <string>

namespace vx {

// The collect folder, for writing into: created (one level, outcome ignored) when
// missing, then opened without following a link. It must be a real folder owned by the
// user or by root; -1 for anything else under that name (`why` then says what is there).
UniqueFd OpenCollectFolder(const std::string& collectFolder, ActionFailure* why = nullptr);

// The entry `name` of the folder `dirFd` when it is there, is not a folder, and (when
// `expected` is given) is that very file. Links are not followed.
bool IsListedFile(int dirFd, const std::string& name, const FileIdentity* expected,
                  ActionFailure* why = nullptr);

} // namespace vx
