/*
 * Makes pictures either one at a time through Make, or ahead of need through Begin and Finish. The
 * base class only queues the descriptors and makes each picture in Finish. HelperPictures keeps a
 * queue of slots, oldest first: Feed hands each waiting file to its client as the current or the
 * next picture, and Finish polls the client until the front slot has an answer. After a failed
 * start or a NoHelper answer, files are not sent for ten seconds and are answered NoHelper at
 * once.
 */
#include "look/PictureMaker.h"
#include "platform/UniqueFd.h"
#include <poll.h>
#include <thread>

namespace vx {

void PictureMaker::Begin(int fd, int edge, double atSeconds)
{
    asked_.push_back({UniqueFd(fd), edge, atSeconds});
}

LookPicture PictureMaker::Finish()
{
    // Finish with nothing begun has no file to make: it answers Garbled.
    if (asked_.empty()) {
        LookPicture none;
        none.why = NotJudged::Garbled;
        return none;
    }
    Asked a = std::move(asked_.front());
    asked_.pop_front();
    return Make(a.fd.Release(), a.edge, a.atSeconds);
}

LookPicture HelperPictures::Make(int fd, int edge, double atSeconds)
{
    // Make goes through the same slot queue as Begin and Finish.
    Begin(fd, edge, atSeconds);
    return Finish();
}

void HelperPictures::Begin(int fd, int edge, double atSeconds)
{
    Slot s;
    s.fd = UniqueFd(fd);
    s.edge = edge;
    s.atSeconds = atSeconds;
    slots_.push_back(std::move(s));
    Feed();
}

void HelperPictures::Feed()
{
    for (Slot& s : slots_) {
        // Slots already answered or already with the helper are skipped, so each file is sent at
        // most once.
        if (s.made || s.out)
            continue;
        LookPicture none;
        none.why = NotJudged::NoHelper;
        // A helper that cannot start is not tried again for every file of a long list.
        if (interrupted_.load() || std::chrono::steady_clock::now() < noHelperUntil_) {
            // The file is closed now, since no picture will be made from it.
            s.fd.Reset();
            s.made = none;
            continue;
        }
        bool taken = false;
        if (client_.HasRoomForPicture())
            taken = client_.SubmitPicture(s.fd.Release(), s.edge, s.atSeconds);
        else if (client_.HasRoomForNextPicture())
            taken = client_.SubmitNextPicture(s.fd.Release(), s.edge, s.atSeconds);
        else
            return;   // two out: the rest wait their turn
        if (taken) {
            s.out = true;
        } else {
            // For example, a start that fails now answers every file begun in the next ten seconds
            // with NoHelper, without trying the client.
            noHelperUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            s.made = none;
        }
    }
}

LookPicture HelperPictures::Finish()
{
    LookPicture none;
    none.why = NotJudged::NoHelper;
    if (slots_.empty()) {
        none.why = NotJudged::Garbled;
        return none;
    }
    while (!slots_.front().made) {
        // The client's work is cancelled and every unanswered slot, sent or not, gets NoHelper, so
        // the loop ends with the front slot answered.
        if (interrupted_.load()) {
            client_.Cancel();
            for (Slot& s : slots_)
                if (!s.made) {
                    s.fd.Reset();
                    s.made = none;
                }
            break;
        }
        if (std::optional<LookPicture> p = client_.PollPicture()) {
            if (p->why == NotJudged::NoHelper)
                noHelperUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // The helper answers in the order asked.
            for (Slot& s : slots_)
                if (s.out && !s.made) {
                    s.made = std::move(*p);
                    break;
                }
            Feed();
            continue;
        }
        // Woken by the helper's next word; now and then in any case, to see whether it
        // still works and whether this was interrupted.
        if (const int wait = client_.WaitDescriptor(); wait >= 0) {
            // Waits at most 20 ms for the client's descriptor to become readable, then loops to
            // poll again and to check the interrupt flag.
            pollfd p{wait, POLLIN, 0};
            ::poll(&p, 1, 20);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    LookPicture out = std::move(*slots_.front().made);
    slots_.pop_front();
    // Taking the front slot may leave the helper room, so the next waiting file is sent before
    // returning.
    Feed();
    return out;
}

const char* NoPictureReasonText(NotJudged why)
{
    switch (why) {
    // None has no reason to show and maps to an empty text, as does any value the switch does not
    // name.
    case NotJudged::None: return "";
    case NotJudged::NotRegular: return "通常のファイルではありません。";
    case NotJudged::Undecodable: return "画像や動画として読めないか、読める大きさを超えています。";
    case NotJudged::NoVideo: return "映像のない動画です。";
    case NotJudged::OverBudget: return "画像を作るのに時間がかかりすぎるため、途中でやめました。";
    case NotJudged::Crashed: return "画像を作る補助プログラムがこのファイルで止まりました。";
    case NotJudged::Stuck: return "画像を作る補助プログラムが応答しなくなりました。";
    case NotJudged::Garbled: return "画像を作る補助プログラムが正しくない応答を返しました。";
    case NotJudged::NoHelper: return "画像を作る補助プログラム vexilo-judge を起動できません。";
    case NotJudged::Unreadable: return "ファイルを開けません。";
    }
    return "";
}

} // namespace vx
