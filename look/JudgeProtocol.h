#pragma once
#include "look/JudgeFailure.h"
#include "look/Look.h"
#include <cstddef>
#include <cstdint>
#include <string>

// What the window and vexilo-judge say to each other over their SOCK_SEQPACKET socket pair:
// one message per send, fixed layouts in the machine's byte order (both ends are the same
// machine and the same build). The helper gets its socket as descriptor 3.
namespace vx::judgewire {

inline constexpr int kHelperSocketFd = 3;
inline constexpr std::uint32_t kMagic = 0x314A5856;   // "VXJ1"

enum class Type : std::uint8_t { Ready = 1, Job = 2, Answer = 3, Worker = 4, Ended = 5 };

// ReadyMessage::ok.
inline constexpr std::uint8_t kReadyFailed = 0;
inline constexpr std::uint8_t kReadyOk = 1;

// Helper -> window, once, after start: the model loaded (ok = 1) or why not: a reason code
// (JudgeFailure, one the helper may give) for the person, and the library's own words
// (`detail`, for standard error only).
struct ReadyMessage {
    std::uint32_t magic = kMagic;
    Type type = Type::Ready;
    std::uint8_t ok = 0;
    std::uint16_t detailLength = 0;   // bytes of `detail` used, no terminator
    std::uint8_t failure = 0;         // JudgeFailure; 0 when ok
    std::uint8_t reserved[3] = {};
    char detail[1024] = {};
};
inline constexpr std::size_t kReadyHeaderSize = 12;
static_assert(offsetof(ReadyMessage, detail) == kReadyHeaderSize);

// Window -> helper: judge the file whose descriptor rides along (SCM_RIGHTS, exactly one).
struct JobMessage {
    std::uint32_t magic = kMagic;
    Type type = Type::Job;
    LookKind kind = LookKind::Picture;
    std::uint16_t reserved = 0;
    std::uint32_t jobId = 0;
};
static_assert(sizeof(JobMessage) == 12);

// Helper -> window: the verdict on job `jobId`.
struct AnswerMessage {
    std::uint32_t magic = kMagic;
    Type type = Type::Answer;
    std::uint8_t judged = 0;
    std::uint16_t reason = 0;         // NotJudged, when not judged (a helper's own reason)
    std::uint32_t jobId = 0;
    float probabilities[5] = {};
    float score = 0;
};
static_assert(sizeof(AnswerMessage) == 36);

// A helper started with --fork-workers loads the model once and makes a worker for each
// socket it is sent, as a process of its own that shares the model's memory with it. Its own
// socket (descriptor 3) carries only these two messages.

// Window -> forking helper: make a worker that judges on the socket riding along (SCM_RIGHTS,
// exactly one). The worker says ready (or why not) on that socket, as a lone helper does.
struct WorkerMessage {
    std::uint32_t magic = kMagic;
    Type type = Type::Worker;
    std::uint8_t reserved[3] = {};
};
static_assert(sizeof(WorkerMessage) == 8);

// Forking helper -> window: one of its workers ended, with its wait status.
struct EndedMessage {
    std::uint32_t magic = kMagic;
    Type type = Type::Ended;
    std::uint8_t reserved[3] = {};
    std::int32_t pid = 0;
    std::int32_t status = 0;
};
static_assert(sizeof(EndedMessage) == 16);

// The verdict an answer carries, when it is a well-formed answer to `jobId`: judged 0 or 1,
// and for a judged file five probabilities that add up to 1 and the adult score that goes
// with them. False for anything else (the helper is then not to be trusted any further).
bool ReadAnswer(const void* data, std::size_t size, std::uint32_t jobId, LookVerdict* out);

// The ready message's verdict: true when it is well formed (a failure code the helper may
// give exactly when not ok, the detail's length the message's); `ok`, `failure` and
// `detail` filled.
bool ReadReady(const void* data, std::size_t size, bool* ok, JudgeFailure* failure,
               std::string* detail);

// The ready message for `failure` (None: ready) with `detail` cut to fit; its length in
// bytes to send in `size`.
ReadyMessage MakeReady(JudgeFailure failure, const std::string& detail, std::size_t* size);

} // namespace vx::judgewire
