#include "export/SaveResults.h"
#include "export/ResultFile.h"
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

using namespace resultfile;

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

} // namespace

std::string SaveResultsFile(const std::string& resultsFolder, const LocalDateTime& now,
                            const LineReader& lineAt)
{
    const std::string folder = EnsureFolder(resultsFolder);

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
        SyncFolder(folder);
        return target;
    }
    Fail(designedPath, EEXIST);
}

} // namespace vx
