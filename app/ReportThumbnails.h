#pragma once
#include "export/Reports.h"
#include "look/PictureMaker.h"
#include "platform/UniqueFd.h"
#include "scan/Findings.h"
#include <QImage>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vx {

// Makes the picture makers of the review window and the reports: a vexilo-judge each by
// default; tests hand in their own.
using PictureMakerFactory = std::function<std::unique_ptr<PictureMaker>()>;
PictureMakerFactory HelperPictureFactory();

// The one way a report or the review window reads a listed file: reached from the walk root
// it was found under, with no link followed, and only when it is a regular file.
UniqueFd OpenListedFile(const Finding& finding);

// Whether the name still leads somewhere; asked after an open failed, to tell a file that
// went away from one that is there but could not be opened.
bool StillNamed(const Finding& finding);

// Whether a finding is a file that may have a picture: a picture or film found by its
// extension, its content or its look (not a cookie file, not a browser store's host).
bool MayHavePicture(const Finding& finding);

// The picture of a finding, made by `maker` at most `edge` pixels on its longer side (a
// film's frame: the one that scored highest, else at a tenth of its length).
struct FindingPicture {
    enum class State { None, Made, Undecodable, Gone };
    State state = State::None;
    QImage image;                     // RGB888, when made
    NotJudged why = NotJudged::None;  // when undecodable
};
FindingPicture MakeFindingPicture(PictureMaker& maker, const Finding& finding, int edge);
// The same in two steps, for pictures asked ahead: the file opened and begun with `maker`
// (false with `*out` set when it could not be opened), then the maker's answer taken.
bool BeginFindingPicture(PictureMaker& maker, const Finding& finding, int edge, FindingPicture* out);
FindingPicture FindingPictureOf(LookPicture p);

// Thumbnails of every picture and film for the HTML report, made by the judging helper,
// and whether each file is still where it was found.
class ReportThumbnails final : public ThumbnailSource {
public:
    explicit ReportThumbnails(PictureMakerFactory makers = HelperPictureFactory());
    Thumbnail For(const Finding& finding, bool wantPicture) override;
    void Interrupt() override;
    void Finish() override;

private:
    PictureMakerFactory makers_;
    std::unique_ptr<PictureMaker> maker_;   // made with the first picture
    std::mutex lock_;                       // guards maker_ against Interrupt
    bool interrupted_ = false;
};

} // namespace vx
