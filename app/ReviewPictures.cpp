#include "app/ReviewPictures.h"
#include "app/ReportThumbnails.h"
#include "detect/Preview.h"

namespace vx {

namespace {

// Thumbnails asked for and not yet made: past this, the oldest (scrolled past) are dropped.
constexpr std::size_t kMaxQueued = 400;

} // namespace

ReviewPictures::ReviewPictures(QObject* parent) : QObject(parent)
{
    thread_ = std::thread([this] { Run(); });
}

ReviewPictures::~ReviewPictures()
{
    {
        const std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
        jobs_.clear();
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

std::size_t ReviewPictures::Pending() const
{
    const std::lock_guard<std::mutex> g(lock_);
    return jobs_.size();
}

void ReviewPictures::Run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> g(lock_);
            wake_.wait(g, [this] { return stop_ || !jobs_.empty(); });
            if (stop_)
                return;
            // A large picture is wanted at once: it goes before any thumbnail.
            auto pick = jobs_.begin();
            for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
                if (!it->area.isEmpty()) {
                    pick = it;
                    break;
                }
            job = std::move(*pick);
            jobs_.erase(pick);
        }
        const bool large = !job.area.isEmpty();
        PictureState state = PictureState::NoPicture;
        QImage image;
        const std::optional<PictureKind> kind = PictureKindOf(job.copy);
        if (job.copy.kind == FindingKind::Host) {
            state = PictureState::NoPicture;
        } else if (!large) {
            ReportThumbnails source;
            const Thumbnail t = source.For(job.copy, true);
            switch (t.state) {
            case Thumbnail::State::Made:
                // Our own small baseline JPEG, made just now.
                image = QImage::fromData(reinterpret_cast<const uchar*>(t.jpeg.data()),
                                         int(t.jpeg.size()), "JPEG");
                state = image.isNull() ? PictureState::Undecodable : PictureState::Picture;
                break;
            case Thumbnail::State::Undecodable: state = PictureState::Undecodable; break;
            case Thumbnail::State::Gone: state = PictureState::Gone; break;
            case Thumbnail::State::None: state = PictureState::NoPicture; break;
            }
        } else if (kind) {
            const UniqueFd fd = OpenListedFile(job.copy);
            if (!fd.ok()) {
                state = PictureState::Gone;
            } else {
                const PreviewPicture p = DecodePreviewPicture(fd.get(), *kind, job.area);
                if (p.result == PictureLoad::Loaded) {
                    image = p.image;
                    state = PictureState::Picture;
                } else {
                    state = PictureState::Undecodable;
                }
            }
        }
        // Kept as the window keeps thumbnails, so it need not convert them itself.
        if (!large && !image.isNull() && image.format() != QImage::Format_RGB888)
            image = image.convertToFormat(QImage::Format_RGB888);
        emit Ready(job.generation, job.finding, large, int(state), image);
    }
}

} // namespace vx
