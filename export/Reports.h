#pragma once
#include "platform/Clock.h"
#include "scan/Findings.h"
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Past this many findings an HTML report carries no more thumbnails (and says so).
inline constexpr std::size_t kThumbnailLimit = 2000;
// Thumbnails are at most this many pixels on their long side.
inline constexpr int kThumbnailEdge = 160;

// What a report shows of a finding's file, looked at while the report is written.
struct Thumbnail {
    enum class State {
        None,          // no picture to show (not a picture, or past the limit); the file is there
        Made,          // `jpeg` holds the thumbnail
        Undecodable,   // a picture that could not be decoded
        Gone,          // the file is no longer where it was found
    };
    State state = State::None;
    std::string jpeg;
    int width = 0, height = 0;
    std::string reason;   // Undecodable: why, in Japanese (may be empty)
};

// Makes thumbnails for the HTML report; the window's side fills it (it needs a decoder).
class ThumbnailSource {
public:
    virtual ~ThumbnailSource() = default;
    // `wantPicture` false: only whether the file is still there.
    virtual Thumbnail For(const Finding& finding, bool wantPicture) = 0;
    // From another thread: the report is being given up; a For under way returns soon.
    virtual void Interrupt() {}
    // The report is written: whatever made the thumbnails may end now.
    virtual void Finish() {}
};

// Where a report's text goes, piece by piece.
using ReportSink = std::function<void(std::string_view)>;

// One self-contained UTF-8 page: the scan's summary, then a row per finding in list order.
// False when `cancel` was set on the way.
bool WriteHtmlReport(const ScanSummary& summary, const FindingList& findings,
                     ThumbnailSource& thumbnails, const ReportSink& sink,
                     const std::atomic<bool>* cancel = nullptr);

// RFC 4180 with a byte-order mark, CR LF and a header row. False when cancelled.
bool WriteCsvReport(const FindingList& findings, const ReportSink& sink,
                    const std::atomic<bool>* cancel = nullptr);

// "2004_1223_1430.html": the results file's dated name with another extension.
std::string ReportFileName(const LocalDateTime& now, std::string_view extension);

// Writes a report into the results folder (created one level deep when missing) under
// its dated name; an existing file is never replaced: "_2", "_3" ... are tried instead.
// Returns the path written, or an empty text when `write` returned false (nothing is
// left behind). Throws std::runtime_error with the Japanese save-failure text.
std::string SaveReportFile(const std::string& resultsFolder, const LocalDateTime& now,
                           std::string_view extension,
                           const std::function<bool(const ReportSink&)>& write);

} // namespace vx
