#pragma once
// Inside the preview: the bounded JPEG decoder (plain libjpeg plus a DC-only reader for
// progressive pictures shown at 1/8).
#include "picture/Picture.h"
#include <QImage>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>
// jpeglib.h needs FILE and size_t declared before it (cstdio above).
#include <jpeglib.h>

namespace vx::jpegpreview {

// Bounds that hold whatever a header or a scan script says.
inline constexpr std::uint64_t kMaxSamples = std::uint64_t{1} << 30;       // ~358 MP in colour
// Work is counted in the time one Huffman-coded block takes (about 18 ns on a 2-core
// machine of 2020, the output at the preview's scale included). A decode stops once it
// has done this much, about a third of a second there, whatever the header and the scan
// script say.
inline constexpr std::uint64_t kWorkBudget = 18'000'000;
inline constexpr std::uint64_t kWorkPerScan = 4096;   // so a flood of tiny scans adds up too
// An arithmetic-coded block takes a decision or more for each coefficient of its scan's
// band even where the data has ended (the decoder is meant to go on with zeros then): a
// quarter of a Huffman-coded block per coefficient, and one at least.
constexpr std::uint64_t ArithmeticBlockWork(int ss, int se)
{
    return 1 + static_cast<std::uint64_t>(se >= ss ? se - ss + 1 : 0) / 4;
}
inline constexpr std::uint64_t kArithmeticBlockWork = ArithmeticBlockWork(0, 63);
// The entropy-coded data costs apart from its blocks: its bytes are counted in 1/64 of a
// block's time each, by the kind of scan that read them (measured: about 5 ns a byte for
// sequential Huffman data, 24 for a progressive first scan, 49 to 58 for a refinement scan, 150
// for arithmetic coding). A file the DC reader passes over costs a read and a search.
inline constexpr std::uint64_t kSequentialByteWork64 = 20;
inline constexpr std::uint64_t kProgressiveByteWork64 = 88;
inline constexpr std::uint64_t kRefinementByteWork64 = 224;
inline constexpr std::uint64_t kArithmeticByteWork64 = 540;
inline constexpr std::uint64_t kSkippedByteWork64 = 1;
// Every fresh page costs time as well as memory on a busy machine, so libjpeg's own buffer
// for all of a picture's coefficients is kept well below the 256 MB a picture may take.
inline constexpr std::uint64_t kMaxCoefficientBytes = std::uint64_t{48} << 20;
inline constexpr std::uint64_t kMaxInputBytes = std::uint64_t{256} << 20;
inline constexpr long kLibraryMemoryLimit = 192L << 20;

// What one decode may cost. The preview's bounds are the defaults; judging a picture decodes
// it at full size (the model's reference pipeline sees every pixel), so it needs a larger
// coefficient buffer and counts the output it makes as work too.
struct JpegBounds {
    std::uint64_t workBudget = kWorkBudget;
    std::uint64_t maxCoefficientBytes = kMaxCoefficientBytes;
    long libraryMemoryLimit = kLibraryMemoryLimit;
    // The output's cost, in 1/64 of a block's time per pixel (0: counted in the blocks, as
    // at the preview's small scales).
    std::uint64_t outputPixelWork64 = 0;
    std::uint64_t maxOutputPixels = kMaxSamples;
    // A progressive picture too big for the coefficient buffer may be shown from its DC
    // scans at 1/8 (the preview); otherwise it is refused.
    bool dcFallback = true;
    // Pixels as the picture model's reference decoder (jpeg-js, which nsfwjs's own tests
    // use) makes them from the coefficients, at full size: its own inverse DCT, chroma
    // repeated rather than smoothed, colour converted in floating point and truncated.
    // libjpeg's own output differs by a level or two in many pixels, enough to move the
    // model's probabilities by more than 0.01 on some pictures. The whole picture's
    // coefficients are held, so maxCoefficientBytes bounds every picture.
    bool referenceDecoder = false;
};
inline constexpr JpegBounds kPreviewBounds{};

// The outcome of one decode; `work` counts what was done (tests and benchmarks read it).
struct Decoded {
    PictureLoad result = PictureLoad::Broken;
    QImage image;
};

// Where the reference decoder may write a colour picture's RGB rows itself, tight, instead
// of into the Decoded image (which then stays null): the row's start, asked for each row
// in order, with the picture's size; a null answer refuses the picture.
using RgbRowSink = std::function<std::uint8_t*(int width, int height, int y)>;

// Decodes the JPEG open on `fd` (read from its current position).
Decoded DecodeJpeg(int fd, QSize area, DecodeWork& work, const JpegBounds& bounds = kPreviewBounds,
                   const RgbRowSink& rows = {});

// Some pixels of a picture as stored: the rows and the columns wanted (ascending, each
// once) and their RGB, columns.size() pixels for each row in turn.
struct JpegSamples {
    std::vector<int> rows, columns;
    std::vector<std::uint8_t> rgb;
};
// Told the stored picture's size once its header is read, fills the rows and columns
// wanted; false refuses the picture.
using JpegSampleChoice = std::function<bool(int width, int height, JpegSamples& samples)>;

// The reference decoder's pixels (bounds.referenceDecoder), exactly, at the positions
// `choose` asks for only: every block is entropy-decoded but only those holding a wanted
// sample go through the inverse DCT, and a picture read in one scan is taken a row of
// blocks at a time with no buffer for the whole picture (one read in several scans still
// holds all of its coefficients, bounded by maxCoefficientBytes). Refused by the same
// bounds as DecodeJpeg, counted as the same work. Grey pictures come as RGB.
PictureLoad DecodeJpegSamples(int fd, DecodeWork& work, const JpegBounds& bounds,
                              const JpegSampleChoice& choose, JpegSamples& samples);

// The DC-only reader handles the colour spaces the library names from a progressive
// Huffman-coded header: grey, YCbCr, RGB, CMYK and YCCK.
bool DcReaderFits(const jpeg_decompress_struct& cinfo);

// Makes the 1/8 picture of a progressive Huffman-coded JPEG from its DC scans alone, once
// jpeg_read_header has stopped at the first scan: a DC value per block instead of the
// library's 128 bytes, scans with only AC coefficients skipped unread, and it stops once
// every component's DC is complete. `pending` holds the bytes read from `fd` that the
// library has not consumed yet.
Decoded DecodeProgressiveDc(const jpeg_decompress_struct& cinfo, int fd,
                            const unsigned char* pending, std::size_t pendingCount,
                            DecodeWork& work);

// The reference decoder's steps (JpegReference.cpp), once jpeg_read_coefficients has read
// every coefficient: the samples of each component at its own resolution (false when a
// component has no quantization table), the source column of each output pixel in each
// component, and one output row (grey, or RGB) made from them.
bool ReferenceSamples(jpeg_decompress_struct& cinfo, jvirt_barray_ptr* coefficients,
                      std::vector<std::vector<std::uint8_t>>& planes);
std::vector<std::vector<std::uint32_t>> ReferenceColumns(const jpeg_decompress_struct& cinfo);
void ReferenceRow(const jpeg_decompress_struct& cinfo,
                  const std::vector<std::vector<std::uint8_t>>& planes, JDIMENSION y,
                  const std::vector<std::vector<std::uint32_t>>& columns, std::uint8_t* out);

// The reference decoder's inverse DCT of one block dequantized by `quant`: its plain form
// (the whole decode's) or the one of eight lanes at a time (the sampler's); both make the
// same bytes.
void ReferenceInverseDct(const JCOEF* coefficients, const UINT16* quant, std::uint8_t out[64], bool lanes);

// Makes the reference decoder's pixels at chosen positions from rows of coefficient blocks
// as they come (JpegReference.cpp): Start once the header is read, Blocks for each
// component's rows of blocks (any order, each once), then Finish.
class ReferenceSampler {
public:
    // False when the picture's colour space cannot be made RGB.
    bool Start(const jpeg_decompress_struct& cinfo, const std::vector<int>& rows,
               const std::vector<int>& columns);
    // Rows `firstRow` .. firstRow + count - 1 of component `ci`'s blocks; false when the
    // component has no quantization table.
    bool Blocks(const jpeg_decompress_struct& cinfo, int ci, JDIMENSION firstRow, JBLOCKARRAY rows,
                JDIMENSION count);
    // Whether any wanted sample lies in those rows of blocks.
    bool Wants(int ci, JDIMENSION firstRow, JDIMENSION count) const;
    // The RGB of every wanted position, row by row.
    void Finish(const jpeg_decompress_struct& cinfo, std::uint8_t* rgb) const;

private:
    struct Group {   // the wanted samples in one column of blocks
        JDIMENSION blockColumn;
        std::size_t first, end;   // the wanted columns' indexes
    };
    struct Component {
        std::vector<std::uint32_t> rows;       // its sample row for each wanted row
        std::vector<std::uint8_t> columnInBlock;   // its sample column % 8 for each wanted column
        std::vector<Group> groups;
        std::vector<std::uint8_t> values;      // rows.size() x columns, as wanted
    };
    std::vector<Component> components_;
    std::size_t width_ = 0, height_ = 0;   // wanted columns and rows
};

// The smallest of 1/8 .. 8/8 whose output still covers the area; 8 for an empty area.
unsigned ScaleEighths(std::uint32_t width, std::uint32_t height, QSize area);

} // namespace vx::jpegpreview
