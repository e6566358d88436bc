#pragma once
#include "look/JudgeFailure.h"
#include "look/Look.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// What the window and vexilo-judge say to each other over their SOCK_SEQPACKET socket pair:
// one message per send, fixed layouts in the machine's byte order (both ends are the same
// machine and the same build). The helper gets its socket as descriptor 3.
namespace vx::judgewire {

inline constexpr int kHelperSocketFd = 3;
inline constexpr std::uint32_t kMagic = 0x314A5856;   // "VXJ1"

enum class Type : std::uint8_t {
    Ready = 1, Job = 2, Answer = 3, PictureJob = 4, Picture = 5, Worker = 6, Ended = 7
};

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
    float frameSeconds = 0;           // a judged film: when its highest-scoring frame comes
};
static_assert(sizeof(AnswerMessage) == 40);

// Past this a frame's time is no film's (about 31 years).
inline constexpr float kMaxFrameSeconds = 1e9f;

// The verdict an answer carries, when it is a well-formed answer to `jobId` of `kind`:
// judged 0 or 1, and for a judged file five probabilities that add up to 1 and the adult
// score that goes with them, and a frame time that is 0 but for a judged film. False for
// anything else (the helper is then not to be trusted any further).
bool ReadAnswer(const void* data, std::size_t size, std::uint32_t jobId, LookKind kind,
                LookVerdict* out);

// Window -> helper: a picture of the file whose descriptor rides along, to be seen by a
// person: at most `edge` pixels on its longer side; for a film, the frame at `atSeconds`
// from its start (below 0: at a tenth of its length). What the file is, is told by its
// content.
struct PictureJobMessage {
    std::uint32_t magic = kMagic;
    Type type = Type::PictureJob;
    std::uint8_t reserved = 0;
    std::uint16_t edge = 0;
    std::uint32_t jobId = 0;
    float atSeconds = -1;
};
static_assert(sizeof(PictureJobMessage) == 16);

// The largest picture a job may ask for, on its longer side.
inline constexpr int kMaxPictureEdge = 2048;
// The pixels ride in chunks of this many bytes (the last one shorter): the first in the
// picture message itself, after its fields, the others in messages of their own. A chunk
// is well within what one socket message may carry, and a tile's thumbnail fits in one,
// so that it costs the two processes one exchange.
inline constexpr std::size_t kPictureChunk = 128 * 1024;

// Helper -> window: the picture of job `jobId` (made = 1: `width` x `height`, RGB, 3 bytes
// a pixel, rows top to bottom, `bytes` = width x height x 3 of them, the first chunk after
// these fields and the rest in the messages that follow) or why not (made = 0, a helper's
// own reason, nothing follows).
struct PictureMessage {
    std::uint32_t magic = kMagic;
    Type type = Type::Picture;
    std::uint8_t made = 0;
    std::uint16_t reason = 0;
    std::uint32_t jobId = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t bytes = 0;
};
static_assert(sizeof(PictureMessage) == 20);

// What a well-formed picture message to job `jobId`, which asked for at most `edge` pixels,
// says: a picture of 1..edge pixels a side whose bytes are exactly its pixels' and whose
// message holds exactly its first chunk (`width`, `height`; `why` None), or a helper's own
// reason (`why`; no size, nothing more). False for anything else.
bool ReadPictureMessage(const void* data, std::size_t size, std::uint32_t jobId, int edge,
                        int* width, int* height, NotJudged* why);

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

// The ready message's verdict: true when it is well formed (a failure code the helper may
// give exactly when not ok, the detail's length the message's); `ok`, `failure` and
// `detail` filled.
bool ReadReady(const void* data, std::size_t size, bool* ok, JudgeFailure* failure,
               std::string* detail);

// The ready message for `failure` (None: ready) with `detail` cut to fit; its length in
// bytes to send in `size`.
ReadyMessage MakeReady(JudgeFailure failure, const std::string& detail, std::size_t* size);

// One message with a descriptor riding along (SCM_RIGHTS), without waiting and without
// SIGPIPE; true when all of it went.
bool SendWithDescriptor(int socket, const void* message, std::size_t length, int fd);

// Receives one message into `buf` (`flags` as for recvmsg), every descriptor that came with
// it in `fds`, and `clean` false when the message or its descriptors were cut short. Returns
// what recvmsg returned (interruptions are retried).
ssize_t ReceiveWithDescriptors(int socket, void* buf, std::size_t size, int flags, std::vector<int>* fds,
                               bool* clean);

} // namespace vx::judgewire
