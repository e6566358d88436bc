#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>

// Writing a file of the results folder: it is written whole under a private name first and
// only then given its own name, so no one ever sees it half written.
namespace vx::resultfile {

// Throws the save-failure text for `path`, a folder (ending in '/') or a file.
[[noreturn]] void Fail(const std::string& path, int error);

// The folder, created one level deep when missing; ends in '/'. Throws when it is not a
// folder afterwards.
std::string EnsureFolder(const std::string& resultsFolder);

// A new file in `folder` that no one else can have opened, made with `mode` (less the
// umask); removed unless Keep() is called.
class TempFile {
public:
    TempFile(const std::string& folder, const std::string& designed, mode_t mode = 0666);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Failures name `finalPath`, the file the user asked for.
    void Append(std::string_view content, const std::string& finalPath);
    // Everything on the disk, then closed.
    void Finish(const std::string& finalPath);
    void Write(const std::string& content, const std::string& finalPath)
    {
        Append(content, finalPath);
        Finish(finalPath);
    }
    const std::string& path() const { return path_; }
    void Keep() { kept_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

// Publishes under a name nobody holds; false when someone took it in the meantime.
bool PublishNew(const std::string& from, const std::string& to);

// The folder's entries, the new name among them, on the disk.
void SyncFolder(const std::string& folder);

} // namespace vx::resultfile
