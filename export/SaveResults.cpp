#include "export/SaveResults.h"
#include "export/SaveFailure.h"
#include "platform/TextEncoding.h"
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

std::string ResultsFileName(const LocalDateTime& now)
{
    return std::to_string(now.year) + "_" + std::to_string(now.month) +
           std::to_string(now.day) + "_" + std::to_string(now.hour) +
           std::to_string(now.minute) + ".txt";
}

std::string ResultsFileContent(const LineReader& lineAt)
{
    std::string content;
    for (std::size_t i = 0;; ++i) {
        const std::string line = lineAt(i);
        if (line.empty())
            break;
        content += PathTextToShiftJis(line);
        content += "\r\n";
    }
    return content;
}

namespace {

// `path` is the folder (ending in '/') or the file that could not be made or written.
[[noreturn]] void Fail(const std::string& path, int error)
{
    throw std::runtime_error(SaveFailureText(path, error));
}

// The span of seconds that `now` names, in local time.
struct Minute {
    std::time_t start;
    bool Holds(const struct timespec& t) const { return t.tv_sec >= start && t.tv_sec < start + 60; }
};

Minute MinuteOf(const LocalDateTime& now)
{
    std::tm tm{};
    tm.tm_year = now.year - 1900;
    tm.tm_mon = now.month - 1;
    tm.tm_mday = now.day;
    tm.tm_hour = now.hour;
    tm.tm_min = now.minute;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return {std::mktime(&tm)};
}

// "2004_75_93.txt" for the first try, then "2004_75_93_2.txt", "2004_75_93_3.txt" ...
std::string NumberedName(const std::string& designed, unsigned number)
{
    if (number < 2)
        return designed;
    const std::string stem = designed.substr(0, designed.size() - 4);
    return stem + "_" + std::to_string(number) + ".txt";
}

void WriteAll(int fd, const std::string& content, const std::string& path)
{
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(path, errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// A new file in `folder` that no one else can have opened; removed unless Keep() is called.
class TempFile {
public:
    TempFile(const std::string& folder, const std::string& designed)
    {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = folder + "." + designed + "." + std::to_string(::getpid()) + "-" +
                    std::to_string(counter++) + ".tmp";
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0)
                return;
            if (errno != EEXIST)
                Fail(folder, errno);
        }
        Fail(path_, EEXIST);
    }
    ~TempFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!kept_)
            ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void Write(const std::string& content, const std::string& finalPath)
    {
        WriteAll(fd_, content, finalPath);
        if (::fsync(fd_) != 0)
            Fail(finalPath, errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            Fail(finalPath, errno);
    }
    const std::string& path() const { return path_; }
    void Keep() { kept_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

enum class Slot { Free, SameMinute, Taken };

// Only a regular file of the current minute may be replaced; anything else under the name
// (an older list, a folder, a link) is left alone.
Slot Examine(const std::string& path, const Minute& minute)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? Slot::Free : Slot::Taken;
    if (S_ISREG(st.st_mode) && minute.Holds(st.st_mtim))
        return Slot::SameMinute;
    return Slot::Taken;
}

// Publishes under a name nobody holds; false when someone took it in the meantime.
bool PublishNew(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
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

} // namespace

std::string SaveResultsFile(const std::string& resultsFolder, const LocalDateTime& now,
                            const LineReader& lineAt)
{
    std::string folder = resultsFolder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';

    // One level only; whether it worked shows when the file is written.
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        ::mkdir(folder.c_str(), 0777);
    if (::stat(folder.c_str(), &st) != 0)
        Fail(folder, errno);
    if (!S_ISDIR(st.st_mode))
        Fail(folder, ENOTDIR);

    const std::string content = ResultsFileContent(lineAt);
    const std::string designed = ResultsFileName(now);
    const Minute minute = MinuteOf(now);

    TempFile temp(folder, designed);
    const std::string designedPath = folder + designed;
    temp.Write(content, designedPath);

    constexpr unsigned kMaxNumber = 10000;
    unsigned raced = 0;
    for (unsigned number = 1; number <= kMaxNumber; ++number) {
        const std::string target = folder + NumberedName(designed, number);
        const Slot slot = Examine(target, minute);
        if (slot == Slot::Taken)
            continue;
        if (slot == Slot::SameMinute) {
            if (::rename(temp.path().c_str(), target.c_str()) != 0)
                Fail(target, errno);
        } else if (!PublishNew(temp.path(), target)) {
            // Someone created it just now: look at it again.
            if (++raced < 100)
                --number;
            continue;
        }
        temp.Keep();
        // The new name must survive a crash as well as the content.
        const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
        return target;
    }
    Fail(designedPath, EEXIST);
}

} // namespace vx
