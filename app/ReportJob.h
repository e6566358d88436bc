#pragma once
#include "platform/Clock.h"
#include "scan/Findings.h"
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx {

class ThumbnailSource;

// Writes one report on a thread of its own, so that decoding thumbnails and writing a
// hundred thousand rows never hold up the window; the window asks whether it is done.
class ReportJob {
public:
    enum class Format { Html, Csv };

    // `findings` is a snapshot: a scan started meanwhile does not change what is written.
    ReportJob(Format format, std::string resultsFolder, LocalDateTime now, ScanSummary summary,
              std::shared_ptr<const FindingList> findings,
              std::unique_ptr<ThumbnailSource> thumbnails);
    // Stops the writing (nothing is left behind) and waits for the thread.
    ~ReportJob();
    ReportJob(const ReportJob&) = delete;
    ReportJob& operator=(const ReportJob&) = delete;

    bool Done() const { return done_.load(std::memory_order_acquire); }
    // Once done: the path written, or the Japanese reason it failed.
    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }

private:
    void Run();

    Format format_;
    std::string folder_;
    LocalDateTime now_;
    ScanSummary summary_;
    std::shared_ptr<const FindingList> findings_;
    std::unique_ptr<ThumbnailSource> thumbnails_;
    std::string path_, error_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace vx
