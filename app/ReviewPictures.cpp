#include "app/ReviewPictures.h"
#include <algorithm>

namespace vx {

namespace {

// Thumbnails asked for and not yet made: past this, the oldest (scrolled past) are dropped.
constexpr std::size_t kMaxQueued = 400;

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

void ReviewPictures::Request(std::uint64_t generation, std::size_t finding, const Finding& copy,
                             QSize area)
{
    {
        const std::lock_guard<std::mutex> g(lock_);
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
            if (it->finding == finding && it->generation == generation &&
                it->area.isEmpty() == area.isEmpty()) {
                jobs_.erase(it);
                break;
            }
        jobs_.push_front({generation, finding, copy, area});
        while (jobs_.size() > kMaxQueued)
            jobs_.pop_back();
    }
    wake_.notify_one();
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
    for (;;) {
        Job job;
        PictureMaker* maker = nullptr;
        {
            std::unique_lock<std::mutex> g(lock_);
            wake_.wait(g, [this] { return stop_ || endHelper_ || !jobs_.empty(); });
            if (stop_)
                break;
            if (endHelper_) {
                // Ended here, on the thread that used it.
                std::unique_ptr<PictureMaker> old = std::move(maker_);
                endHelper_ = false;
                g.unlock();
                old.reset();
                continue;
            }
            // A large picture is wanted at once: it goes before any thumbnail.
            auto pick = jobs_.begin();
            for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
                if (!it->area.isEmpty()) {
                    pick = it;
                    break;
                }
            job = std::move(*pick);
            jobs_.erase(pick);
            if (!maker_ && makers_ && MayHavePicture(job.copy))
                maker_ = makers_();
            maker = maker_.get();
        }
        const bool large = !job.area.isEmpty();
        PictureState state = PictureState::NoPicture;
        QImage image;
        QString why;
        if (MayHavePicture(job.copy)) {
            const int edge = large ? std::clamp(std::max(job.area.width(), job.area.height()),
                                                kViewThumbnailEdge, kViewLargeEdge)
                                   : kViewThumbnailEdge;
            FindingPicture p;
            if (maker) {
                p = MakeFindingPicture(*maker, job.copy, edge);
            } else {
                p.state = FindingPicture::State::Undecodable;
                p.why = NotJudged::NoHelper;
            }
            switch (p.state) {
            case FindingPicture::State::Made:
                state = PictureState::Picture;
                image = std::move(p.image);
                break;
            case FindingPicture::State::Gone: state = PictureState::Gone; break;
            case FindingPicture::State::None: state = PictureState::NoPicture; break;
            case FindingPicture::State::Undecodable:
                state = PictureState::Undecodable;
                why = QString::fromUtf8(NoPictureReasonText(p.why));
                break;
            }
        }
        emit Ready(job.generation, job.finding, large, int(state), image, why);
    }
    std::unique_ptr<PictureMaker> last;
    {
        const std::lock_guard<std::mutex> g(lock_);
        last = std::move(maker_);
    }
}

} // namespace vx
