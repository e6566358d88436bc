/*
 * Implements the windowless look mode. Each named path is opened without following links, sorted
 * into picture or film by its first bytes or else by its extension, and handed to a judge that
 * answers later. Submission, polling and printing interleave in one loop, so no more files are in
 * flight than the judge has room for. Results are printed strictly in the order the paths were
 * given, and a path that cannot be judged gets a reason line instead. The exit status says whether
 * every path was judged.
 */
#include "app/LookCommand.h"
#include "classify/Filters.h"
#include "classify/Signatures.h"
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vx {

namespace {

// Tab, newline and backslash are escaped so that each result stays one line of tab-separated
// fields; a name holding a tab prints a backslash and a t in its place.
std::string Escaped(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

std::string Fixed4(float v)
{
    char buf[32];
    // Four decimals: 0.25 prints as 0.2500.
    std::snprintf(buf, sizeof buf, "%.4f", double(v));
    return buf;
}

bool HasExtensionIn(const std::string& path, std::initializer_list<std::string_view> known)
{
    // The view points into the name, which must outlive it.
    const std::string name = path.substr(path.rfind('/') + 1);
    // The name is cut after the last slash. With no slash, npos + 1 wraps to 0 and the whole path
    // is the name.
    const std::string_view ext = ExtensionOf(name);
    for (std::string_view k : known)
        if (ext.size() == k.size() && std::equal(ext.begin(), ext.end(), k.begin(), [](char a, char b) {
                // Only the extension is lowered, and only its ASCII letters, so the known entries
                // must be written in lower case. That way ".JPG" matches ".jpg".
                return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
            }))
            return true;
    return false;
}

} // namespace

UniqueFd OpenNamedForLook(const std::string& path, NotJudged* why, std::string* text)
{
    // A handle on the name alone first: a FIFO or a device is never opened for reading (a
    // tape rewinds, a FIFO blocks), a link is seen as the link itself.
    UniqueFd handle(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    // Every failure sets both outputs and returns an empty handle. ENOENT gets its own short
    // wording.
    if (!handle.ok()) {
        *why = NotJudged::Unreadable;
        *text = errno == ENOENT ? "no such file" : std::string("cannot be opened: ") + std::strerror(errno);
        return UniqueFd();
    }
    struct stat st {};
    if (::fstat(handle.get(), &st) != 0) {
        *why = NotJudged::Unreadable;
        *text = "cannot be opened";
        return UniqueFd();
    }
    *why = NotJudged::NotRegular;
    // Each refusal from here on is NotRegular. A link shows up as S_ISLNK because O_PATH with
    // O_NOFOLLOW opens the link itself.
    if (S_ISLNK(st.st_mode)) {
        *text = "a symbolic link (not followed)";
        return UniqueFd();
    }
    if (S_ISDIR(st.st_mode)) {
        *text = "a folder";
        return UniqueFd();
    }
    if (!S_ISREG(st.st_mode)) {
        *text = "not a regular file";
        return UniqueFd();
    }
    // Opened for reading through that very handle, so nothing swapped in meanwhile counts.
    const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
    // Reopening through the handle's /proc entry reaches the file that handle refers to, not
    // whatever the name points at by now.
    UniqueFd file(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat again {};
    // The reopened file must still be regular, on the same device and with the same inode as at
    // the first look. When the reopen itself succeeded, errno has nothing to report, so EIO is
    // reported instead.
    if (!file.ok() || ::fstat(file.get(), &again) != 0 || !S_ISREG(again.st_mode)
        || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
        *why = NotJudged::Unreadable;
        *text = std::string("cannot be opened: ") + std::strerror(file.ok() ? EIO : errno);
        return UniqueFd();
    }
    *why = NotJudged::None;
    return file;
}

bool LookKindOf(int fd, const std::string& path, LookKind* kind)
{
    unsigned char head[kSignatureBytes];
    ssize_t n;
    // pread at offset 0 leaves the file position unchanged, and it is retried when a signal
    // interrupts it.
    do
        n = ::pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    // An error or end of file gives an empty span rather than a negative length.
    const std::span<const unsigned char> bytes(head, n > 0 ? std::size_t(n) : 0);
    switch (MatchSignature(bytes)) {
    case ContentType::Jpeg: case ContentType::Bmp: case ContentType::Gif: case ContentType::Png:
    case ContentType::Tiff: case ContentType::WebP: case ContentType::Heif: case ContentType::Avif:
        *kind = LookKind::Picture;
        return true;
    case ContentType::None:
        break;
    // Every other recognised content type is taken as a film.
    default:
        *kind = LookKind::Film;
        return true;
    }
    // The Ogg capture pattern counts as film too.
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) {
        *kind = LookKind::Film;
        return true;
    }
    // Formats no signature here names (a PICT, a raw MPEG elementary stream): by name.
    if (HasExtensionIn(path, {".jpg", ".jpeg", ".bmp", ".gif", ".png", ".tif", ".tiff", ".pic",
                              ".pict", ".pct", ".webp", ".heic", ".heif", ".avif"})) {
        *kind = LookKind::Picture;
        return true;
    }
    if (HasExtensionIn(path, {".mpg", ".mpeg", ".flv", ".wmv", ".mp4", ".mov", ".avi", ".rm",
                              ".qt", ".mkv", ".webm", ".ts", ".m2ts", ".mts", ".asf", ".ogv", ".3gp"})) {
        *kind = LookKind::Film;
        return true;
    }
    // Neither the content nor the name is known, so the caller reports the file as not a picture
    // or film.
    return false;
}

std::string LookLine(const std::string& path, const LookVerdict& verdict, const std::string& reason)
{
    std::string line = Escaped(path) + '\t';
    if (!verdict.judged)
        return line + "not-judged\t" + (reason.empty() ? NotJudgedText(verdict.why) : reason) + '\n';
    line += Fixed4(verdict.score);
    // The score comes first, then each class probability, all tab-separated.
    for (float p : verdict.probabilities)
        line += '\t' + Fixed4(p);
    return line + '\n';
}

int RunLookCommand(const std::vector<std::string>& paths, LookJudge& judge, std::FILE* out,
                   std::FILE* err)
{
    if (paths.empty()) {
        std::fputs("vexilo --look: 判定するファイルを指定してください / name the files to judge\n", err);
        return 2;
    }
    std::string why;
    // An unprepared judge does not stop the run: every path still gets a line, marked not judged,
    // and the exit status becomes 1.
    const bool ready = judge.Prepare(&why);
    if (!ready)
        std::fprintf(err, "vexilo --look: %s\n", why.c_str());

    // A result with no verdict yet is either not yet opened or still with the judge.
    struct Result {
        std::optional<LookVerdict> verdict;
        std::string reason;
    };
    std::vector<Result> results(paths.size());
    std::deque<std::size_t> sent;   // submitted, in order; answers come in this order
    std::size_t next = 0, printed = 0;
    bool all = true;
    while (printed < paths.size()) {
        bool moved = false;
        // Without a ready judge nothing is submitted, so no room is asked for and every path is
        // settled in this one pass.
        while (next < paths.size() && (!ready || judge.HasRoom())) {
            Result& r = results[next];
            NotJudged whyNot = NotJudged::None;
            UniqueFd file = OpenNamedForLook(paths[next], &whyNot, &r.reason);
            LookKind kind = LookKind::Picture;
            if (file.ok() && !LookKindOf(file.get(), paths[next], &kind)) {
                whyNot = NotJudged::Undecodable;
                r.reason = "not a picture or film";
            }
            // Release hands the descriptor over to the judge's Submit.
            if (whyNot == NotJudged::None && ready && judge.Submit(file.Release(), kind)) {
                sent.push_back(next);
            } else {
                LookVerdict v;
                // With no file problem, the only way here is a judge that is not ready or did not
                // accept the file; both are reported as NoHelper.
                v.why = whyNot == NotJudged::None ? NotJudged::NoHelper : whyNot;
                r.verdict = v;
            }
            ++next;
            moved = true;
        }
        // Answers come in submission order, so each one belongs to the oldest index still in sent.
        while (!sent.empty()) {
            std::optional<LookVerdict> v = judge.Poll();
            if (!v)
                break;
            results[sent.front()].verdict = *v;
            sent.pop_front();
            moved = true;
        }
        // Only the leading run of settled paths is printed. Take paths a, b and c, where a is
        // still with the judge and b failed to open. Nothing prints until a's answer arrives, and
        // then a and b print together.
        while (printed < paths.size() && results[printed].verdict) {
            const Result& r = results[printed];
            all = all && r.verdict->judged;
            std::fputs(LookLine(paths[printed], *r.verdict, r.reason).c_str(), out);
            std::fflush(out);
            ++printed;
        }
        // When a pass changed nothing, a short sleep keeps the wait for answers from spinning.
        if (!moved)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    judge.Shutdown();
    // The status is 0 only when every printed line was a judged one.
    return all ? 0 : 1;
}

} // namespace vx
