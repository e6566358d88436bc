// A ten-minute 720p H.264 film judged end to end through vexilo-judge, against its floor:
// eight times one key-frame decode plus one inference, measured in the same run.
#include "bench/bench.h"
#include "look/LookJudgeClient.h"
#include "look/judge/FilmFrames.h"
#include "look/judge/JudgeSide.h"
#include "tests/support/look/FilmWriter.h"
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// Converts a steady-clock duration to fractional milliseconds; all timings in this file pass
// through it.
double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

using vxbench::Median;

// Decoding the film's first key frame alone, the way the helper decodes each of its frames.
double KeyFrameDecodeMs(const std::string& path)
{
    AVFormatContext* format = nullptr;
    // A film that will not open gives -1 in place of a time.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    // Reads packets until the first key-frame packet of the video stream, dropping each other
    // packet, so `packet` leaves the loop holding that key frame, which all five rounds below
    // decode again.
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && (packet->flags & AV_PKT_FLAG_KEY))
            break;
        av_packet_unref(packet);
    }
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, par);
    // One decoding thread, so the figure is a single thread's time for the frame.
    decoder->thread_count = 1;
    avcodec_open2(decoder, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        // Flushing clears what the previous round left, so each round decodes the key frame
        // afresh.
        avcodec_flush_buffers(decoder);
        const auto t0 = Clock::now();
        avcodec_send_packet(decoder, packet);
        // The null packet drains the decoder, so the frame comes out now instead of waiting for
        // later packets.
        avcodec_send_packet(decoder, nullptr);
        const bool got = avcodec_receive_frame(decoder, frame) == 0;
        // A round that yields no frame records -1, which enters the median like any other time.
        times.push_back(got ? Ms(Clock::now() - t0) : -1);
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    avcodec_free_context(&decoder);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return Median(times);
}

double InferenceMs(int width, int height)
{
    vx::LookModel model;
    std::string error;
    if (!model.Load(vx::LookModelPath(), &error))
        return -1;
    vx::RgbImage image;
    image.width = width;
    image.height = height;
    // Three bytes a pixel: 1280 x 720 gives 2,764,800 bytes.
    image.pixels.resize(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = std::uint8_t(i * 7 + i / 3840);
    std::vector<double> times;
    // This untimed run keeps setup cost out of the median of the five timed runs below.
    model.Classify(image);   // the first run sets things up
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        model.Classify(image);
        times.push_back(Ms(Clock::now() - t0));
    }
    return Median(times);
}

void LookFilm()
{
    char tmpl[] = "/tmp/vexilo-look-bench-XXXXXX";
    // mkdtemp fills in the XXXXXX; if it fails, the benchmark prints nothing at all.
    if (!::mkdtemp(tmpl))
        return;
    const std::string dir = tmpl;
    const std::string path = dir + "/ten-minutes.mp4";
    vxtest::FilmSpec spec;
    spec.codec = "libx264";
    spec.width = 1280;
    spec.height = 720;
    // Five frames a second keep the making short; a key frame every 10 s as encoders do.
    spec.fps = 5;
    // 3000 frames at 5 fps make 600 s of film; a gop of 50 at 5 fps gives 60 key frames.
    spec.frames = 5 * 600;
    spec.gop = 50;
    spec.textured = true;
    spec.options = {{"preset", "ultrafast"}, {"crf", "23"}};
    const auto made = Clock::now();
    std::string error;
    if (!vxtest::WriteFilm(path, spec, &error)) {
        std::fprintf(stderr, "look_film: %s\n", error.c_str());
        std::filesystem::remove_all(dir);
        return;
    }
    // How long writing the film took, in seconds.
    vxbench::Print("look_film_make_s", Ms(Clock::now() - made) / 1000);

    vx::LookJudgeClient judge;
    if (!judge.Prepare(&error)) {
        std::fprintf(stderr, "look_film: %s\n", error.c_str());
        std::filesystem::remove_all(dir);
        return;
    }
    std::vector<double> times;
    int judged = 0;
    for (int round = 0; round < 5; ++round) {
        // Each round opens the film anew and submits that descriptor to the judge.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const auto t0 = Clock::now();
        // A round whose submission fails adds no time, so the median covers only submitted rounds.
        if (!judge.Submit(fd, vx::LookKind::Film))
            continue;
        std::optional<vx::LookVerdict> v;
        // Polls every 200 µs until a verdict arrives, so the time includes up to one poll interval
        // of waiting.
        while (!(v = judge.Poll()))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        times.push_back(Ms(Clock::now() - t0));
        judged += v->judged;
    }
    judge.Shutdown();
    const double film = Median(times);
    const double keyFrame = KeyFrameDecodeMs(path);
    const double infer = InferenceMs(spec.width, spec.height);
    // One key frame and one inference per point: a 10-minute film has 20 of them.
    const double floor = vx::FilmPoints(600, vx::FilmLimits{}) * (keyFrame + infer);
    vxbench::Print("look_film_points", vx::FilmPoints(600, vx::FilmLimits{}));
    vxbench::Print("look_film_ms", film);
    vxbench::Print("look_film_judged_rounds", judged);
    vxbench::Print("look_film_keyframe_ms", keyFrame);
    vxbench::Print("look_film_infer_ms", infer);
    vxbench::Print("look_film_floor_ms", floor);
    // A zero floor prints 0 instead of dividing by zero.
    vxbench::Print("look_film_over_floor", floor > 0 ? film / floor : 0);
    std::filesystem::remove_all(dir);
}

// Registered under "look", the same name as the other look benchmarks.
vxbench::Register reg("look", LookFilm);

} // namespace
