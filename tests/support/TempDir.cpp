/*
 * Creates a unique folder with mkdtemp, hands out files and subfolders inside it by joining paths
 * onto it, and deletes the whole tree on destruction. File and Dir throw on failure, while
 * RemoveTree reports nothing: its errors go into an error code. Before removing anything,
 * RemoveTree adds owner permissions to every folder.
 */
#include "tests/support/TempDir.h"
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace vxtest {

TempDir::TempDir(std::string_view base)
{
    std::string root(base);
    // An empty base falls back to $TMPDIR, or to /tmp when that variable is unset or empty.
    if (root.empty()) {
        const char* t = std::getenv("TMPDIR");
        root = (t && *t) ? t : "/tmp";
    }
    std::string tmpl = root + "/vexilo-test-XXXXXX";
    // mkdtemp fills in the six X characters in place, so on success tmpl holds the created
    // folder's name.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed under " + root);
    path_ = tmpl + "/";
}

TempDir::~TempDir()
{
    RemoveTree(path_);
}

std::string TempDir::File(const std::string& relative, std::string_view content) const
{
    std::string full = path_ + relative;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + full);
    return full;
}

std::string TempDir::Dir(const std::string& relative) const
{
    std::string full = path_ + relative;
    std::filesystem::create_directories(full);
    // Keeps the trailing-slash rule of path(), whether or not relative already ends in one.
    if (full.empty() || full.back() != '/')
        full += '/';
    return full;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void RemoveTree(const std::string& path)
{
    std::error_code ec;
    // Make every folder writable first, so trees made read-only by a test go too.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // A symlink to a folder is left alone, so permissions change only on folders inside the
        // tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path, ec);
}

} // namespace vxtest
