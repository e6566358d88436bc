#include "look/JudgeProtocol.h"
#include <algorithm>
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
    if (!m.judged) {
        if (m.reason > 255 || !IsHelperReason(NotJudged(std::uint8_t(m.reason))))
            return false;
        v.why = NotJudged(std::uint8_t(m.reason));
    } else {
        if (m.reason != 0)
            return false;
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

bool ReadReady(const void* data, std::size_t size, bool* ok, JudgeFailure* failure,
               std::string* detail)
{
    ReadyMessage m;
    if (size < kReadyHeaderSize || size > sizeof m)
        return false;
    std::memcpy(&m, data, size);
    if (m.magic != kMagic || m.type != Type::Ready || m.ok > 1
        || m.detailLength != size - kReadyHeaderSize
        || (m.ok == 1 ? m.failure != 0 : !IsHelperReason(m.failure)))
        return false;
    *ok = m.ok == 1;
    *failure = JudgeFailure(m.failure);
    detail->assign(m.detail, m.detailLength);
    return true;
}

ReadyMessage MakeReady(JudgeFailure failure, const std::string& detail, std::size_t* size)
{
    ReadyMessage m;
    m.ok = failure == JudgeFailure::None ? 1 : 0;
    m.failure = std::uint8_t(failure);
    m.detailLength = std::uint16_t(std::min(detail.size(), sizeof m.detail));
    std::memcpy(m.detail, detail.data(), m.detailLength);
    *size = kReadyHeaderSize + m.detailLength;
    return m;
}

} // namespace vx::judgewire
