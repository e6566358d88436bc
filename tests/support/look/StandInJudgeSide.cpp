// A stand-in for the model and the picture decoder of the judging helper, built only while
// the real ones are not in look/judge/ (see CMakeLists.txt). It loads any regular file as
// its "model", decodes no picture, and scores a frame by how red it is on average, which is
// enough to drive the helper and its client end to end.
#include "look/judge/JudgeSide.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

struct LookModel::Impl {
    bool loaded = false;
};

LookModel::LookModel() : impl_(std::make_unique<Impl>()) {}
LookModel::~LookModel() = default;

bool LookModel::Load(const std::string& path, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    impl_->loaded = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (fd >= 0)
        ::close(fd);
    if (!impl_->loaded && error)
        *error = "model file missing or empty: " + path;
    return impl_->loaded;
}

bool LookModel::Loaded() const
{
    return impl_->loaded;
}

LookProbabilities LookModel::Classify(const RgbImage& image)
{
    double red = 0;
    const std::size_t n = std::size_t(image.width) * image.height;
    for (std::size_t i = 0; i < n; ++i)
        red += image.pixels[3 * i];
    const float r = n ? float(red / (255.0 * double(n))) : 0.f;
    return {(1 - r) / 2, 0, (1 - r) / 2, r, 0};
}

std::string LookModelPath()
{
    return "/proc/self/exe";
}

bool DecodePictureForLook(int, RgbImage*)
{
    return false;
}

} // namespace vx
