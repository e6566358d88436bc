#pragma once
#include <string>
#include <vector>

namespace vx {

// Brings into memory, while the helper may still open files, everything a decoder would
// otherwise load when it first meets its format: Qt's image plugins (GIF, JPEG, TIFF, WebP,
// and PNG and BMP built into Qt), each made to read a small picture of its own so that its
// library is set up too; libheif's decoders. FFmpeg's demuxers and decoders are built into
// its libraries and load nothing. Returns the formats that could not be made ready.
std::vector<std::string> PreloadDecoders();

} // namespace vx
