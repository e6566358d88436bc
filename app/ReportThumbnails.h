#pragma once
#include "export/Reports.h"
#include "platform/UniqueFd.h"
#include "scan/Findings.h"

namespace vx {

// The one way a report reads a listed file: reached from the walk root it was found under,
// with no link followed, and only when it is a regular file.
UniqueFd OpenListedFile(const Finding& finding);

// Thumbnails of the pictures the preview's decoder can read (JPEGs and bitmaps, by their
// extension or, when found by content, by their content), and whether each file is still
// where it was found.
class ReportThumbnails final : public ThumbnailSource {
public:
    Thumbnail For(const Finding& finding, bool wantPicture) override;
};

} // namespace vx
