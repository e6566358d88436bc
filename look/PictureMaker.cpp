#include "look/PictureMaker.h"
#include "platform/UniqueFd.h"
#include <poll.h>
#include <thread>

namespace vx {

LookPicture HelperPictures::Make(int fd, int edge, double atSeconds)
{
    LookPicture none;
    none.why = NotJudged::NoHelper;
    // A helper that cannot start is not tried again for every file of a long list.
    if (interrupted_.load() || std::chrono::steady_clock::now() < noHelperUntil_) {
        UniqueFd drop(fd);
        return none;
    }
    if (!client_.SubmitPicture(fd, edge, atSeconds)) {
        noHelperUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        return none;
    }
    for (;;) {
        if (std::optional<LookPicture> p = client_.PollPicture()) {
            if (p->why == NotJudged::NoHelper)
                noHelperUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            return std::move(*p);
        }
        if (interrupted_.load()) {
            client_.Cancel();
            return none;
        }
        // Woken by the helper's next word; now and then in any case, to see whether it
        // still works and whether this was interrupted.
        if (const int wait = client_.WaitDescriptor(); wait >= 0) {
            pollfd p{wait, POLLIN, 0};
            ::poll(&p, 1, 20);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

const char* NoPictureReasonText(NotJudged why)
{
    switch (why) {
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
