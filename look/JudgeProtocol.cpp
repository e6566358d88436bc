/*
 * Checks and builds the fixed-layout messages between the window and the judging helper, and moves
 * them with descriptors over the socket. Each Read function copies the bytes into a struct before
 * any field is read. It refuses anything whose size, magic, type, job id or fields break the
 * layout's rules, and fills its outputs only when it accepts. MakeReady builds what ReadReady
 * accepts.
 */
#include "look/JudgeProtocol.h"
#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace vx::judgewire {

bool ReadAnswer(const void* data, std::size_t size, std::uint32_t jobId, LookKind kind,
                LookVerdict* out)
{
    AnswerMessage m;
    if (size != sizeof m)
        return false;
    std::memcpy(&m, data, sizeof m);
    if (m.magic != kMagic || m.type != Type::Answer || m.jobId != jobId || m.judged > 1)
        return false;
    LookVerdict v;
    if (!m.judged) {
        // A not-judged answer must carry one of the helper's own reasons (1..3) and no frame time.
        // A window-side reason such as Crashed (5) is refused.
        if (m.reason > 255 || !IsHelperReason(NotJudged(std::uint8_t(m.reason))) || m.frameSeconds != 0)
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
        // Rounding may keep the sum off 1: a sum of 0.995 passes, while 0.98 is refused.
        if (std::fabs(sum - 1.0) > 0.01)
            return false;
        // A film's score is its best frame's, so it always matches the probabilities sent.
        if (!std::isfinite(m.score) || std::fabs(m.score - AdultScore(v.probabilities)) > 0.001f)
            return false;
        // Only a film has frames; its best one lies within any film's length.
        if (kind == LookKind::Film ? !(m.frameSeconds >= 0 && m.frameSeconds <= kMaxFrameSeconds)
                                   : m.frameSeconds != 0)
            return false;
        v.judged = true;
        // The score kept is recomputed from the checked probabilities rather than taken from the
        // message, whose score only had to lie within 0.001 of it.
        v.score = AdultScore(v.probabilities);
        v.frameSeconds = m.frameSeconds;
    }
    *out = v;
    return true;
}

bool ReadPictureMessage(const void* data, std::size_t size, std::uint32_t jobId, int edge,
                        int* width, int* height, NotJudged* why)
{
    PictureMessage m;
    // A made picture's message is longer than its header, so here size need only reach the header;
    // each case checks the exact size below.
    if (size < sizeof m || edge < 1 || edge > kMaxPictureEdge)
        return false;
    std::memcpy(&m, data, sizeof m);
    if (m.magic != kMagic || m.type != Type::Picture || m.jobId != jobId || m.made > 1)
        return false;
    if (!m.made) {
        if (size != sizeof m || m.reason > 255 || !IsHelperReason(NotJudged(std::uint8_t(m.reason)))
            || m.width || m.height || m.bytes)
            return false;
        *why = NotJudged(std::uint8_t(m.reason));
        *width = *height = 0;
        return true;
    }
    // Example: a 100 x 50 picture has 15000 bytes, all in the first chunk, so its message is 20 +
    // 15000 bytes long. A 2048 x 2048 picture has 12582912 bytes, and its message holds only the
    // first 131072.
    if (m.reason != 0 || m.width < 1 || m.height < 1 || m.width > edge || m.height > edge
        || std::uint64_t(m.bytes) != std::uint64_t(m.width) * m.height * 3
        || size != sizeof m + std::min<std::size_t>(kPictureChunk, m.bytes))
        return false;
    *why = NotJudged::None;
    *width = m.width;
    *height = m.height;
    return true;
}

bool ReadReady(const void* data, std::size_t size, bool* ok, JudgeFailure* failure,
               std::string* detail)
{
    ReadyMessage m;
    // A ready message is sent with only the used part of detail, so its size runs from 12 to
    // sizeof m. memcpy copies just those bytes over the zeroed defaults.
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
    // A detail over 1024 bytes is cut to 1024, and size counts the header plus just those bytes,
    // as ReadReady requires.
    m.detailLength = std::uint16_t(std::min(detail.size(), sizeof m.detail));
    std::memcpy(m.detail, detail.data(), m.detailLength);
    *size = kReadyHeaderSize + m.detailLength;
    return m;
}

bool SendWithDescriptor(int socket, const void* message, std::size_t length, int fd)
{
    iovec iov{const_cast<void*>(message), length};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    ssize_t n;
    // Only EINTR is retried; a full socket (EAGAIN) or a closed peer (EPIPE) ends in false.
    do
        n = ::sendmsg(socket, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(length);
}

ssize_t ReceiveWithDescriptors(int socket, void* buf, std::size_t size, int flags, std::vector<int>* fds,
                               bool* clean)
{
    // There is room for four descriptors. Any beyond that are cut off and show as MSG_CTRUNC, so
    // the message is not clean.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    iovec iov{buf, size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do
        n = ::recvmsg(socket, &msg, flags | MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    // The outputs are reset even when recvmsg fails, so no descriptor list from an earlier call
    // remains.
    fds->clear();
    *clean = false;
    if (n < 0)
        return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        // The count comes from each header's length. With two descriptors, cmsg_len is CMSG_LEN(0)
        // + 2 * sizeof(int), which gives 2.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int f;
            std::memcpy(&f, CMSG_DATA(c) + i * sizeof(int), sizeof f);
            fds->push_back(f);
        }
    }
    *clean = !(msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC));
    return n;
}

} // namespace vx::judgewire
