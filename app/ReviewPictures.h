#pragma once
#include "app/ReportThumbnails.h"
#include "scan/Findings.h"
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vx {

// What a tile or the large view can show of a finding.
enum class PictureState : int {
    Picture,       // an image
    NoPicture,     // no file with a picture (a browser store's host, a cookie file)
    Undecodable,   // a picture or film the helper could not show: 「表示できません」
    Gone,          // the file is no longer where it was found
};

// Gets the review's thumbnails and large pictures on a thread of its own, newest request
// first (the tiles just scrolled into view), so the window never waits. Each file is
// opened as reports open them (from the walk root, no link followed, regular files only)
// and its descriptor handed to a picture maker: by default a vexilo-judge of the review's
// own, started with the first picture asked for and ended by EndHelper or with this.
class ReviewPictures : public QObject {
    Q_OBJECT
public:
    explicit ReviewPictures(QObject* parent = nullptr, PictureMakerFactory makers = HelperPictureFactory());
    ~ReviewPictures() override;

    // `area` empty: a thumbnail `thumbnailEdge` pixels on its longer side at most;
    // otherwise a large picture covering that many pixels (at most kViewLargeEdge on its
    // longer side).
    // Returns the thumbnails dropped to make room (the oldest asked for, scrolled past): no
    // answer comes for them, so they are asked for again when shown.
    struct Dropped {
        std::uint64_t serial;
        std::size_t finding;
    };
    std::vector<Dropped> Request(std::uint64_t serial, std::size_t finding, const Finding& copy,
                                 QSize area, int thumbnailEdge = kViewThumbnailEdge);
    // Forgets every request not yet started (a new list of findings).
    void Forget();
    std::size_t Pending() const;
    // Forgets every request and ends the helper (the window closed); the next request
    // starts one again.
    void EndHelper();

signals:
    // `why`: for a picture that could not be shown, the reason in Japanese.
    void Ready(quint64 serial, qulonglong finding, bool large, int state, QImage image, QString why);

private:
    struct Job {
        std::uint64_t serial = 0;
        std::size_t finding = 0;
        Finding copy;
        QSize area;
        int thumbnailEdge = kViewThumbnailEdge;
    };
    void Run();

    PictureMakerFactory makers_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;   // newest first
    bool stop_ = false;
    bool endHelper_ = false;
    std::unique_ptr<PictureMaker> maker_;   // used on the thread; interrupted under lock_
    std::thread thread_;
};

} // namespace vx
