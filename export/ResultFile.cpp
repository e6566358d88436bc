/*
 * Writes a result file under a private temporary name and only then gives it its real name, never
 * replacing another file. The calls go in order: EnsureFolder, the TempFile constructor, Append,
 * Finish to put the bytes on the disk and close, PublishNew to move the file into place, Keep so
 * the destructor leaves it, then SyncFolder. Each failure becomes a std::runtime_error with the
 * save-failure text for the path named.
 */
#include "export/ResultFile.h"
#include "export/SaveFailure.h"
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::resultfile {

void Fail(const std::string& path, int error)
{
    throw std::runtime_error(SaveFailureText(path, error));
}

std::string EnsureFolder(const std::string& resultsFolder)
{
    std::string folder = resultsFolder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';

    // One level only; whether it worked shows when the file is written.
    struct stat st{};
    // mkdir's own result is ignored; the second stat decides, so a file under the name ends as
    // ENOTDIR.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        ::mkdir(folder.c_str(), 0777);
    if (::stat(folder.c_str(), &st) != 0)
        Fail(folder, errno);
    if (!S_ISDIR(st.st_mode))
        Fail(folder, ENOTDIR);
    return folder;
}

TempFile::TempFile(const std::string& folder, const std::string& designed, mode_t mode)
{
    // Shared by every TempFile of the process so threads pick different names; O_EXCL still
    // refuses an existing one, and up to 100 names are tried.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = folder + "." + designed + "." + std::to_string(::getpid()) + "-" +
                std::to_string(counter++) + ".tmp";
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ >= 0)
            return;
        if (errno != EEXIST)
            Fail(folder, errno);
    }
    Fail(path_, EEXIST);
}

TempFile::~TempFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Without Keep the temporary name is removed, cleaning up after a failed or cancelled write.
    if (!kept_)
        ::unlink(path_.c_str());
}

void TempFile::Append(std::string_view content, const std::string& finalPath)
{
    const char* p = content.data();
    std::size_t left = content.size();
    // write may take only part of the text or be interrupted; the loop resumes where it stopped.
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(finalPath, errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void TempFile::Finish(const std::string& finalPath)
{
    if (::fsync(fd_) != 0)
        Fail(finalPath, errno);
    // fd_ is cleared before close so the destructor never closes it again, even when close fails
    // and throws.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        Fail(finalPath, errno);
}

bool PublishNew(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // EINVAL or ENOSYS means the no-replace rename is unsupported here; other errors are real
    // failures.
    if (errno != EINVAL && errno != ENOSYS)
        Fail(to, errno);
    // The file system cannot rename without replacing: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST)
        return false;
    if (errno != EPERM && errno != EOPNOTSUPP)
        Fail(to, errno);
    // No links either (FAT and some network shares): the name was free a moment ago.
    struct stat st{};
    if (::lstat(to.c_str(), &st) == 0)
        return false;
    if (::rename(from.c_str(), to.c_str()) != 0)
        Fail(to, errno);
    return true;
}

void SyncFolder(const std::string& folder)
{
    // Errors are ignored here: the file is already written and named.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace vx::resultfile
