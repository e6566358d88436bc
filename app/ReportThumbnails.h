#pragma once
#include "detect/Preview.h"
#include "export/Reports.h"
#include <optional>
#include "platform/UniqueFd.h"
#include "scan/Findings.h"

namespace vx {

// The format the preview's decoder reads a finding in (JPEG and bitmap, by extension or by
// content); nothing for any other file.
std::optional<PictureKind> PictureKindOf(const Finding& finding);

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
