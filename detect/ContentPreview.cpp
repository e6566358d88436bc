/*
 * Previews a file judged a picture by its first bytes: only JPEG and bitmap are opened, through
 * the listed-file opener, then decoded to fit the area and shown.
 */
#include "detect/ContentPreview.h"
#include "platform/ListedFiles.h"

namespace vx {

void PreviewContent(PreviewSurface& surface, const std::string& root, const std::string& folder,
                    const std::string& name, ContentType type, QSize area)
{
    // Other picture types and all films get no preview here, so the surface keeps what it showed
    // before.
    if (type != ContentType::Jpeg && type != ContentType::Bmp)
        return;
    const UniqueFd file = OpenListedFile(root, folder, name);
    if (!file.ok())
        return;
    // The detected content type, not the name's extension, picks the decoder.
    ShowPreviewPicture(surface,
                       DecodePreviewPicture(file.get(),
                                            type == ContentType::Jpeg ? PictureKind::Jpeg
                                                                      : PictureKind::Bitmap,
                                            area));
}

} // namespace vx
