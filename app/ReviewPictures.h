#pragma once
#include "scan/Findings.h"
#include <QImage>
#include <QObject>
#include <QSize>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace vx {

// What a tile or the large view can show of a finding.
enum class PictureState : int {
    Picture,       // an image
    NoPicture,     // a file the decoder does not read (another format, a film)
    Undecodable,   // a picture that could not be decoded: 「表示できません」
    Gone,          // the file is no longer where it was found
};

// Makes the review's thumbnails and large pictures on a thread of its own, newest request
// first (the tiles just scrolled into view), so the window never waits on a decode. Files
// are reached as reports reach them: from the walk root, no link followed, regular files
// only, each decode bounded.
class ReviewPictures : public QObject {
    Q_OBJECT
public:
    explicit ReviewPictures(QObject* parent = nullptr);
    ~ReviewPictures() override;

    // `area` empty: a thumbnail; otherwise a large picture covering that many pixels.
    void Request(std::uint64_t generation, std::size_t finding, const Finding& copy, QSize area);
    // Forgets every request not yet started (a new list of findings).
    void Forget();
    std::size_t Pending() const;

signals:
    void Ready(quint64 generation, qulonglong finding, bool large, int state, QImage image);

private:
    struct Job {
        std::uint64_t generation = 0;
        std::size_t finding = 0;
        Finding copy;
        QSize area;
    };
    void Run();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;   // newest first
    bool stop_ = false;
    std::thread thread_;
};

} // namespace vx
