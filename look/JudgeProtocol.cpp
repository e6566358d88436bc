#include "look/JudgeProtocol.h"
#include <cmath>
#include <cstring>

namespace vx::judgewire {

bool ReadAnswer(const void* data, std::size_t size, std::uint32_t jobId, LookVerdict* out)
{
    AnswerMessage m;
    if (size != sizeof m)
        return false;
    std::memcpy(&m, data, sizeof m);
    if (m.magic != kMagic || m.type != Type::Answer || m.jobId != jobId || m.judged > 1)
        return false;
    LookVerdict v;
    if (m.judged) {
        double sum = 0;
        for (int i = 0; i < 5; ++i) {
            const float p = m.probabilities[i];
            if (!std::isfinite(p) || p < 0 || p > 1)
                return false;
            v.probabilities[i] = p;
            sum += p;
        }
        if (std::fabs(sum - 1.0) > 0.01)
            return false;
        // A film's score is its best frame's, so it always matches the probabilities sent.
        if (!std::isfinite(m.score) || std::fabs(m.score - AdultScore(v.probabilities)) > 0.001f)
            return false;
        v.judged = true;
        v.score = AdultScore(v.probabilities);
    }
    *out = v;
    return true;
}

bool ReadReady(const void* data, std::size_t size, bool* ok, std::string* reason, bool* unconfined)
{
    ReadyMessage m;
    if (size < kReadyHeaderSize || size > sizeof m)
        return false;
    std::memcpy(&m, data, size);
    if (m.magic != kMagic || m.type != Type::Ready || m.ok > kReadyUnconfined
        || m.reasonLength != size - kReadyHeaderSize)
        return false;
    *ok = m.ok == kReadyOk;
    if (unconfined)
        *unconfined = m.ok == kReadyUnconfined;
    reason->assign(m.reason, m.reasonLength);
    return true;
}

} // namespace vx::judgewire
