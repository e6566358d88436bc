#pragma once
#include <string>
#include <string_view>

namespace vxtest {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    explicit TempDir(std::string_view base = {});
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, ending in '/'.
    const std::string& path() const { return path_; }
    // Creates a file (and its parent folders) with the given content; returns its path.
    std::string File(const std::string& relative, std::string_view content = {}) const;
    // Creates a folder (and its parents); returns its path ending in '/'.
    std::string Dir(const std::string& relative) const;

private:
    std::string path_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Removes a tree without following links.
void RemoveTree(const std::string& path);

} // namespace vxtest
