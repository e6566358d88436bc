// The content boxes on the filter panels, and whole scans with them checked and unchecked.
#include "app/PictureBox.h"
#include "tests/support/MainFormFixture.h"
#include "tests/support/PictureFiles.h"

#include <QCheckBox>
#include <QLineEdit>

#include <algorithm>
#include <filesystem>
#include <utility>

using namespace vx;
using vxtest::MainFormTest;

namespace {

using Memo = std::vector<std::string>;

// Adds a fixture folder and a scan helper to the window fixture. MakeFixture sets root and hidden,
// or a test sets root itself.
class ContentTest : public MainFormTest {
protected:
    std::string root;   // the typed walk root
    // Ends with a separator: expected lines append file names straight to it, and Closing drops
    // its last character.
    std::string hidden;

    // One folder (so the deepest-folder line does not depend on the file system's order)
    // holding renamed pictures and films, named pictures and films, and other files.
    void MakeFixture()
    {
        root = tmp.Dir("fixture");
        hidden = tmp.Dir("fixture/隠し");
        const std::string jpeg = vxtest::EncodeJpeg(vxtest::GradientPicture(64, 48));
        const std::string bitmap = vxtest::EncodeWithQt(vxtest::GradientPicture(20, 10), "BMP");
        tmp.File("fixture/隠し/IMG_0001.jpg", jpeg);
        // JPEG bytes under a document name, found only when contents are judged.
        tmp.File("fixture/隠し/holiday.doc", jpeg);
        tmp.File("fixture/隠し/scan.txt", bitmap);
        // A HEIF brand in the first 12 bytes, padded to 2012 bytes. That rounds to the "2KB" the
        // checked scan expects.
        tmp.File("fixture/隠し/IMG_0002.HEIC", std::string("\0\0\0\x18" "ftypheic", 12) + std::string(2000, 'h'));
        // An MP4 brand padded to 1,500,012 bytes, listed as 2MB by the checked video scan.
        tmp.File("fixture/隠し/homework.dat", std::string("\0\0\0\x20" "ftypisom", 12) + std::string(1500000, 'm'));
        // A film by name only. Its 17 bytes round to "0KB", and it is listed whether or not
        // contents are judged.
        tmp.File("fixture/隠し/clip.avi", "not really a film");
        // The Matroska signature plus 600 bytes is 604 bytes, which gives "1KB".
        tmp.File("fixture/隠し/movie.mkv", std::string("\x1A\x45\xDF\xA3", 4) + std::string(600, 'k'));
        // Neither a picture nor a film by name or content, so no scan may list it.
        tmp.File("fixture/隠し/diary.txt", "dear diary");
    }

    // Runs a whole scan of `root` with the window's own handlers; returns Memo1.
    Memo Scan(int target, bool movContent, bool imgContent)
    {
        Choose(target);
        form->cbTarget->setChecked(true);
        form->edt_AddressSet->setText(QString::fromStdString(root));
        form->cbMovContent->setChecked(movContent);
        form->cbImgContent->setChecked(imgContent);
        // The target, folder and both boxes are set before the start click, because the boxes are
        // read only when a scan starts.
        form->btnStartClick();
        TickToEnd();
        // "完了" on the stop panel shows the scan ran to its end rather than being cut short.
        EXPECT_EQ(form->pStop->caption(), "完了");
        return Lines(form->Memo1);
    }

    Memo Closing() const
    {
        // An empty line, the heading, then the one deep folder at depth 1 without its trailing
        // separator.
        return {"", "最も深い階層にあるフォルダ", "階層数:1 " + hidden.substr(0, hidden.size() - 1)};
    }
};

// The detections as (report line, status line) pairs in name order, then the closing lines:
// the walk meets files in the file system's order.
std::pair<std::vector<std::pair<std::string, std::string>>, Memo> Split(const Memo& memo)
{
    std::vector<std::pair<std::string, std::string>> found;
    std::size_t i = 0;
    // Takes line pairs until an empty line or a lone last line. For example, four detection lines
    // then "" give two pairs, and the closing lines start at index 4.
    while (i + 1 < memo.size() && !memo[i].empty()) {
        found.emplace_back(memo[i], memo[i + 1]);
        i += 2;
    }
    // Sorting makes the comparison independent of the order in which the walk met the files.
    std::sort(found.begin(), found.end());
    return {found, Memo(memo.begin() + static_cast<std::ptrdiff_t>(i), memo.end())};
}

TEST_F(ContentTest, EachFilterPanelHasItsUncheckedContentBoxLeftOfTheCloseButton)
{
    const struct {
        QCheckBox* box;
        const char* name;
        PanelButton* panel;
        PanelButton* close;
    } boxes[] = {
        {form->cbMovContent, "cbMovContent", form->pFilter1, form->pClose2},
        {form->cbImgContent, "cbImgContent", form->pFilter2, form->pClose3},
    };
    for (const auto& b : boxes) {
        ASSERT_NE(b.box, nullptr) << b.name;
        EXPECT_EQ(b.panel->findChild<QCheckBox*>(b.name), b.box);
        // The exact place and size, the same on both panels.
        EXPECT_EQ(b.box->geometry(), QRect(16, 208, 225, 17)) << b.name;
        EXPECT_EQ(b.box->text(), "中身でも判定する");
        EXPECT_TRUE(b.box->font().bold());
        EXPECT_EQ(b.box->font().pixelSize(), 16);
        EXPECT_FALSE(b.box->isChecked());
        EXPECT_FALSE(b.box->geometry().intersects(b.close->geometry())) << b.name;
        // The whole caption fits in the box.
        EXPECT_LE(b.box->sizeHint().width(), b.box->width()) << b.name;
    }
    // A click on the box toggles it, and the close button still closes its panel.
    form->N9Click();
    Click(form->cbImgContent);
    EXPECT_TRUE(form->cbImgContent->isChecked());
    Click(form->pClose3);
    EXPECT_FALSE(form->pFilter2->isVisible());
}

TEST_F(ContentTest, TheBoxIsReadWhenTheScanStartsNotOnResume)
{
    HoldTicks();
    struct Step {
        const char* what;
        std::function<void()> act;
        bool expected;
    };
    // Steps run in order, each on the state the last left. Checking the box mid-run or across
    // pause and resume keeps false. Two stop clicks and a new start read true. A video scan reads
    // cbMovContent, not the checked cbImgContent.
    const Step steps[] = {
        {"image scan, box off", [&] { Choose(tmImage); form->btnStartClick(); }, false},
        {"checked while running", [&] { form->cbImgContent->setChecked(true); }, false},
        {"paused and resumed", [&] { form->btnStartClick(); form->btnStartClick(); }, false},
        {"next start", [&] { form->pStopClick(); form->pStopClick(); form->btnStartClick(); }, true},
        {"video scan reads its own box",
         [&] { form->pStopClick(); form->pStopClick(); Choose(tmVideo); form->btnStartClick(); }, false},
        {"video box on",
         [&] { form->pStopClick(); form->pStopClick(); form->cbMovContent->setChecked(true);
               form->cbImgContent->setChecked(false); form->btnStartClick(); }, true},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(ScanState.contentFilter, s.expected) << s.what;
    }
}

TEST_F(ContentTest, WithTheBoxesUncheckedTheScansAreTheDesignedOnes)
{
    MakeFixture();
    // Either box alone changes nothing for the other target.
    for (bool otherBox : {false, true}) {
        const Memo closing = Closing();
        Memo image = Scan(tmImage, otherBox, false);
        // Only IMG_0001.jpg matches by name. Its size is rounded to the nearest KB, since adding
        // 500 before dividing by 1000 rounds half up.
        Memo expected = {hidden + "IMG_0001.jpg   " + std::to_string((vxtest::ReadFile(hidden + "IMG_0001.jpg").size() + 500) / 1000) + "KB", "保留"};
        expected.insert(expected.end(), closing.begin(), closing.end());
        EXPECT_EQ(image, expected);

        Memo video = Scan(tmVideo, false, otherBox);
        expected = {hidden + "clip.avi   0KB", "保留"};
        expected.insert(expected.end(), closing.begin(), closing.end());
        EXPECT_EQ(video, expected);
    }
}

TEST_F(ContentTest, WithTheBoxesCheckedRenamedPicturesAndFilmsAreFound)
{
    MakeFixture();
    const auto kb = [&](const char* name) {
        return std::to_string((vxtest::ReadFile(hidden + name).size() + 500) / 1000) + "KB";
    };
    const auto [pictures, imageClosing] = Split(Scan(tmImage, false, true));
    // Files found by content carry a "(中身: ...)" tag. IMG_0001.jpg matches by name and gets no
    // tag.
    EXPECT_EQ(pictures, (std::vector<std::pair<std::string, std::string>>{
                            {hidden + "IMG_0001.jpg   " + kb("IMG_0001.jpg"), "保留"},
                            {hidden + "IMG_0002.HEIC   2KB   (中身: HEIF)", "保留"},
                            {hidden + "holiday.doc   " + kb("holiday.doc") + "   (中身: JPEG)", "保留"},
                            {hidden + "scan.txt   1KB   (中身: BMP)", "保留"},
                        }));
    EXPECT_EQ(imageClosing, Closing());
    // The count of pictures found, the four pairs above.
    EXPECT_EQ(form->Edit1->text(), "4");

    const auto [films, videoClosing] = Split(Scan(tmVideo, true, false));
    // clip.avi is still listed by its name even though its content is text.
    EXPECT_EQ(films, (std::vector<std::pair<std::string, std::string>>{
                         {hidden + "clip.avi   0KB", "保留"},
                         {hidden + "homework.dat   2MB   (中身: MP4)", "保留"},
                         {hidden + "movie.mkv   1KB   (中身: Matroska)", "保留"},
                     }));
    EXPECT_EQ(videoClosing, Closing());
}

TEST_F(ContentTest, ARenamedJpegIsPreviewedByItsContent)
{
    // A folder holding just one file, so the preview can only show that file.
    root = tmp.Dir("one");
    tmp.File("one/holiday.doc", vxtest::EncodeJpeg(vxtest::GradientPicture(64, 48)));
    form->chb1->setChecked(true);
    // Hidden first, so visibility afterwards comes from the scan itself.
    form->Image2->hide();
    Scan(tmImage, false, true);
    EXPECT_TRUE(form->Image2->isVisible());
    EXPECT_FALSE(form->Image2->image().isNull());
    // An empty caption and no error count mean the content was decoded for the preview.
    EXPECT_EQ(form->Panel2->caption(), "");
    EXPECT_EQ(ScanState.errorImageCount, 0u);
}

} // namespace

namespace {

std::size_t OpenDescriptors()
{
    std::size_t n = 0;
    // The iterator's own descriptor is counted too. It is counted on every call, so comparisons
    // between calls stay even.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TEST_F(ContentTest, NoFolderStaysOpenOnceTheScanIsOver)
{
    MakeFixture();
    form->cbTarget->setChecked(true);
    form->edt_AddressSet->setText(QString::fromStdString(root));
    form->cbImgContent->setChecked(true);
    Choose(tmImage);
    HoldTicks();
    const std::size_t before = OpenDescriptors();

    // A walk that ends by itself.
    form->btnStartClick();
    TickToEnd();
    EXPECT_EQ(OpenDescriptors(), before);

    // A paused scan ended with the stop panel, in the middle of the folder's files.
    form->btnStartClick();
    // Ticks by hand until Memo3 has six lines, leaving the walk inside the folder.
    while (form->Memo3->lineCount() < 6)
        form->Timer1Timer();
    // The walk still holds its levels and the folder it is reading.
    EXPECT_GT(OpenDescriptors(), before);   // the walk's own levels, and the folder read
    form->pStopClick();
    // Two stop clicks end the scan, as in the resume test, and must release every descriptor the
    // walk held.
    form->pStopClick();
    EXPECT_EQ(OpenDescriptors(), before);
}

} // namespace
