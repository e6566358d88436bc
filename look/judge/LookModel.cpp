/*
 * Builds the picture model's input and runs the model. The 224 x 224 resize uses corner-aligned
 * bilinear taps, so only the source rows and columns those taps touch matter, and LookSamples
 * carries just those. LookSourcePositions lists the positions, LookSamplesOf picks them out of a
 * whole image, and LookInput interpolates them into three float planes. LookModel proves a network
 * with one trial run, then classifies through that same path. Classify returns all-zero
 * probabilities when the model is not loaded or the samples do not match the positions the resize
 * needs.
 */
#include "look/judge/JudgeSide.h"
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace vx {

namespace {

constexpr int kSide = kLookInputSide;
constexpr const char* kModelFile = "nsfw_mobilenet_v2_mid.onnx";

// What one 8-bit value becomes once scaled to 0..1: the division in double, kept as float,
// as the reference computes it before it resizes.
const std::array<float, 256>& UnitValues()
{
    // Built once on first use; the initialisation of a function-local static is thread-safe in
    // C++.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int v = 0; v < 256; ++v)
            t[static_cast<std::size_t>(v)] = static_cast<float>(v / 255.0);
        return t;
    }();
    return table;
}

// The two neighbouring source positions of one output sample, with `frac` the weight given to
// `high`.
struct Tap {
    int low = 0, high = 0;
    double frac = 0;
};

// Source positions of the output rows or columns: corners aligned, so the first and last
// output samples sit on the first and last source pixels.
std::array<Tap, kSide> Taps(int sourceSize)
{
    std::array<Tap, kSide> taps{};
    // For a source of 448, the ratio is 447/223. Output 0 then lands on source 0 and output 223 on
    // source 447, and the min below keeps rounding inside the picture. A source of 1 gives ratio
    // 0, so every tap lands on position 0.
    const double ratio = double(sourceSize - 1) / double(kSide - 1);
    for (int i = 0; i < kSide; ++i) {
        const double at = ratio * i;
        Tap& t = taps[static_cast<std::size_t>(i)];
        t.low = std::max(0, static_cast<int>(std::floor(at)));
        t.high = std::min(sourceSize - 1, static_cast<int>(std::ceil(at)));
        // A tap that falls on a whole position has low == high and frac 0.
        t.frac = at - t.low;
    }
    return taps;
}

} // namespace

std::vector<int> LookSourcePositions(int size)
{
    std::vector<int> at;
    if (size <= 0)
        return at;
    // Taps ascend, so comparing with the last entry keeps each position once. There are at most
    // 448 positions. A side of 224 or less gives every position, because consecutive taps are at
    // most one apart.
    for (const Tap& t : Taps(size)) {
        for (int p : {t.low, t.high})
            if (at.empty() || at.back() < p)
                at.push_back(p);
    }
    return at;
}

LookSamples LookSamplesOf(const RgbImage& image)
{
    LookSamples s;
    // A malformed image yields empty samples with width 0, which Classify rejects.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 3)
        return s;
    s.width = image.width;
    s.height = image.height;
    s.rows = LookSourcePositions(image.height);
    s.columns = LookSourcePositions(image.width);
    s.pixels.reserve(s.rows.size() * s.columns.size() * 3);
    for (int y : s.rows) {
        const std::uint8_t* row = image.pixels.data() + std::size_t(y) * std::size_t(image.width) * 3;
        for (int x : s.columns)
            s.pixels.insert(s.pixels.end(), row + std::size_t(x) * 3, row + std::size_t(x) * 3 + 3);
    }
    return s;
}

void LookInput(const LookSamples& samples, float* planes)
{
    const auto& unit = UnitValues();
    const std::size_t plane = std::size_t{kSide} * kSide;
    const std::size_t stride = samples.columns.size() * 3;
    if (samples.rows.empty() || samples.columns.empty() ||
        samples.pixels.size() < samples.rows.size() * stride) {
        std::fill(planes, planes + 3 * plane, 0.0f);
        return;
    }
    // Where each tap's source row or column lies among those sampled.
    auto index = [](const std::vector<int>& at, int p) {
        // This lookup is exact because `rows` and `columns` hold every tap position in ascending
        // order, as LookSourcePositions lists them.
        return static_cast<std::size_t>(std::lower_bound(at.begin(), at.end(), p) - at.begin());
    };
    const auto rows = Taps(samples.height);
    const auto cols = Taps(samples.width);
    // Byte offsets within a sampled row, computed once per output column rather than once per
    // pixel.
    std::array<std::size_t, kSide> left{}, right{};
    for (std::size_t x = 0; x < std::size_t{kSide}; ++x) {
        left[x] = index(samples.columns, cols[x].low) * 3;
        right[x] = index(samples.columns, cols[x].high) * 3;
    }
    for (int y = 0; y < kSide; ++y) {
        const Tap& r = rows[static_cast<std::size_t>(y)];
        const std::uint8_t* top = samples.pixels.data() + index(samples.rows, r.low) * stride;
        const std::uint8_t* bottom = samples.pixels.data() + index(samples.rows, r.high) * stride;
        for (int x = 0; x < kSide; ++x) {
            const Tap& k = cols[static_cast<std::size_t>(x)];
            const std::size_t l = left[static_cast<std::size_t>(x)], rr = right[static_cast<std::size_t>(x)];
            for (std::size_t c = 0; c < 3; ++c) {
                // Interpolates first across along the top and bottom rows, then down by the row's
                // frac. For example, tl 0, tr 1 and frac 0.25 give t = 0.25. The arithmetic is
                // done in double and stored as float.
                const double tl = unit[top[l + c]], tr = unit[top[rr + c]];
                const double bl = unit[bottom[l + c]], br = unit[bottom[rr + c]];
                const double t = tl + (tr - tl) * k.frac;
                const double b = bl + (br - bl) * k.frac;
                // Planar layout: the whole R plane, then G, then B, each row-major.
                planes[c * plane + std::size_t(y) * kSide + std::size_t(x)] =
                    static_cast<float>(t + (b - t) * r.frac);
            }
        }
    }
}

void LookInput(const RgbImage& image, float* planes)
{
    // A whole image goes through the same sampling path, so both overloads give identical planes.
    LookInput(LookSamplesOf(image), planes);
}

struct LookModel::Impl {
    cv::dnn::Net net;
    bool loaded = false;
};

LookModel::LookModel() : impl_(std::make_unique<Impl>()) {}
LookModel::~LookModel() = default;

bool LookModel::Load(const std::string& path, std::string* error, JudgeFailure* failure)
{
    // Cleared first, so a failed reload leaves Classify returning zeros rather than running the
    // previous network.
    impl_->loaded = false;
    auto fail = [&](JudgeFailure why, const std::string& detail) {
        if (error)
            *error = detail;
        if (failure)
            *failure = why;
        return false;
    };
    std::error_code ec;
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec))
        return fail(JudgeFailure::ModelMissing, "model file not found: " + path);
    cv::dnn::Net net;
    try {
        // A file that cannot be parsed makes OpenCV throw cv::Exception.
        net = cv::dnn::readNetFromONNX(path);
    } catch (const cv::Exception& e) {
        return fail(JudgeFailure::ModelDamaged, "model file is damaged: " + path + ": " + e.what());
    }
    if (net.empty())
        return fail(JudgeFailure::ModelDamaged, "model file holds no network: " + path);
    try {
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        // A file that parses but is not this model shows itself on the first picture.
        const int shape[] = {1, 3, kSide, kSide};
        // One trial run with an all-0.5 input of shape 1 x 3 x 224 x 224. Its output must be
        // exactly five floats.
        net.setInput(cv::Mat(4, shape, CV_32F, cv::Scalar(0.5)));
        const cv::Mat out = net.forward();
        if (out.total() != 5 || out.type() != CV_32F)
            return fail(JudgeFailure::ModelNotThisNetwork,
                        "model file gives no five class probabilities: " + path);
    } catch (const cv::Exception& e) {
        return fail(JudgeFailure::ModelNotThisNetwork,
                    "model file does not run as the picture model: " + path + ": " + e.what());
    }
    // The network replaces the stored one only after every check has passed.
    impl_->net = std::move(net);
    impl_->loaded = true;
    return true;
}

bool LookModel::Loaded() const
{
    return impl_->loaded;
}

LookProbabilities LookModel::Classify(const RgbImage& image)
{
    if (!impl_->loaded || image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 3)
        return {};
    return Classify(LookSamplesOf(image));
}

LookProbabilities LookModel::Classify(const LookSamples& samples)
{
    LookProbabilities p{};
    // The samples must hold exactly the positions their declared size implies. Otherwise
    // LookInput's lookups would pair pixels with the wrong taps.
    if (!impl_->loaded || samples.width <= 0 || samples.height <= 0 ||
        samples.rows != LookSourcePositions(samples.height) ||
        samples.columns != LookSourcePositions(samples.width) ||
        samples.pixels.size() != samples.rows.size() * samples.columns.size() * 3)
        return p;
    const int shape[] = {1, 3, kSide, kSide};
    // The blob is one contiguous block of 3 × 224 × 224 floats, which LookInput fills in place.
    cv::Mat blob(4, shape, CV_32F);
    LookInput(samples, blob.ptr<float>());
    impl_->net.setInput(blob);
    const cv::Mat out = impl_->net.forward();
    const float* values = out.ptr<float>();
    // Load checked that this network's output holds five floats.
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = values[i];
    return p;
}

void JudgeOnOneThread()
{
    // OpenCV's parallel loops then run on the calling thread alone.
    cv::setNumThreads(1);
}

std::string LookModelPath()
{
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    std::error_code ec;
    // This is Linux's link to the running program. If it cannot be read, only the installed data
    // folder is tried.
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path dir = program.parent_path();
        candidates.push_back(dir / "look" / kModelFile);                          // build tree
        candidates.push_back(dir / ".." / "share" / "vexilo" / "look" / kModelFile);   // bin/
        candidates.push_back(dir / ".." / ".." / "share" / "vexilo" / "look" / kModelFile);   // libexec/vexilo/
    }
    // VX_LOOK_DATA_DIR is set when the program is built.
    candidates.push_back(fs::path(VX_LOOK_DATA_DIR) / kModelFile);
    for (const fs::path& p : candidates)
        if (fs::is_regular_file(p, ec))
            return p.lexically_normal().string();
    // The list is never empty, since the data folder is always added. When no candidate exists,
    // the first one is returned for the error message.
    return candidates.front().lexically_normal().string();
}

} // namespace vx
