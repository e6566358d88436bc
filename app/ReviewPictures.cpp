#include "app/ReviewPictures.h"
#include <algorithm>
#include <vector>

namespace vx {

namespace {

// Thumbnails asked for and not yet made: past this, the oldest (scrolled past) are dropped.
constexpr std::size_t kMaxQueued = 400;
// Pictures out in the helper at once.
constexpr std::size_t kAhead = 2;

} // namespace

ReviewPictures::ReviewPictures(QObject* parent, PictureMakerFactory makers)
    : QObject(parent), makers_(std::move(makers))
{
    thread_ = std::thread([this] { Run(); });
}

ReviewPictures::~ReviewPictures()
{
    {
        const std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
        jobs_.clear();
        if (maker_)
            maker_->Interrupt();
    }
    wake_.notify_all();
    thread_.join();
}

std::vector<ReviewPictures::Dropped> ReviewPictures::Request(std::uint64_t serial, std::size_t finding,
                                                             const Finding& copy, QSize area,
                                                             int thumbnailEdge)
{
    std::vector<Dropped> dropped;
    {
        const std::lock_guard<std::mutex> g(lock_);
        // A picture asked for again replaces the one not started yet (of the file as it was).
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
            if (it->finding == finding && it->area.isEmpty() == area.isEmpty()) {
                jobs_.erase(it);
                break;
            }
        jobs_.push_front({serial, finding, copy, area,
                          std::clamp(thumbnailEdge, kViewThumbnailEdge, kViewLargeEdge)});
        // The oldest thumbnails go; a large picture is kept, it is for the view now.
        for (auto it = jobs_.end(); jobs_.size() > kMaxQueued && it != jobs_.begin();) {
            --it;
            if (it->area.isEmpty()) {
                dropped.push_back({it->serial, it->finding});
                it = jobs_.erase(it);
            }
        }
    }
    wake_.notify_one();
    return dropped;
}

void ReviewPictures::Forget()
{
    const std::lock_guard<std::mutex> g(lock_);
    jobs_.clear();
}

void ReviewPictures::EndHelper()
{
    {
        const std::lock_guard<std::mutex> g(lock_);
        jobs_.clear();
        endHelper_ = true;
        if (maker_)
            maker_->Interrupt();
    }
    wake_.notify_one();
}

std::size_t ReviewPictures::Pending() const
{
    const std::lock_guard<std::mutex> g(lock_);
    return jobs_.size();
}

void ReviewPictures::Run()
{
    // Pictures given to the maker and not yet taken back, oldest first: two, so that the
    // helper starts on the next while the last one comes back and this thread wakes.
    struct Out {
        Job job;
        bool begun = false;
        FindingPicture early;   // when not begun
    };
    std::deque<Out> out;
    PictureMaker* maker = nullptr;
    for (;;) {
        std::vector<Job> picked;
        {
            std::unique_lock<std::mutex> g(lock_);
            wake_.wait(g, [&] { return stop_ || endHelper_ || !jobs_.empty() || !out.empty(); });
            if (stop_)
                break;
            if (endHelper_) {
                // Ended here, on the thread that used it; what it still had was for a window
                // that closed.
                std::unique_ptr<PictureMaker> old = std::move(maker_);
                endHelper_ = false;
                g.unlock();
                out.clear();
                maker = nullptr;
                old.reset();
                continue;
            }
            while (out.size() + picked.size() < kAhead && !jobs_.empty()) {
                // A large picture is wanted at once: it goes before any thumbnail.
                auto pick = jobs_.begin();
                for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
                    if (!it->area.isEmpty()) {
                        pick = it;
                        break;
                    }
                picked.push_back(std::move(*pick));
                jobs_.erase(pick);
                if (!maker_ && makers_ && MayHavePicture(picked.back().copy))
                    maker_ = makers_();
            }
            maker = maker_.get();
        }
        for (Job& job : picked) {
            Out o;
            o.job = std::move(job);
            if (MayHavePicture(o.job.copy)) {
                const bool large = !o.job.area.isEmpty();
                const int edge = large ? std::clamp(std::max(o.job.area.width(), o.job.area.height()),
                                                    kViewThumbnailEdge, kViewLargeEdge)
                                       : o.job.thumbnailEdge;
                if (maker) {
                    o.begun = BeginFindingPicture(*maker, o.job.copy, edge, &o.early);
                } else {
                    o.early.state = FindingPicture::State::Undecodable;
                    o.early.why = NotJudged::NoHelper;
                }
            }
            out.push_back(std::move(o));
        }
        Out done = std::move(out.front());
        out.pop_front();
        const FindingPicture p = done.begun ? FindingPictureOf(maker->Finish()) : std::move(done.early);
        PictureState state = PictureState::NoPicture;
        QImage image;
        QString why;
        switch (p.state) {
        case FindingPicture::State::Made:
            state = PictureState::Picture;
            image = p.image;
            break;
        case FindingPicture::State::Gone: state = PictureState::Gone; break;
        case FindingPicture::State::None: state = PictureState::NoPicture; break;
        case FindingPicture::State::Undecodable:
            state = PictureState::Undecodable;
            why = QString::fromUtf8(NoPictureReasonText(p.why));
            break;
        }
        emit Ready(done.job.serial, done.job.finding, !done.job.area.isEmpty(), int(state), image, why);
    }
    out.clear();
    std::unique_ptr<PictureMaker> last;
    {
        const std::lock_guard<std::mutex> g(lock_);
        last = std::move(maker_);
    }
}

} // namespace vx
