#pragma once
#include "classify/Signatures.h"
#include "detect/Preview.h"
#include <string>

namespace vx {

// The preview of a picture found by its content alone: the file is reached from the walk
// root without following a link, opened only when it is a regular file, and decoded as its
// content says (JPEG or bitmap). Broken pictures are marked and counted as PreviewImage
// does; a file that cannot be opened leaves the surface as it was.
void PreviewContent(PreviewSurface& surface, const std::string& root, const std::string& folder,
                    const std::string& name, ContentType type, QSize area = kPreviewArea);

} // namespace vx
