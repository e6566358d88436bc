#include "look/judge/FilmFrames.h"
#include "look/judge/JudgeSide.h"
#include "picture/Orientation.h"
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace vx {

namespace {

// The containers a film found by the video target comes in; anything else is not read.
constexpr const char* kContainers =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,flv,asf,mpeg,mpegts,mpegvideo,rm,ogg";

struct Source {
    int fd = -1;
    std::int64_t pos = 0;
    std::int64_t size = 0;
};

int ReadSource(void* opaque, std::uint8_t* buf, int size)
{
    auto* s = static_cast<Source*>(opaque);
    ssize_t n;
    do
        n = ::pread(s->fd, buf, std::size_t(size), s->pos);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return AVERROR(errno);
    if (n == 0)
        return AVERROR_EOF;
    s->pos += n;
    return int(n);
}

std::int64_t SeekSource(void* opaque, std::int64_t offset, int whence)
{
    auto* s = static_cast<Source*>(opaque);
    whence &= ~AVSEEK_FORCE;
    std::int64_t to;
    switch (whence) {
    case AVSEEK_SIZE: return s->size;
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = s->pos + offset; break;
    case SEEK_END: to = s->size + offset; break;
    default: return AVERROR(EINVAL);
    }
    if (to < 0)
        return AVERROR(EINVAL);
    s->pos = to;
    return to;
}

// Nothing a film names (a reference to another file, a playlist entry) is ever opened.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

// Everything FFmpeg hands out for one film, freed in the right order.
struct Film {
    Source source;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* rgb = nullptr;
    SwsContext* scaler = nullptr;
    Orientation orientation = Orientation::Upright;   // as the stream's display matrix says

    ~Film()
    {
        sws_freeContext(scaler);
        av_frame_free(&rgb);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

bool SizeAllowed(int w, int h, const FilmLimits& limits)
{
    return w > 0 && h > 0 && w <= limits.maxSide && h <= limits.maxSide
        && std::int64_t(w) * h <= limits.maxPixels;
}

// The film's picture stream: the largest video stream that is not a cover picture.
int PickVideoStream(const AVFormatContext* format, const FilmLimits& limits)
{
    int best = -1;
    std::int64_t bestArea = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* s = format->streams[i];
        const AVCodecParameters* p = s->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO || (s->disposition & AV_DISPOSITION_ATTACHED_PIC)
            || p->codec_id == AV_CODEC_ID_NONE || !SizeAllowed(p->width, p->height, limits))
            continue;
        const std::int64_t area = std::int64_t(p->width) * p->height;
        if (area > bestArea) {
            best = int(i);
            bestArea = area;
        }
    }
    return best;
}

bool Open(Film& f, int fd, const FilmLimits& limits, FilmOutcome* outcome)
{
    *outcome = FilmOutcome::NotAFilm;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    f.source = {fd, 0, std::int64_t(st.st_size)};
    constexpr int kBuffer = 32 * 1024;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
    if (!buffer)
        return false;
    f.io = avio_alloc_context(buffer, kBuffer, 0, &f.source, ReadSource, nullptr, SeekSource);
    if (!f.io) {
        av_free(buffer);
        return false;
    }
    f.format = avformat_alloc_context();
    if (!f.format)
        return false;
    f.format->pb = f.io;
    f.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    f.format->io_open = RefuseOpen;
    f.format->format_whitelist = av_strdup(kContainers);
    f.format->max_streams = limits.maxStreams;
    f.format->probesize = limits.probeBytes;
    f.format->max_analyze_duration = AV_TIME_BASE;
    if (avformat_open_input(&f.format, "", nullptr, nullptr) < 0)
        return false;   // the context is freed by the failure
    int stream = PickVideoStream(f.format, limits);
    // Containers that announce their streams as they come (MPEG) say little in the header.
    if (stream < 0 || f.format->duration == AV_NOPTS_VALUE) {
        if (avformat_find_stream_info(f.format, nullptr) < 0)
            return false;
        stream = PickVideoStream(f.format, limits);
    }
    if (stream < 0) {
        *outcome = FilmOutcome::NoVideo;
        return false;
    }
    *outcome = FilmOutcome::NoVideo;
    for (unsigned i = 0; i < f.format->nb_streams; ++i)
        f.format->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVCodecParameters* par = f.format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return false;
    f.decoder = avcodec_alloc_context3(codec);
    if (!f.decoder || avcodec_parameters_to_context(f.decoder, par) < 0)
        return false;
    f.decoder->thread_count = 1;
    f.decoder->max_pixels = limits.maxPixels;
    if (avcodec_open2(f.decoder, codec, nullptr) < 0)
        return false;
    // A player turns and mirrors the picture as the stream's display matrix says (a phone
    // held upright films sideways and says so there); a matrix that is no quarter turn or
    // mirror is taken as upright.
    std::size_t matrixSize = 0;
    const std::uint8_t* matrix =
        av_stream_get_side_data(f.format->streams[stream], AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
    if (matrix && matrixSize >= 9 * sizeof(std::int32_t)) {
        std::int32_t values[9];
        std::memcpy(values, matrix, sizeof values);
        f.orientation = DisplayMatrixOrientation(values);
    }
    f.packet = av_packet_alloc();
    f.frame = av_frame_alloc();
    if (!f.packet || !f.frame)
        return false;
    *outcome = FilmOutcome::Read;
    return true;
}

// Where a film's timeline lies, in its picture stream's time base.
struct Timeline {
    int stream = -1;
    std::int64_t start = 0;
    std::int64_t duration = 0;   // 0: not known (the film is not sought in)
};

std::int64_t StampOf(const AVPacket* p)
{
    return p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
}

// To a point of the timeline: by timestamp, or where the demuxer cannot (a transport stream
// without usable timestamps), by the byte the point falls at in proportion.
bool SeekTo(Film& f, const Timeline& t, std::int64_t when)
{
    if (av_seek_frame(f.format, t.stream, when, AVSEEK_FLAG_BACKWARD) >= 0)
        return true;
    if ((f.format->iformat->flags & AVFMT_NO_BYTE_SEEK) || t.duration <= 0 || f.source.size <= 0)
        return false;
    const std::int64_t into = std::clamp<std::int64_t>(when - t.start, 0, t.duration);
    const std::int64_t pos = av_rescale(f.source.size, into, t.duration);
    return av_seek_frame(f.format, -1, pos, AVSEEK_FLAG_BYTE) >= 0;
}

// The key packet of the picture stream at or before `when` into `key`. A demuxer that
// seeks by searching timestamps (MPEG-TS, MPEG-PS) can land past the key frame the point
// falls in, or well before it: packets are read (not decoded) on to the point, keeping the
// last key packet at or before it, and a search that found only key packets after the
// point goes back further (1 s, 2 s, 4 s ...). When the film has no key packet at or before
// the point, the first one after it.
bool KeyPacketAt(Film& f, const Timeline& t, std::int64_t when, const FilmLimits& limits, AVPacket* key)
{
    const AVRational tb = f.format->streams[t.stream]->time_base;
    const std::int64_t second = std::max<std::int64_t>(1, av_rescale_q(1, AVRational{1, 1}, tb));
    AVPacket* after = av_packet_alloc();
    if (!after)
        return false;
    bool haveAfter = false, found = false;
    std::int64_t back = 0;
    bool fromTheTop = false;
    for (int tries = 0; tries < 9 && !found; ++tries) {
        const std::int64_t target = std::max(t.start, when - back);
        if (fromTheTop) {
            // A search for the start that still lands past the first key frame: the start
            // of the file, where the demuxer can go by bytes.
            if (av_seek_frame(f.format, -1, 0, AVSEEK_FLAG_BYTE) < 0)
                break;
        } else if (t.duration > 0 && !SeekTo(f, t, target)) {
            break;
        }
        for (int packets = 0; packets < limits.packetsPerFrame; ++packets) {
            if (av_read_frame(f.format, f.packet) < 0)
                break;
            if (f.packet->stream_index != t.stream) {
                av_packet_unref(f.packet);
                continue;
            }
            const std::int64_t stamp = StampOf(f.packet);
            const bool late = t.duration > 0 && stamp != AV_NOPTS_VALUE && stamp > when;
            if (f.packet->flags & AV_PKT_FLAG_KEY) {
                if (!late) {
                    av_packet_unref(key);
                    av_packet_move_ref(key, f.packet);
                    found = true;
                    // Without a timeline the first key packet is the one.
                    if (t.duration <= 0)
                        break;
                    continue;
                }
                if (!found && !haveAfter) {
                    av_packet_move_ref(after, f.packet);
                    haveAfter = true;
                }
                av_packet_unref(f.packet);
                break;
            }
            const bool past = t.duration > 0 && f.packet->dts != AV_NOPTS_VALUE && f.packet->dts > when;
            av_packet_unref(f.packet);
            if (past && (found || haveAfter))
                break;
        }
        if (found || t.duration <= 0 || fromTheTop)
            break;
        if (target <= t.start) {
            if (f.format->iformat->flags & AVFMT_NO_BYTE_SEEK)
                break;
            fromTheTop = true;
        }
        back = back ? back * 2 : second;
    }
    if (!found && haveAfter) {
        av_packet_unref(key);
        av_packet_move_ref(key, after);
        found = true;
    }
    av_packet_free(&after);
    return found;
}

// The frame at the point: the key frame at or before it alone is decoded (sent, then the
// decoder drained, so no later frame is decoded for it). Falls back to decoding on from a
// seek when a key frame alone gives no picture (a field of an interlaced picture).
bool FrameAt(Film& f, const Timeline& t, std::int64_t when, const FilmLimits& limits)
{
    const bool seek = t.duration > 0;
    AVPacket* key = av_packet_alloc();
    if (!key)
        return false;
    avcodec_flush_buffers(f.decoder);
    bool got = false;
    if (KeyPacketAt(f, t, when, limits, key)) {
        const int r = avcodec_send_packet(f.decoder, key);
        if (r >= 0 || r == AVERROR(EAGAIN)) {
            avcodec_send_packet(f.decoder, nullptr);
            got = avcodec_receive_frame(f.decoder, f.frame) == 0;
        }
    }
    av_packet_free(&key);
    if (got || !seek)
        return got;
    if (!SeekTo(f, t, when))
        return false;
    avcodec_flush_buffers(f.decoder);
    for (int packets = 0; packets < limits.packetsPerFrame; ++packets) {
        if (av_read_frame(f.format, f.packet) < 0)
            break;
        if (f.packet->stream_index != t.stream) {
            av_packet_unref(f.packet);
            continue;
        }
        const int r = avcodec_send_packet(f.decoder, f.packet);
        av_packet_unref(f.packet);
        if (r < 0 && r != AVERROR(EAGAIN))
            continue;
        if (avcodec_receive_frame(f.decoder, f.frame) == 0)
            return true;
    }
    return false;
}

// The frame at its full size in RGB, as a player shows it: its colour matrix and range as
// the frame says, turned upright as the display matrix says.
bool ToRgb(Film& f, const FilmLimits& limits, RgbImage* out)
{
    const AVFrame* fr = f.frame;
    if (!SizeAllowed(fr->width, fr->height, limits) || fr->format < 0)
        return false;
    const int w = fr->width, h = fr->height;
    f.scaler = sws_getCachedContext(f.scaler, w, h, AVPixelFormat(fr->format), w, h, AV_PIX_FMT_RGB24,
                                    SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!f.scaler)
        return false;
    const bool fullRange = fr->color_range == AVCOL_RANGE_JPEG ||
                           fr->format == AV_PIX_FMT_YUVJ420P || fr->format == AV_PIX_FMT_YUVJ422P ||
                           fr->format == AV_PIX_FMT_YUVJ444P;
    const int matrix = fr->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(fr->colorspace);
    sws_setColorspaceDetails(f.scaler, sws_getCoefficients(matrix), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    // swscale may write past a row's end up to its alignment: it gets a padded picture of
    // its own, copied into the tight rows after.
    if (!f.rgb || f.rgb->width != w || f.rgb->height != h) {
        av_frame_free(&f.rgb);
        f.rgb = av_frame_alloc();
        if (!f.rgb)
            return false;
        f.rgb->format = AV_PIX_FMT_RGB24;
        f.rgb->width = w;
        f.rgb->height = h;
        if (av_frame_get_buffer(f.rgb, 0) < 0) {
            av_frame_free(&f.rgb);
            return false;
        }
    }
    if (sws_scale(f.scaler, fr->data, fr->linesize, 0, h, f.rgb->data, f.rgb->linesize) != h)
        return false;
    return TurnedRgb(w, h, f.orientation, [&](int y, int rows, std::uint8_t* rgb) {
        for (int r = 0; r < rows; ++r)
            std::memcpy(rgb + std::size_t(r) * std::size_t(w) * 3,
                        f.rgb->data[0] + std::ptrdiff_t(y + r) * f.rgb->linesize[0], std::size_t(w) * 3);
    }, out);
}

} // namespace

int FilmPoints(double seconds, const FilmLimits& limits)
{
    if (!(seconds > 0))
        return 1;
    const int low = std::max(1, limits.minPoints), high = std::max(low, limits.maxPoints);
    const double perPoint = limits.secondsPerPoint > 0 ? limits.secondsPerPoint : 30;
    const double wanted = std::ceil(seconds / perPoint);
    return wanted >= high ? high : std::max(low, int(wanted));
}

namespace {

// Opens the film and finds the span of the video stream Open chose, in its own time base,
// and the film's shape (but its points); false with `result` set when it cannot be read.
struct FilmSpan {
    int stream = -1;
    AVRational tb{};
    std::int64_t start = 0;
    std::int64_t duration = 0;
    FilmShape shape;
};

bool OpenSpan(Film& f, int fd, const FilmLimits& limits, FilmOutcome& result, FilmSpan* span)
{
    if (!Open(f, fd, limits, &result))
        return false;
    for (unsigned i = 0; i < f.format->nb_streams; ++i)
        if (f.format->streams[i]->discard != AVDISCARD_ALL)
            span->stream = int(i);
    const AVStream* s = f.format->streams[span->stream];
    span->tb = s->time_base;
    if (span->tb.num <= 0 || span->tb.den <= 0) {
        result = FilmOutcome::NotAFilm;
        return false;
    }
    span->start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    span->duration = s->duration;
    if (span->duration == AV_NOPTS_VALUE || span->duration <= 0) {
        span->duration = f.format->duration != AV_NOPTS_VALUE && f.format->duration > 0
            ? av_rescale_q(f.format->duration, AV_TIME_BASE_Q, span->tb) : 0;
    }
    span->shape.seconds = span->duration > 0 ? double(span->duration) * av_q2d(span->tb) : 0;
    span->shape.width = s->codecpar->width;
    span->shape.height = s->codecpar->height;
    return true;
}

} // namespace

int ReadFilmFrames(int fd, const FilmLimits& limits,
                   const std::function<void(double seconds, const RgbImage& frame)>& each,
                   const std::function<void(const FilmShape&)>& opened, FilmOutcome* outcome)
{
    FilmOutcome ignored;
    FilmOutcome& result = outcome ? *outcome : ignored;
    Film f;
    FilmSpan span;
    if (!OpenSpan(f, fd, limits, result, &span))
        return 0;
    const int stream = span.stream;
    const AVRational tb = span.tb;
    const std::int64_t start = span.start, duration = span.duration;
    // A film of unknown length is judged by its first frame.
    FilmShape& shape = span.shape;
    shape.points = FilmPoints(shape.seconds, limits);
    if (opened)
        opened(shape);
    const int points = shape.points;
    const Timeline timeline{stream, start, duration};
    std::set<std::int64_t> seen;
    RgbImage rgb;
    int delivered = 0;
    for (int i = 0; i < points; ++i) {
        const std::int64_t when = start + av_rescale(duration, 2 * i + 1, 2 * std::int64_t(points));
        if (!FrameAt(f, timeline, when, limits))
            continue;
        std::int64_t pts = f.frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            pts = f.frame->pts;
        const bool fresh = pts == AV_NOPTS_VALUE || seen.insert(pts).second;
        if (fresh && ToRgb(f, limits, &rgb)) {
            const double seconds = pts == AV_NOPTS_VALUE ? 0 : double(pts - start) * av_q2d(tb);
            each(seconds, rgb);
            ++delivered;
        }
        av_frame_unref(f.frame);
    }
    return delivered;
}

bool ReadFilmFrameAt(int fd, const FilmLimits& limits, double atSeconds, RgbImage* out,
                     const std::function<void(const FilmShape&)>& opened, FilmOutcome* outcome)
{
    FilmOutcome ignored;
    FilmOutcome& result = outcome ? *outcome : ignored;
    Film f;
    FilmSpan span;
    if (!OpenSpan(f, fd, limits, result, &span))
        return false;
    const int stream = span.stream;
    const AVRational tb = span.tb;
    const std::int64_t start = span.start, duration = span.duration;
    FilmShape& shape = span.shape;
    shape.points = 1;
    if (opened)
        opened(shape);
    std::int64_t into = duration / 10;
    if (atSeconds >= 0 && atSeconds <= shape.seconds)
        into = std::clamp<std::int64_t>(std::int64_t(atSeconds / av_q2d(tb)), 0, duration);
    const bool got = FrameAt(f, Timeline{stream, start, duration}, start + into, limits)
                  && ToRgb(f, limits, out);
    av_frame_unref(f.frame);
    return got;
}

} // namespace vx
