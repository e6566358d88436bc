#include "look/judge/DecoderPreload.h"
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <libheif/heif.h>

namespace vx {

namespace {

// Qt has no GIF writer: the smallest GIF there is, one white pixel.
const char kOnePixelGif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                            "\x21\xf9\x04\x01\x00\x00\x00\x00"
                            "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b";

bool ReadsBack(const QByteArray& bytes, const char* format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer, format);
    QImage image;
    return reader.size().isValid() && reader.read(&image) && !image.isNull();
}

bool MakeReady(const char* format)
{
    if (qstrcmp(format, "gif") == 0)
        return ReadsBack(QByteArray(kOnePixelGif, sizeof kOnePixelGif - 1), format);
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(0xff336699);
    QByteArray bytes;
    QBuffer out(&bytes);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&out, format);
    return writer.write(picture) && ReadsBack(bytes, format);
}

} // namespace

std::vector<std::string> PreloadDecoders()
{
    std::vector<std::string> missing;
    for (const char* format : {"png", "gif", "bmp", "tiff", "webp", "jpeg"})
        if (!MakeReady(format))
            missing.emplace_back(format);
    // Registers the decoders (HEVC, AV1) and loads libheif's plugins where it has them; the
    // matching heif_deinit never comes: they stay for the helper's life.
    const bool heif = heif_init(nullptr).code == heif_error_Ok;
    if (!heif || !heif_have_decoder_for_format(heif_compression_HEVC))
        missing.emplace_back("heic");
    if (!heif || !heif_have_decoder_for_format(heif_compression_AV1))
        missing.emplace_back("avif");
    return missing;
}

} // namespace vx
