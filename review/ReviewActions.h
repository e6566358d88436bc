#pragma once
#include "platform/ActionFailure.h"
#include "platform/FileStamp.h"
#include "platform/Trash.h"
#include "scan/Findings.h"
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Acting on many findings at once, and taking the last batch back. Each file is reached as
// the actions during a scan reach it: from its walk root with no link followed, only while
// it is still the file the walk listed, and nothing is ever replaced.
namespace vx::review {

enum class BatchAction { Trash, Move, Copy };

// The statuses a finding gets from an action here (the scan's own are 削除 and 移動).
inline constexpr const char* kTrashedStatus = "削除済み";
inline constexpr const char* kMovedStatus = "移動済み";
inline constexpr const char* kCopiedStatus = "コピー済み";

// One action that was done, with what taking it back needs.
struct DoneAction {
    std::size_t finding = 0;
    std::string previousStatus;
    TrashedFile trashed;         // Trash: where the file went
    std::string collectFolder;   // Move, Copy: the folder it went to, under the finding's name
    FileStamp stamp;             // the file as the action left it
};

struct ActionRefusal {
    std::size_t finding = 0;
    ActionFailure why = ActionFailure::Other;
};

struct BatchResult {
    BatchAction action = BatchAction::Trash;
    std::vector<DoneAction> done;
    std::vector<ActionRefusal> failed;
};

// Runs `action` on each finding in turn (`collectFolder` for Move and Copy); the statuses
// of those done change in `log`. A browser-store finding is never acted on.
BatchResult RunBatch(BatchAction action, const std::vector<std::size_t>& findings,
                     FindingLog& log, const std::string& collectFolder);

struct UndoResult {
    std::size_t restored = 0;
    std::vector<ActionRefusal> failed;
};

// Takes back what `batch` did, each only while the file is still exactly as the action
// left it: a moved file goes back, a trashed one is restored to where it was, a copy is
// removed. Statuses go back to what they were.
UndoResult UndoBatch(const BatchResult& batch, FindingLog& log);

// Where the file of a finding acted on is now, as a record that reaches it there (its new
// folder as the walk root, the file the action left): a moved one in the collect folder, a
// trashed one in the trash. Nothing when the action left the file in place (a copy).
std::optional<Finding> PlacedFinding(const Finding& f, BatchAction action, const DoneAction& done);

// The finding's file as an action reaches it: the folder it is in (opened from its walk
// root, no link followed) and its name there. False when the path no longer leads there.
bool ReachFinding(const Finding& f, UniqueFd& folder, std::string& name, ActionFailure* why);

} // namespace vx::review
