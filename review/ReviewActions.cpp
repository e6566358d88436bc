/*
 * Carries out trash, move and copy on findings, and takes them back. RunBatch calls ActOn for each
 * finding, which reaches the file through ReachFinding and checks it is still the listed,
 * unchanged file. ActOn then acts without replacing anything and stamps where the file landed into
 * a DoneAction. UndoBatch walks those DoneActions newest first through TakeBack, which acts only
 * while that stamp still matches. PlacedFinding turns a DoneAction into a record that reaches the
 * file at its new place.
 */
#include "review/ReviewActions.h"
#include "platform/FileServices.h"
#include "platform/ListedFiles.h"
#include "platform/SafePath.h"

#include <fcntl.h>
#include <unistd.h>

namespace vx::review {

namespace {

const char* StatusOf(BatchAction action)
{
    switch (action) {
    case BatchAction::Trash: return kTrashedStatus;
    case BatchAction::Move: return kMovedStatus;
    case BatchAction::Copy: return kCopiedStatus;
    }
    return kTrashedStatus;
}

std::optional<FileIdentity> Listed(const Finding& f)
{
    // An inode of 0 means the scan recorded no identity: the action then runs with no expected
    // file and skips the size and time check in ActOn.
    if (f.inode == 0)
        return std::nullopt;
    return FileIdentity{f.device, f.inode};
}

// The trash's files/ folder, as the trash itself was opened.
UniqueFd OpenTrashFiles(const TrashedFile& t)
{
    // A link at the home trash's own path is followed, while for a volume trash it makes the open
    // fail; files/ inside is never reached through a link.
    UniqueFd top(open(t.trash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (t.homeTrash ? 0 : O_NOFOLLOW)));
    if (!top.ok())
        return UniqueFd();
    return UniqueFd(openat(top.get(), "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool ActOn(BatchAction action, const Finding& f, const std::string& collectFolder, DoneAction& done,
           ActionFailure* why)
{
    if (f.kind == FindingKind::Host)
        return Fail(why, ActionFailure::NotRegular);
    UniqueFd folder;
    std::string name;
    if (!ReachFinding(f, folder, name, why))
        return false;
    const std::optional<FileIdentity> listed = Listed(f);
    const FileIdentity* expected = listed ? &*listed : nullptr;
    if (!IsListedFile(folder.get(), name, expected, why))
        return false;
    // The same file written since the scan (or another one given its number) is not the
    // one that was looked at.
    FileStamp now;
    if (listed && (!StampAt(folder.get(), name, now) || std::uint64_t(now.size) != f.size ||
                   now.mtimeSec != f.mtimeSec || now.mtimeNsec != f.mtimeNsec))
        return Fail(why, ActionFailure::Changed);
    if (action == BatchAction::Trash) {
        if (!MoveToTrashAt(folder.get(), name, expected, why, &done.trashed))
            return false;
        const UniqueFd files = OpenTrashFiles(done.trashed);
        // The stamp is of the file as it now sits in the trash, under the name the trash gave it;
        // RestoreFromTrash later requires the file to match it.
        StampAt(files.get(), done.trashed.name, done.stamp);
        return true;
    }
    const UniqueFd collect = OpenCollectFolder(collectFolder, why);
    if (!collect.ok())
        return false;
    // The file keeps its own name in the collect folder, so a second finding of the same name
    // there fails instead of replacing the first.
    const bool ok = action == BatchAction::Move
                        ? MoveFileNoReplaceAt(folder.get(), name, collect.get(), name, expected, why)
                        : CopyFileNoReplaceAt(folder.get(), name, collect.get(), name, expected, why);
    if (!ok)
        return false;
    done.collectFolder = collectFolder;
    StampAt(collect.get(), name, done.stamp);
    return true;
}

// Why a file is not as an action left it.
ActionFailure WhyNotTheSame(int dirFd, const std::string& name)
{
    struct stat st {};
    // A link left at the name is not followed, so it counts as changed rather than gone.
    return fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? ActionFailure::Changed
                                                                        : ActionFailure::Gone;
}

// The collect folder, while `name` in it is still the very file the action left there.
UniqueFd CollectedAsLeft(const DoneAction& done, const std::string& name, ActionFailure* why)
{
    UniqueFd collect = OpenCollectFolder(done.collectFolder, why);
    if (!collect.ok())
        return collect;
    FileStamp now;
    if (!StampAt(collect.get(), name, now) || !(now == done.stamp)) {
        Fail(why, WhyNotTheSame(collect.get(), name));
        return UniqueFd();
    }
    return collect;
}

bool TakeBack(BatchAction action, const DoneAction& done, FindingLog& log, ActionFailure* why)
{
    const Finding f = log.Items()[done.finding];
    if (action == BatchAction::Copy) {
        const UniqueFd collect = CollectedAsLeft(done, f.name, why);
        if (!collect.ok())
            return false;
        // Only the copy in the collect folder is removed; Copy never touched the original.
        if (unlinkat(collect.get(), f.name.c_str(), 0) != 0)
            return Fail(why, FailureOfErrno(errno));
        return true;
    }

    UniqueFd folder;
    std::string name;
    if (!ReachFinding(f, folder, name, why))
        return false;
    if (action == BatchAction::Trash) {
        if (!RestoreFromTrash(done.trashed, done.stamp, folder.get(), name, why))
            return false;
    } else {
        const UniqueFd collect = CollectedAsLeft(done, f.name, why);
        if (!collect.ok())
            return false;
        // The move back requires the collect-folder file to be the very one the move left there,
        // by device and inode.
        const FileIdentity moved{done.stamp.device, done.stamp.inode};
        if (!MoveFileNoReplaceAt(collect.get(), f.name, folder.get(), name, &moved, why))
            return false;
    }
    // Back from another volume, the file is a new one there: later actions expect it.
    FileStamp back;
    if (StampAt(folder.get(), name, back))
        log.SetIdentity(done.finding, back.device, back.inode, back.mtimeSec, back.mtimeNsec);
    return true;
}

} // namespace

bool ReachFinding(const Finding& f, UniqueFd& folder, std::string& name, ActionFailure* why)
{
    // The path is split at its last slash: folder "a/" with name "x/y.jpg" gives parent "a/x/" and
    // name "y.jpg"; a path ending in '/' leaves an empty name and is refused.
    const std::string full = f.folder + f.name;
    const std::size_t slash = full.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
    name = full.substr(parent.size());
    if (name.empty())
        return Fail(why, ActionFailure::NotRegular);
    folder = OpenListedFolder(f.root, parent, nullptr, ListedReach::Act);
    if (!folder.ok())
        return Fail(why, ActionFailure::Gone);
    return true;
}

std::optional<Finding> PlacedFinding(const Finding& f, BatchAction action, const DoneAction& done)
{
    if (action == BatchAction::Copy || f.kind == FindingKind::Host)
        return std::nullopt;
    // Size and kind stay as listed; only the place and the identity and times change, so a later
    // ActOn on this record checks against the file the action left.
    Finding placed = f;
    if (action == BatchAction::Move) {
        placed.folder = done.collectFolder;
        if (placed.folder.empty() || placed.folder.back() != '/')
            placed.folder += '/';
    } else {
        placed.folder = done.trashed.trash + "/files/";
        placed.name = done.trashed.name;
    }
    // The new folder also becomes the walk root, so the record is reached from there and not from
    // the old root.
    placed.root = placed.folder;
    placed.device = done.stamp.device;
    placed.inode = done.stamp.inode;
    placed.mtimeSec = done.stamp.mtimeSec;
    placed.mtimeNsec = done.stamp.mtimeNsec;
    return placed;
}

BatchResult RunBatch(BatchAction action, const std::vector<std::size_t>& findings,
                     FindingLog& log, const std::string& collectFolder)
{
    BatchResult result;
    result.action = action;
    for (const std::size_t i : findings) {
        // An index past the records is skipped silently and appears in neither done nor failed.
        if (i >= log.Items().size())
            continue;
        const Finding& f = log.Items()[i];
        DoneAction done;
        done.finding = i;
        // The status is read before the action and replaced only after it succeeds, so UndoBatch
        // can put the old one back.
        done.previousStatus = f.status;
        ActionFailure why = ActionFailure::Other;
        if (ActOn(action, f, collectFolder, done, &why)) {
            log.SetStatus(i, StatusOf(action));
            result.done.push_back(std::move(done));
        } else {
            result.failed.push_back({i, why});
        }
    }
    return result;
}

UndoResult UndoBatch(const BatchResult& batch, FindingLog& log)
{
    UndoResult result;
    // Last first, so that the same name taken twice comes back as it went.
    for (auto it = batch.done.rbegin(); it != batch.done.rend(); ++it) {
        if (it->finding >= log.Items().size())
            continue;
        ActionFailure why = ActionFailure::Other;
        if (TakeBack(batch.action, *it, log, &why)) {
            // Only a successful take-back restores the status; a refused one leaves the status the
            // action set.
            log.SetStatus(it->finding, it->previousStatus);
            ++result.restored;
        } else {
            result.failed.push_back({it->finding, why});
        }
    }
    return result;
}

} // namespace vx::review
