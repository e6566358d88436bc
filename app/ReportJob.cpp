#include "app/ReportJob.h"
#include "export/Reports.h"
#include <exception>

namespace vx {

ReportJob::ReportJob(Format format, std::string resultsFolder, LocalDateTime now,
                     ScanSummary summary, std::shared_ptr<const FindingList> findings,
                     std::unique_ptr<ThumbnailSource> thumbnails)
    : format_(format),
      folder_(std::move(resultsFolder)),
      now_(now),
      summary_(std::move(summary)),
      findings_(std::move(findings)),
      thumbnails_(std::move(thumbnails))
{
    thread_ = std::thread([this] { Run(); });
}

ReportJob::~ReportJob()
{
    cancel_.store(true);
    if (thumbnails_)
        thumbnails_->Interrupt();
    if (thread_.joinable())
        thread_.join();
}

void ReportJob::Run()
{
    try {
        if (format_ == Format::Html)
            path_ = SaveReportFile(folder_, now_, "html", [this](const ReportSink& sink) {
                return WriteHtmlReport(summary_, *findings_, *thumbnails_, sink, &cancel_);
            });
        else
            path_ = SaveReportFile(folder_, now_, "csv", [this](const ReportSink& sink) {
                return WriteCsvReport(*findings_, sink, &cancel_);
            });
    } catch (const std::exception& e) {
        error_ = e.what();
    } catch (...) {
        error_ = "検出結果を保存できませんでした。";
    }
    // A large list the scan has let go of is freed here, not on the window's thread, and
    // the helper that made the thumbnails is ended here too.
    findings_.reset();
    if (thumbnails_)
        thumbnails_->Finish();
    done_.store(true, std::memory_order_release);
}

} // namespace vx
