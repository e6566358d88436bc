#include "picture/JpegPreview.h"
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>
#include <jerror.h>

namespace vx::jpegpreview {

namespace {

struct JpegJob;

// A component's coefficients while a picture read in one scan streams through the sampler:
// one row of blocks as the library fills it, in place of a buffer for the whole picture.
struct StreamedBlocks {
    int component = 0;
    JDIMENSION blocksPerRow = 0, rows = 0, held = 0;
    JDIMENSION firstRow = 0;
    bool filled = false;          // rows firstRow .. firstRow + held - 1 hold blocks not sampled yet
    std::vector<JCOEF> coefficients;   // DCTSIZE2 to a block
    std::vector<JBLOCKROW> pointers;
};

// libjpeg hands every callback the error manager; this is how they find their job.
struct JpegErrors {
    jpeg_error_mgr pub;   // first, so the library's pointer is a pointer to this
    JpegJob* job;
};

// Everything the decoder's callbacks reach. It lives outside the function that calls
// setjmp, so nothing it holds becomes indeterminate after a jump.
struct JpegJob {
    JpegErrors errors;
    jpeg_source_mgr sourceManager;
    jpeg_progress_mgr progressManager;
    std::jmp_buf jump;
    int fd = -1;
    bool readFailed = false;   // the file could not be read (not a content fault)
    bool anyInput = false;
    DecodeWork* work = nullptr;
    int countedScan = 0;         // the scan and row the work was last counted at
    JDIMENSION countedRow = 0;
    std::size_t unchargedBytes = 0;   // the last buffer's bytes, charged once consumed
    QSize area;
    JpegBounds bounds;
    const RgbRowSink* rows = nullptr;
    QImage image;
    std::vector<JSAMPLE> cmykRow;
    std::vector<std::vector<std::uint8_t>> referencePlanes;
    std::vector<std::vector<std::uint32_t>> referenceColumns;
    // Sampling (DecodeJpegSamples).
    const JpegSampleChoice* choose = nullptr;
    JpegSamples* samples = nullptr;
    ReferenceSampler sampler;
    std::vector<std::unique_ptr<StreamedBlocks>> streamed;
    void (*libraryRealize)(j_common_ptr) = nullptr;   // for any array the library still makes
    JOCTET buffer[64 * 1024];
};

JpegJob& JobOf(j_common_ptr cinfo)
{
    return *reinterpret_cast<JpegErrors*>(cinfo->err)->job;
}

JpegJob& JobOf(j_decompress_ptr cinfo)
{
    return JobOf(reinterpret_cast<j_common_ptr>(cinfo));
}

[[noreturn]] void Stop(JpegJob& job)
{
    std::longjmp(job.jump, 1);
}

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    Stop(JobOf(cinfo));
}

// Warnings leave a picture that other viewers show (stray bytes, unknown data, a missing
// end marker), except one: the entropy data ended before the rows it still had to give,
// so the decoder would make up the rest.
void JpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_HIT_MARKER)
        Stop(JobOf(cinfo));
}

void JpegOutputMessage(j_common_ptr) {}

// What one entropy-coded byte of the scan being read costs.
std::uint64_t ByteWork64(const jpeg_decompress_struct& cinfo)
{
    if (cinfo.arith_code)
        return kArithmeticByteWork64;
    if (!cinfo.progressive_mode)
        return kSequentialByteWork64;
    return cinfo.Ah != 0 ? kRefinementByteWork64 : kProgressiveByteWork64;
}

// Counts the blocks each scan has decoded so far; past the budget the picture is refused,
// whatever its scan script asks for.
void CountWork(JpegJob& job, const jpeg_decompress_struct& cinfo)
{
    DecodeWork& work = *job.work;
    if (cinfo.input_scan_number != job.countedScan) {
        if (cinfo.input_scan_number > job.countedScan)
            work.scansDecoded += static_cast<unsigned>(cinfo.input_scan_number - job.countedScan);
        job.countedScan = cinfo.input_scan_number;
        job.countedRow = 0;
    }
    if (cinfo.comps_in_scan > 0 && cinfo.input_iMCU_row > job.countedRow) {
        const jpeg_component_info* first = cinfo.cur_comp_info[0];
        const std::uint64_t perRow =
            cinfo.comps_in_scan == 1
                ? std::uint64_t{first->width_in_blocks} * first->v_samp_factor
                : std::uint64_t{cinfo.MCUs_per_row} * cinfo.blocks_in_MCU;
        const std::uint64_t blocks = perRow * (cinfo.input_iMCU_row - job.countedRow);
        work.blockVisits += blocks;
        work.workUnits += cinfo.arith_code ? blocks * ArithmeticBlockWork(cinfo.Ss, cinfo.Se) : blocks;
        job.countedRow = cinfo.input_iMCU_row;
    }
    if (work.workUnits + std::uint64_t{work.scansDecoded} * kWorkPerScan > job.bounds.workBudget)
        Stop(job);
}

void JpegProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor) {
        const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        CountWork(JobOf(cinfo), *d);
    }
}

void JpegInitSource(j_decompress_ptr) {}
void JpegTermSource(j_decompress_ptr) {}

boolean JpegFillInput(j_decompress_ptr cinfo)
{
    JpegJob& job = JobOf(cinfo);
    if (job.work->bytesRead >= kMaxInputBytes)
        Stop(job);
    // The buffer just used up was read by the scan under way now.
    job.work->workUnits += job.unchargedBytes * ByteWork64(*cinfo) / 64;
    job.unchargedBytes = 0;
    CountWork(job, *cinfo);
    ssize_t n;
    do
        n = ::read(job.fd, job.buffer, sizeof job.buffer);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        job.readFailed = true;
        Stop(job);
    }
    if (n == 0) {
        if (!job.anyInput)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // The data ends inside a scan with rows still to come: the picture is broken. At
        // the last row the decoder may only be reading ahead; it says so itself when it
        // needs bits that are not there.
        if (cinfo->total_iMCU_rows > 0 && cinfo->input_iMCU_row + 1 < cinfo->total_iMCU_rows)
            Stop(job);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        job.buffer[0] = 0xFF;   // the customary end marker in place of the missing one
        job.buffer[1] = JPEG_EOI;
        n = 2;
    } else {
        job.work->bytesRead += static_cast<std::uint64_t>(n);
        job.unchargedBytes = static_cast<std::size_t>(n);
    }
    job.anyInput = true;
    job.sourceManager.next_input_byte = job.buffer;
    job.sourceManager.bytes_in_buffer = static_cast<std::size_t>(n);
    return TRUE;
}

void JpegSkipInput(j_decompress_ptr cinfo, long count)
{
    JpegJob& job = JobOf(cinfo);
    if (count <= 0)
        return;
    auto remaining = static_cast<std::size_t>(count);
    while (remaining > job.sourceManager.bytes_in_buffer) {
        remaining -= job.sourceManager.bytes_in_buffer;
        JpegFillInput(cinfo);
    }
    job.sourceManager.next_input_byte += remaining;
    job.sourceManager.bytes_in_buffer -= remaining;
}

// What libjpeg allocates to hold every coefficient of a picture it must read in several
// scans, whatever the scale of the output.
std::uint64_t CoefficientBytes(const jpeg_decompress_struct& cinfo)
{
    std::uint64_t bytes = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info& c = cinfo.comp_info[i];
        const std::uint64_t w = (std::uint64_t{c.width_in_blocks} + c.h_samp_factor - 1) /
                                c.h_samp_factor * c.h_samp_factor;
        const std::uint64_t h = (std::uint64_t{c.height_in_blocks} + c.v_samp_factor - 1) /
                                c.v_samp_factor * c.v_samp_factor;
        bytes += w * h * sizeof(JBLOCK);
    }
    return bytes;
}

enum class Outcome { Decoded, Failed, DcScans };

// A full-size decode stays within the job's bounds, and its colour is one we convert.
bool WithinFullSizeBounds(JpegJob& job, const jpeg_decompress_struct& cinfo, std::uint64_t coefficients,
                          bool grey)
{
    job.work->coefficientBytes = coefficients;
    return coefficients <= job.bounds.maxCoefficientBytes &&
           std::uint64_t{cinfo.image_width} * cinfo.image_height <= job.bounds.maxOutputPixels &&
           (grey || cinfo.num_components >= 3);
}

// At full size as the reference decoder makes the pixels; called inside RunJpegDecode's
// jump, so everything it allocates is held by the job.
Outcome RunReferenceDecode(JpegJob& job, jpeg_decompress_struct& cinfo)
{
    const std::uint64_t coefficients = CoefficientBytes(cinfo);
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    if (!WithinFullSizeBounds(job, cinfo, coefficients, grey))
        return Outcome::Failed;
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    if (!arrays)
        return Outcome::Failed;
    // Every block goes through the inverse DCT once.
    job.work->workUnits += coefficients / sizeof(JBLOCK);
    CountWork(job, cinfo);
    if (!ReferenceSamples(cinfo, arrays, job.referencePlanes))
        return Outcome::Failed;
    job.referenceColumns = ReferenceColumns(cinfo);
    const int width = static_cast<int>(cinfo.image_width), height = static_cast<int>(cinfo.image_height);
    const bool toSink = job.rows && *job.rows && !grey;
    if (!toSink) {
        job.image = QImage(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        if (job.image.isNull())
            return Outcome::Failed;
    }
    for (JDIMENSION y = 0; y < cinfo.image_height; ++y) {
        std::uint8_t* out = toSink ? (*job.rows)(width, height, static_cast<int>(y))
                                   : job.image.scanLine(static_cast<int>(y));
        if (!out)
            return Outcome::Failed;
        ReferenceRow(cinfo, job.referencePlanes, y, job.referenceColumns, out);
        job.work->workUnits += std::uint64_t{cinfo.image_width} * job.bounds.outputPixelWork64 / 64;
        CountWork(job, cinfo);
    }
    job.referencePlanes.clear();
    return Outcome::Decoded;
}

// The library's memory manager asks for each component's coefficient array, in component
// order, when the coefficients are to be read; in one scan it fills them an iMCU row at a
// time, in order. These stand in for its own arrays then.
jvirt_barray_ptr RequestStreamedBlocks(j_common_ptr cinfo, int, boolean, JDIMENSION blocksPerRow,
                                       JDIMENSION rows, JDIMENSION maxAccess)
{
    JpegJob& job = JobOf(cinfo);
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    const int ci = static_cast<int>(job.streamed.size());
    if (ci >= d->num_components || maxAccess == 0 || blocksPerRow == 0)
        Stop(job);
    auto array = std::make_unique<StreamedBlocks>();
    array->component = ci;
    array->blocksPerRow = blocksPerRow;
    array->rows = rows;
    array->held = maxAccess;
    array->coefficients.resize(std::size_t{blocksPerRow} * maxAccess * DCTSIZE2);
    array->pointers.resize(maxAccess);
    for (JDIMENSION r = 0; r < maxAccess; ++r)
        array->pointers[r] = reinterpret_cast<JBLOCKROW>(array->coefficients.data() +
                                                         std::size_t{r} * blocksPerRow * DCTSIZE2);
    job.streamed.push_back(std::move(array));
    return reinterpret_cast<jvirt_barray_ptr>(job.streamed.back().get());
}

void RealizeStreamedBlocks(j_common_ptr cinfo)
{
    JpegJob& job = JobOf(cinfo);
    if (job.libraryRealize)
        job.libraryRealize(cinfo);
}

void SampleHeldBlocks(JpegJob& job, const jpeg_decompress_struct& cinfo, StreamedBlocks& array)
{
    if (!array.filled)
        return;
    array.filled = false;
    const JDIMENSION count = std::min(array.held, array.rows - array.firstRow);
    if (!job.sampler.Blocks(cinfo, array.component, array.firstRow, array.pointers.data(), count))
        Stop(job);
}

JBLOCKARRAY AccessStreamedBlocks(j_common_ptr cinfo, jvirt_barray_ptr ptr, JDIMENSION firstRow,
                                 JDIMENSION count, boolean)
{
    JpegJob& job = JobOf(cinfo);
    auto& array = *reinterpret_cast<StreamedBlocks*>(ptr);
    const auto& d = *reinterpret_cast<j_decompress_ptr>(cinfo);
    if (array.filled && firstRow == array.firstRow)
        return array.pointers.data();
    // Rows once passed are gone: a second scan of a component already read is refused.
    if ((array.filled && firstRow < array.firstRow + array.held) || count > array.held ||
        firstRow >= array.rows)
        Stop(job);
    SampleHeldBlocks(job, d, array);
    // The entropy decoder writes only the coefficients that are not zero.
    std::fill(array.coefficients.begin(), array.coefficients.end(), JCOEF{0});
    array.firstRow = firstRow;
    array.filled = true;
    return array.pointers.data();
}

// The wanted pixels, called inside RunJpegDecode's jump.
Outcome RunSampledDecode(JpegJob& job, jpeg_decompress_struct& cinfo)
{
    const std::uint64_t coefficients = CoefficientBytes(cinfo);
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    if (!WithinFullSizeBounds(job, cinfo, coefficients, grey))
        return Outcome::Failed;
    JpegSamples& samples = *job.samples;
    samples = {};
    if (!(*job.choose)(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height), samples))
        return Outcome::Failed;
    for (std::size_t i = 0; i < samples.rows.size(); ++i)
        if (samples.rows[i] < 0 || JDIMENSION(samples.rows[i]) >= cinfo.image_height ||
            (i > 0 && samples.rows[i] <= samples.rows[i - 1]))
            return Outcome::Failed;
    for (std::size_t i = 0; i < samples.columns.size(); ++i)
        if (samples.columns[i] < 0 || JDIMENSION(samples.columns[i]) >= cinfo.image_width ||
            (i > 0 && samples.columns[i] <= samples.columns[i - 1]))
            return Outcome::Failed;
    if (!job.sampler.Start(cinfo, samples.rows, samples.columns))
        return Outcome::Failed;
    // One scan with every component: its rows of blocks are sampled as they come.
    const bool streams = !cinfo.progressive_mode && cinfo.comps_in_scan == cinfo.num_components;
    if (streams) {
        job.libraryRealize = cinfo.mem->realize_virt_arrays;
        cinfo.mem->request_virt_barray = RequestStreamedBlocks;
        cinfo.mem->realize_virt_arrays = RealizeStreamedBlocks;
        cinfo.mem->access_virt_barray = AccessStreamedBlocks;
    }
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    if (!arrays)
        return Outcome::Failed;
    // Counted as the whole picture's inverse DCT and output, as DecodeJpeg counts them, so
    // that both refuse the same pictures.
    job.work->workUnits += coefficients / sizeof(JBLOCK);
    job.work->workUnits += std::uint64_t{cinfo.image_width} * cinfo.image_height *
                           job.bounds.outputPixelWork64 / 64;
    CountWork(job, cinfo);
    for (int ci = 0; ci < cinfo.num_components; ++ci)
        if (!cinfo.comp_info[ci].quant_table)
            return Outcome::Failed;
    if (streams) {
        if (job.streamed.size() != static_cast<std::size_t>(cinfo.num_components))
            return Outcome::Failed;
        for (auto& array : job.streamed)
            SampleHeldBlocks(job, cinfo, *array);
        job.streamed.clear();
    } else {
        for (int ci = 0; ci < cinfo.num_components; ++ci) {
            const jpeg_component_info& comp = cinfo.comp_info[ci];
            const auto step = static_cast<JDIMENSION>(comp.v_samp_factor);
            for (JDIMENSION row = 0; row < comp.height_in_blocks; row += step) {
                const JDIMENSION count = std::min(step, comp.height_in_blocks - row);
                if (!job.sampler.Wants(ci, row, count))
                    continue;
                JBLOCKARRAY blocks = (*cinfo.mem->access_virt_barray)(
                    reinterpret_cast<j_common_ptr>(&cinfo), arrays[ci], row, count, FALSE);
                if (!job.sampler.Blocks(cinfo, ci, row, blocks, count))
                    return Outcome::Failed;
            }
        }
    }
    samples.rgb.resize(samples.rows.size() * samples.columns.size() * 3);
    job.sampler.Finish(cinfo, samples.rgb.data());
    return Outcome::Decoded;
}

// Holds no objects of its own that change after setjmp; the caller destroys `cinfo` in
// every case.
Outcome RunJpegDecode(JpegJob& job, jpeg_decompress_struct& cinfo)
{
    if (setjmp(job.jump))
        return Outcome::Failed;

    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = job.bounds.libraryMemoryLimit;
    cinfo.src = &job.sourceManager;
    cinfo.progress = &job.progressManager;

    jpeg_read_header(&cinfo, TRUE);
    const std::uint64_t samples = std::uint64_t{cinfo.image_width} * cinfo.image_height *
                                  static_cast<std::uint64_t>(cinfo.num_components);
    if (samples > kMaxSamples)
        return Outcome::Failed;

    if (job.bounds.referenceDecoder)
        return job.choose ? RunSampledDecode(job, cinfo) : RunReferenceDecode(job, cinfo);

    const unsigned scale = ScaleEighths(cinfo.image_width, cinfo.image_height, job.area);
    const bool severalScans = cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
    if (severalScans) {
        const std::uint64_t coefficients = CoefficientBytes(cinfo);
        // At 1/8 only the DC coefficients show; a picture too big for the library's buffer
        // is shown from them too, smaller than the area.
        if (job.bounds.dcFallback && cinfo.progressive_mode && !cinfo.arith_code &&
            DcReaderFits(cinfo) && (scale == 1 || coefficients > job.bounds.maxCoefficientBytes))
            return Outcome::DcScans;
        job.work->coefficientBytes = coefficients;
        if (coefficients > job.bounds.maxCoefficientBytes)
            return Outcome::Failed;
    }

    QImage::Format format = QImage::Format_RGB888;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        format = QImage::Format_Grayscale8;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        break;
    default:
        cinfo.out_color_space = JCS_RGB;
        break;
    }

    cinfo.scale_num = scale;
    cinfo.scale_denom = 8;

    jpeg_calc_output_dimensions(&cinfo);
    if (std::uint64_t{cinfo.output_width} * cinfo.output_height > job.bounds.maxOutputPixels)
        return Outcome::Failed;
    jpeg_start_decompress(&cinfo);
    job.image = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                       format);
    if (job.image.isNull())
        return Outcome::Failed;
    const bool cmyk = cinfo.out_color_space == JCS_CMYK;
    if (cmyk)
        job.cmykRow.resize(std::size_t{cinfo.output_width} * 4);

    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        JSAMPROW row = cmyk ? job.cmykRow.data() : job.image.scanLine(y);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            return Outcome::Failed;
        if (job.bounds.outputPixelWork64 != 0) {
            job.work->workUnits += std::uint64_t{cinfo.output_width} * job.bounds.outputPixelWork64 / 64;
            CountWork(job, cinfo);
        }
        if (cmyk) {
            // CMYK JPEGs are written inverted (the Adobe convention) almost without
            // exception, so each stored value already is 255 minus the ink.
            uchar* out = job.image.scanLine(y);
            const JSAMPLE* in = job.cmykRow.data();
            for (JDIMENSION x = 0; x < cinfo.output_width; ++x, in += 4, out += 3) {
                const unsigned k = in[3];
                out[0] = static_cast<uchar>(in[0] * k / 255);
                out[1] = static_cast<uchar>(in[1] * k / 255);
                out[2] = static_cast<uchar>(in[2] * k / 255);
            }
        }
    }
    // All rows are in: what follows them (a missing end marker, trailing bytes) does not
    // make the picture any less whole.
    return Outcome::Decoded;
}

} // namespace

unsigned ScaleEighths(std::uint32_t width, std::uint32_t height, QSize area)
{
    if (!area.isValid() || area.isEmpty())
        return 8;
    for (unsigned num = 1; num < 8; ++num) {
        const std::uint64_t w = (std::uint64_t{width} * num + 7) / 8;
        const std::uint64_t h = (std::uint64_t{height} * num + 7) / 8;
        if (w >= static_cast<std::uint64_t>(area.width()) &&
            h >= static_cast<std::uint64_t>(area.height()))
            return num;
    }
    return 8;
}

namespace {

Decoded RunDecode(int fd, QSize area, DecodeWork& work, const JpegBounds& bounds, const RgbRowSink* rows,
                  const JpegSampleChoice* choose, JpegSamples* samples)
{
    auto job = std::make_unique<JpegJob>();
    job->rows = rows;
    job->choose = choose;
    job->samples = samples;
    job->fd = fd;
    job->area = area;
    job->bounds = bounds;
    job->work = &work;
    jpeg_std_error(&job->errors.pub);
    job->errors.job = job.get();
    job->errors.pub.error_exit = JpegErrorExit;
    job->errors.pub.emit_message = JpegEmitMessage;
    job->errors.pub.output_message = JpegOutputMessage;
    job->sourceManager.init_source = JpegInitSource;
    job->sourceManager.fill_input_buffer = JpegFillInput;
    job->sourceManager.skip_input_data = JpegSkipInput;
    job->sourceManager.resync_to_restart = jpeg_resync_to_restart;
    job->sourceManager.term_source = JpegTermSource;
    job->sourceManager.next_input_byte = nullptr;
    job->sourceManager.bytes_in_buffer = 0;
    job->progressManager.progress_monitor = JpegProgress;

    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = &job->errors.pub;
    const Outcome outcome = RunJpegDecode(*job, cinfo);
    Decoded decoded;
    if (outcome == Outcome::DcScans) {
        decoded = DecodeProgressiveDc(cinfo, fd, job->sourceManager.next_input_byte,
                                      job->sourceManager.bytes_in_buffer, work);
    } else if (outcome == Outcome::Decoded) {
        decoded = {PictureLoad::Loaded, std::move(job->image)};
    } else {
        decoded = {job->readFailed ? PictureLoad::Unreadable : PictureLoad::Broken, {}};
    }
    jpeg_destroy_decompress(&cinfo);
    return decoded;
}

} // namespace

Decoded DecodeJpeg(int fd, QSize area, DecodeWork& work, const JpegBounds& bounds, const RgbRowSink& rows)
{
    return RunDecode(fd, area, work, bounds, &rows, nullptr, nullptr);
}

PictureLoad DecodeJpegSamples(int fd, DecodeWork& work, const JpegBounds& bounds,
                              const JpegSampleChoice& choose, JpegSamples& samples)
{
    if (!bounds.referenceDecoder || !choose) {
        samples = {};
        return PictureLoad::Broken;
    }
    const PictureLoad result = RunDecode(fd, QSize(), work, bounds, nullptr, &choose, &samples).result;
    if (result != PictureLoad::Loaded)
        samples = {};
    return result;
}

} // namespace vx::jpegpreview
