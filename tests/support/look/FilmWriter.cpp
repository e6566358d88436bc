/*
 * Encodes a short synthetic video, or a silent mono audio track, into a file with FFmpeg's encoder
 * and muxer libraries, as a FilmSpec describes. WriteFilm sets up the output context, the encoder
 * and the stream, writes the header, and then sends one painted frame per index. After each send,
 * Drain moves every packet the encoder has ready into the muxer. It runs once more after a null
 * frame flushes the encoder. Writer owns all the FFmpeg objects, so every early return releases
 * them.
 */
#include "tests/support/look/FilmWriter.h"
#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace vxtest {

namespace {

// The destructor frees whichever objects were made, and closes the file only if it was opened.
struct Writer {
    AVFormatContext* out = nullptr;
    AVCodecContext* enc = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~Writer()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&enc);
        if (out) {
            if (out->pb)
                avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }
};

// Stores the reason when a string was given and returns false, so callers can return its result
// directly.
bool Fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

// Paints frame i in 4:2:0 YUV. A flat frame takes colours[i % size] through BT.601; a textured
// frame takes a pattern that shifts with i. A marked frame then gets white over its top-left
// quarter.
void Paint(AVFrame* f, const FilmSpec& spec, int i)
{
    const auto& c = spec.colours[std::size_t(i) % spec.colours.size()];
    const double r = c[0], g = c[1], b = c[2];
    // BT.601, in the full range for JPEG's own pixel format, else the video range.
    const bool full = f->format == AV_PIX_FMT_YUVJ420P;
    // The luma weights sum to 219, so white gives y = 16 + 219 = 235 in the video range and
    // 255/219 * 219 = 255 in the full range. White's chroma weights sum to zero, so u and v are
    // 128.
    const double ys = full ? 255.0 / 219 : 1, cs = full ? 255.0 / 224 : 1;
    const auto y = std::uint8_t(std::lround((full ? 0 : 16) + ys * (65.481 * r + 128.553 * g + 24.966 * b) / 255));
    const auto u = std::uint8_t(std::lround(128 + cs * (-37.797 * r - 74.203 * g + 112.0 * b) / 255));
    const auto v = std::uint8_t(std::lround(128 + cs * (112.0 * r - 93.786 * g - 18.214 * b) / 255));
    for (int row = 0; row < f->height; ++row) {
        std::uint8_t* line = f->data[0] + row * f->linesize[0];
        for (int x = 0; x < f->width; ++x)
            line[x] = spec.textured ? std::uint8_t((x * 3 + row * 5 + i * 7 + ((x ^ row) & 31)) & 255) : y;
    }
    // Chroma planes are half size, rounded up, so a 5-pixel-wide frame gets 3 chroma samples per
    // row.
    for (int row = 0; row < (f->height + 1) / 2; ++row) {
        std::fill_n(f->data[1] + row * f->linesize[1], (f->width + 1) / 2, spec.textured ? std::uint8_t(128 + (row + i) % 64) : u);
        std::fill_n(f->data[2] + row * f->linesize[2], (f->width + 1) / 2, spec.textured ? std::uint8_t(96 + row % 64) : v);
    }
    if (spec.marked) {
        const int w = f->width / 2, h = f->height / 2;
        for (int row = 0; row < h; ++row)
            std::fill_n(f->data[0] + row * f->linesize[0], w, full ? 255 : 235);
        // Neutral chroma over the same quarter at half resolution, so the square stays white
        // rather than tinted.
        for (int row = 0; row < h / 2; ++row) {
            std::fill_n(f->data[1] + row * f->linesize[1], w / 2, 128);
            std::fill_n(f->data[2] + row * f->linesize[2], w / 2, 128);
        }
    }
}

// Receives packets until the encoder wants more input (EAGAIN) or is finished (EOF). Each packet
// is given a duration, has its times rescaled, and is then written.
bool Drain(Writer& w, AVStream* st, std::string* error)
{
    for (;;) {
        const int r = avcodec_receive_packet(w.enc, w.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return Fail(error, "encoder failed");
        // Each picture lasts one frame, so that the film lasts as long as its frames.
        if (w.packet->duration <= 0)
            w.packet->duration = w.enc->codec_type == AVMEDIA_TYPE_AUDIO ? 800 : 1;
        // Moves the times from the encoder's 1/fps or 1/8000 time base into the time base the
        // muxer chose for the stream.
        av_packet_rescale_ts(w.packet, w.enc->time_base, st->time_base);
        w.packet->stream_index = st->index;
        if (av_interleaved_write_frame(w.out, w.packet) < 0)
            return Fail(error, "muxer failed");
    }
}

} // namespace

// Red steps by 16 from 8, so colour 3 is (56, 128, 128).
std::vector<std::array<std::uint8_t, 3>> NumberedColours(int count)
{
    std::vector<std::array<std::uint8_t, 3>> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back({std::uint8_t(16 * i + 8), 128, 128});
    return colours;
}

bool WriteFilm(const std::string& path, const FilmSpec& spec, std::string* error)
{
    Writer w;
    if (avformat_alloc_output_context2(&w.out, nullptr, spec.container.c_str(), path.c_str()) < 0)
        return Fail(error, "no muxer " + spec.container);
    // Raises the muxer's stream limit so that large extraTracks counts can still be added.
    w.out->max_streams = 20000;
    const std::string codecName = spec.audioOnly ? "pcm_s16le" : spec.codec;
    const AVCodec* codec = avcodec_find_encoder_by_name(codecName.c_str());
    if (!codec)
        return Fail(error, "no encoder " + codecName);
    w.enc = avcodec_alloc_context3(codec);
    if (spec.audioOnly) {
        w.enc->sample_rate = 8000;
        w.enc->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&w.enc->ch_layout, 1);
        w.enc->time_base = {1, 8000};
    } else {
        w.enc->width = spec.width;
        w.enc->height = spec.height;
        w.enc->time_base = {1, spec.fps};
        w.enc->framerate = {spec.fps, 1};
        // MJPEG takes the full-range pixel format, which Paint detects in order to choose its
        // levels.
        w.enc->pix_fmt = codec->id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
        w.enc->gop_size = spec.gop;
        w.enc->max_b_frames = 0;
    }
    // Containers that keep codec headers outside the packets need the encoder to produce them
    // globally.
    if (w.out->oformat->flags & AVFMT_GLOBALHEADER)
        w.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    // Key frames where asked only, not wherever the picture changes.
    if (codec->id == AV_CODEC_ID_MPEG4)
        av_dict_set(&opts, "sc_threshold", "1000000000", 0);
    // Applied after sc_threshold, so a spec option with the same name replaces it.
    for (const auto& [k, v] : spec.options)
        av_dict_set(&opts, k.c_str(), v.c_str(), 0);
    const int opened = avcodec_open2(w.enc, codec, &opts);
    av_dict_free(&opts);
    if (opened < 0)
        return Fail(error, "encoder refused its settings");
    AVStream* st = avformat_new_stream(w.out, nullptr);
    // Copied after avcodec_open2, so the stream gets the opened encoder's parameters.
    avcodec_parameters_from_context(st->codecpar, w.enc);
    st->time_base = w.enc->time_base;
    if (spec.displayMatrix.size() == 9) {
        auto* matrix = reinterpret_cast<std::int32_t*>(
            av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
        if (!matrix)
            return Fail(error, "no memory");
        std::copy(spec.displayMatrix.begin(), spec.displayMatrix.end(), matrix);
    }
    // Each extra track copies the video track's parameters but never receives a packet.
    for (int i = 0; i < spec.extraTracks; ++i) {
        AVStream* extra = avformat_new_stream(w.out, nullptr);
        if (!extra)
            return Fail(error, "too many tracks");
        avcodec_parameters_from_context(extra->codecpar, w.enc);
        extra->time_base = w.enc->time_base;
    }
    if (avio_open(&w.out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return Fail(error, "cannot write " + path);
    if (avformat_write_header(w.out, nullptr) < 0)
        return Fail(error, "header refused");
    w.frame = av_frame_alloc();
    w.packet = av_packet_alloc();
    if (spec.audioOnly) {
        w.frame->format = w.enc->sample_fmt;
        av_channel_layout_copy(&w.frame->ch_layout, &w.enc->ch_layout);
        w.frame->nb_samples = 800;
        w.frame->sample_rate = 8000;
    } else {
        w.frame->format = w.enc->pix_fmt;
        w.frame->width = spec.width;
        w.frame->height = spec.height;
    }
    if (av_frame_get_buffer(w.frame, 0) < 0)
        return Fail(error, "no memory");
    // An audio frame holds 800 samples at 8000 Hz, a tenth of a second, so frames = 8 gives 80
    // frames and 8 seconds.
    const int count = spec.audioOnly ? spec.frames * 10 : spec.frames;
    for (int i = 0; i < count; ++i) {
        if (av_frame_make_writable(w.frame) < 0)
            return Fail(error, "no memory");
        if (spec.audioOnly) {
            std::fill_n(w.frame->data[0], 800 * 2, 0);
            w.frame->pts = std::int64_t(i) * 800;
        } else {
            Paint(w.frame, spec, i);
            w.frame->pts = i;
            w.frame->pict_type = i % std::max(1, spec.gop) == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        }
        if (avcodec_send_frame(w.enc, w.frame) < 0 || !Drain(w, st, error))
            return Fail(error, "encoder refused a frame");
    }
    // The null frame puts the encoder into flush mode, so Drain collects the packets it still
    // holds until EOF.
    avcodec_send_frame(w.enc, nullptr);
    if (!Drain(w, st, error))
        return false;
    if (av_write_trailer(w.out) < 0)
        return Fail(error, "trailer refused");
    return true;
}

} // namespace vxtest
