#include "look/judge/JudgeSide.h"
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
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
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int v = 0; v < 256; ++v)
            t[static_cast<std::size_t>(v)] = static_cast<float>(v / 255.0);
        return t;
    }();
    return table;
}

struct Tap {
    int low = 0, high = 0;
    double frac = 0;
};

// Source positions of the output rows or columns: corners aligned, so the first and last
// output samples sit on the first and last source pixels.
std::array<Tap, kSide> Taps(int sourceSize)
{
    std::array<Tap, kSide> taps{};
    const double ratio = double(sourceSize - 1) / double(kSide - 1);
    for (int i = 0; i < kSide; ++i) {
        const double at = ratio * i;
        Tap& t = taps[static_cast<std::size_t>(i)];
        t.low = std::max(0, static_cast<int>(std::floor(at)));
        t.high = std::min(sourceSize - 1, static_cast<int>(std::ceil(at)));
        t.frac = at - t.low;
    }
    return taps;
}

} // namespace

void LookInput(const RgbImage& image, float* planes)
{
    const auto& unit = UnitValues();
    const std::size_t plane = std::size_t{kSide} * kSide;
    const std::size_t stride = std::size_t(image.width) * 3;
    if (image.width == kSide && image.height == kSide) {
        // Already the model's size: taken as it is, as the reference does.
        for (std::size_t i = 0; i < plane; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                planes[c * plane + i] = unit[image.pixels[i * 3 + c]];
        return;
    }
    const auto rows = Taps(image.height);
    const auto cols = Taps(image.width);
    for (int y = 0; y < kSide; ++y) {
        const Tap& r = rows[static_cast<std::size_t>(y)];
        const std::uint8_t* top = image.pixels.data() + std::size_t(r.low) * stride;
        const std::uint8_t* bottom = image.pixels.data() + std::size_t(r.high) * stride;
        for (int x = 0; x < kSide; ++x) {
            const Tap& k = cols[static_cast<std::size_t>(x)];
            const std::size_t left = std::size_t(k.low) * 3, right = std::size_t(k.high) * 3;
            for (std::size_t c = 0; c < 3; ++c) {
                const double tl = unit[top[left + c]], tr = unit[top[right + c]];
                const double bl = unit[bottom[left + c]], br = unit[bottom[right + c]];
                const double t = tl + (tr - tl) * k.frac;
                const double b = bl + (br - bl) * k.frac;
                planes[c * plane + std::size_t(y) * kSide + std::size_t(x)] =
                    static_cast<float>(t + (b - t) * r.frac);
            }
        }
    }
}

struct LookModel::Impl {
    cv::dnn::Net net;
    bool loaded = false;
};

LookModel::LookModel() : impl_(std::make_unique<Impl>()) {}
LookModel::~LookModel() = default;

bool LookModel::Load(const std::string& path, std::string* error, JudgeFailure* failure)
{
    impl_->loaded = false;
    auto fail = [&](JudgeFailure why, const std::string& detail) {
        if (error)
            *error = detail;
        if (failure)
            *failure = why;
        return false;
    };
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return fail(JudgeFailure::ModelMissing, "model file not found: " + path);
    cv::dnn::Net net;
    try {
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
        net.setInput(cv::Mat(4, shape, CV_32F, cv::Scalar(0.5)));
        const cv::Mat out = net.forward();
        if (out.total() != 5 || out.type() != CV_32F)
            return fail(JudgeFailure::ModelNotThisNetwork,
                        "model file gives no five class probabilities: " + path);
    } catch (const cv::Exception& e) {
        return fail(JudgeFailure::ModelNotThisNetwork,
                    "model file does not run as the picture model: " + path + ": " + e.what());
    }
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
    LookProbabilities p{};
    if (!impl_->loaded || image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 3)
        return p;
    const int shape[] = {1, 3, kSide, kSide};
    cv::Mat blob(4, shape, CV_32F);
    LookInput(image, blob.ptr<float>());
    impl_->net.setInput(blob);
    const cv::Mat out = impl_->net.forward();
    const float* values = out.ptr<float>();
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = values[i];
    return p;
}

void JudgeOnOneThread()
{
    cv::setNumThreads(1);
}

std::string LookModelPath()
{
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path dir = program.parent_path();
        candidates.push_back(dir / "look" / kModelFile);                          // build tree
        candidates.push_back(dir / ".." / "share" / "vexilo" / "look" / kModelFile);   // bin/
        candidates.push_back(dir / ".." / ".." / "share" / "vexilo" / "look" / kModelFile);   // libexec/vexilo/
    }
    candidates.push_back(fs::path(VX_LOOK_DATA_DIR) / kModelFile);
    for (const fs::path& p : candidates)
        if (fs::is_regular_file(p, ec))
            return p.lexically_normal().string();
    return candidates.front().lexically_normal().string();
}

} // namespace vx
