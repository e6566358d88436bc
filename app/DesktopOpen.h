#pragma once
#include <string>

namespace vx {

// Handing a file to the desktop: its default application, or the file manager showing it.
// Tests put a recorder in its place, so nothing is started by them.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // The desktop's default application for the file; false when none could be started.
    virtual bool Open(const std::string& path) = 0;
    // The file manager at the file's folder, the file selected where the desktop offers
    // that (org.freedesktop.FileManager1), else the folder opened.
    virtual bool ShowInFolder(const std::string& path) = 0;
};

// The one of this desktop session.
DesktopOpener& SystemDesktopOpener();

} // namespace vx
