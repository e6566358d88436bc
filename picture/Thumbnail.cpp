/*
 * Turns a picture file into a small JPEG for a report. MakeThumbnailJpeg decodes through
 * DecodePreviewPicture with an edge-by-edge area, shrinks the result when either side is still
 * longer than the edge, and hands it to EncodeJpegPicture, which drives libjpeg into a memory
 * buffer. libjpeg errors are routed by longjmp back into EncodeJpegPicture, so an encoder failure
 * comes out as an empty string, which the thumbnail maker reports as Broken.
 */
#include "picture/Thumbnail.h"
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace vx {

namespace {

// The jpeg_error_mgr must stay the first member: libjpeg hands back only cinfo->err, and OnError
// casts that pointer to the whole struct to reach the jump buffer.
struct ErrorExit {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which would end the process; it never returns.
void OnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorExit*>(cinfo->err)->jump, 1);
}

} // namespace

std::string EncodeJpegPicture(const QImage& image, int quality)
{
    // The scanline loop passes rows as three bytes per pixel, matching the input_components and
    // JCS_RGB set on cinfo below.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct cinfo{};
    ErrorExit error{};
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = OnError;
    // jpeg_mem_dest makes libjpeg allocate and grow this buffer; it is released with free on both
    // the success and the error path.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Nothing below allocates outside libjpeg, so a jump back leaves no object unwound.
    if (setjmp(error.jump)) {
        // After a jump, the compress object and any partial output are released, and the empty
        // string signals failure.
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // TRUE limits the quantisation tables to baseline (8-bit) values.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

ThumbnailJpeg MakeThumbnailJpeg(int fd, PictureKind kind, int edge)
{
    ThumbnailJpeg out;
    PreviewPicture picture = DecodePreviewPicture(fd, kind, QSize(edge, edge));
    out.result = picture.result;
    if (picture.result != PictureLoad::Loaded)
        return out;
    QImage image = std::move(picture.image);
    // Only shrinks, keeping the aspect ratio: 1600x1200 with edge 200 becomes 200x150, while a
    // picture already within the edge keeps its size.
    if (image.width() > edge || image.height() > edge)
        image = image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    out.jpeg = EncodeJpegPicture(image, 80);
    // An empty string means libjpeg raised an error, so the thumbnail counts as Broken even though
    // decoding succeeded.
    if (out.jpeg.empty()) {
        out.result = PictureLoad::Broken;
        return out;
    }
    // The sizes are taken after scaling, so they are those of the encoded JPEG.
    out.width = image.width();
    out.height = image.height();
    return out;
}

} // namespace vx
