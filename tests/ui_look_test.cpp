// The look boxes on the filter panels, and whole scans that keep only the pictures and films
// a judge says look adult, with an in-process judge that answers from a script.
#include "app/PictureBox.h"
#include "look/Look.h"
#include "scan/Findings.h"
#include "tests/support/MainFormFixture.h"
#include "tests/support/PictureFiles.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace vx;
using vxtest::MainFormTest;

namespace {

using Memo = std::vector<std::string>;

// Answers each file after `pollsBeforeAnswer` unanswered polls, with the score scripted for
// its name (none: not judged); records what it was given.
class FakeJudge : public LookJudge {
public:
    // One record is kept for each Submit call, including one the fake then refuses, so
    // SubmittedNames can be compared with the walk order listed in Memo3.
    struct Submission {
        std::string name;   // the file the descriptor is open on
        LookKind kind;
        // True only when fstat succeeded on the descriptor and reported a regular file; any other
        // kind of file or a failed fstat gives false.
        bool regular;
    };

    // Script knobs read by Prepare, Submit and Poll; tests set them before a scan or between
    // scans.
    bool prepareOk = true;
    std::string prepareError;
    bool acceptSubmit = true;
    int pollsBeforeAnswer = 0;
    bool hold = false;   // no answer while set
    // A key mapped to nullopt makes that file come back not judged; a name with no key falls back
    // to defaultScore.
    std::map<std::string, std::optional<float>> scores;
    float defaultScore = 0.1f;

    // Bumped once per call, never reset, so tests assert running totals across several scans.
    int prepares = 0, polls = 0, cancels = 0, shutdowns = 0;
    std::vector<Submission> submissions;
    // Set by an accepted Submit and cleared once Poll empties the queue, or by Cancel or Shutdown.
    bool outstanding = false;
    // Latches true the first time Submit is called while an earlier job is still queued, and is
    // never reset, so it tells whether the window ever overlapped submissions during the test.
    bool submittedWhileOutstanding = false;

    // Every call is counted; errorText is written only on failure and left untouched on success.
    bool Prepare(std::string* errorText) override
    {
        ++prepares;
        if (!prepareOk)
            *errorText = prepareError;
        return prepareOk;
    }

    // Files it takes at once (a pool of workers); answers still come in submission order.
    std::size_t room = 1;
    // Polls before each file's answer, by name (else pollsBeforeAnswer).
    std::map<std::string, int> pollsFor;

    // room counts jobs queued but not yet answered; with room 1, a second Submit before the first
    // answer is refused.
    bool HasRoom() const override { return queue_.size() < room; }

    // Takes the descriptor and closes it before returning, accepted or not. The name comes from
    // the descriptor's /proc/self/fd link on Linux, not from any path the caller holds.
    bool Submit(int fd, LookKind kind) override
    {
        // Zero-initialised, so a failed fstat leaves a mode that S_ISREG rejects.
        struct stat st {};
        const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        // Zeroed, and readlink is given one byte less than the buffer, so the buffer stays
        // terminated even though only the returned count is used.
        char target[PATH_MAX] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        ::close(fd);
        // readlink returns -1 on failure; the path is then empty, rfind gives npos, npos + 1 wraps
        // to 0, and the recorded name is the empty string.
        std::string path = n > 0 ? std::string(target, std::size_t(n)) : std::string();
        const std::string name = path.substr(path.rfind('/') + 1);
        submissions.push_back({name, kind, regular});
        // Read before the job is queued, so it reflects only earlier jobs; it is also recorded
        // before the refusal check, so a refused Submit can still set it.
        submittedWhileOutstanding = submittedWhileOutstanding || outstanding;
        // A refusal returns false with nothing queued, yet the descriptor is already closed and
        // the submission already recorded. With room 3, a fourth Submit before any answer ends
        // here.
        if (!acceptSubmit || !HasRoom())
            return false;
        const auto it = pollsFor.find(name);
        // The per-name poll count wins over pollsBeforeAnswer.
        queue_.push_back({name, it == pollsFor.end() ? pollsBeforeAnswer : it->second});
        outstanding = true;
        return true;
    }

    // Returns nothing while hold is set or nothing is queued; those polls still count, but no job
    // counts down.
    std::optional<LookVerdict> Poll() override
    {
        ++polls;
        if (queue_.empty() || hold)
            return std::nullopt;
        // Every file is being judged at once; the first one's answer is given first.
        const bool ready = queue_.front().pollsLeft == 0;
        for (auto& job : queue_)
            if (job.pollsLeft > 0)
                --job.pollsLeft;
        if (!ready)
            return std::nullopt;
        const std::string current = queue_.front().name;
        queue_.erase(queue_.begin());
        outstanding = !queue_.empty();
        LookVerdict v;
        const auto it = scores.find(current);
        // No key: defaultScore. A key holding nullopt: a verdict with judged left unset and why
        // set to Undecodable.
        const std::optional<float> score = it == scores.end() ? defaultScore : it->second;
        if (score) {
            v.judged = true;
            v.score = *score;
            // The score fills the fourth slot and its complement the third; for 0.875 this gives
            // {0, 0, 0.125, 0.875, 0}.
            v.probabilities = {0, 0, 1 - *score, *score, 0};
        } else {
            v.why = NotJudged::Undecodable;
        }
        return v;
    }

    // Cancel and Shutdown drop every queued job alike and differ only in their counters, which
    // lets tests tell ending a scan apart from closing the judge.
    void Cancel() override
    {
        ++cancels;
        outstanding = false;
        queue_.clear();
    }

    void Shutdown() override
    {
        ++shutdowns;
        outstanding = false;
        queue_.clear();
    }

    // Names in submission order, refused submissions included.
    std::vector<std::string> SubmittedNames() const
    {
        std::vector<std::string> out;
        for (const auto& s : submissions)
            out.push_back(s.name);
        return out;
    }

private:
    // The job at the front of queue_ is always the next one answered.
    struct Job {
        std::string name;
        int pollsLeft;
    };
    std::vector<Job> queue_;
};

// Gives each test its own FakeJudge, installed in the form before the test body runs; root and
// folder stay empty until UseFolder.
class LookTest : public MainFormTest {
protected:
    FakeJudge judge;
    std::string root;   // the typed walk root
    std::string folder;

    void SetUp() override
    {
        MainFormTest::SetUp();
        form->SetLookJudge(&judge);
    }

    // root is the walk root and folder its subfolder, both as tmp.Dir returns them; later code
    // builds paths as folder + name, and Closing drops folder's last character.
    void UseFolder(const std::string& name)
    {
        root = tmp.Dir(name);
        folder = tmp.Dir(name + "/写真");
    }

    // Sets the window for a scan of `root`; `look` and `content` are the target's boxes.
    void Set(int target, bool look, bool content = false)
    {
        // Only the chosen target's own look and content boxes are set; the other target's boxes
        // keep whatever state they had.
        Choose(target);
        form->cbTarget->setChecked(true);
        form->edt_AddressSet->setText(QString::fromStdString(root));
        (target == tmVideo ? form->cbMovLook : form->cbImgLook)->setChecked(look);
        (target == tmVideo ? form->cbMovContent : form->cbImgContent)->setChecked(content);
    }

    // Runs a whole scan to its end, expects the stop panel to read 完了, and returns Memo1's lines.
    Memo Scan(int target, bool look, bool content = false)
    {
        Set(target, look, content);
        form->btnStartClick();
        TickToEnd();
        EXPECT_EQ(form->pStop->caption(), "完了");
        return Lines(form->Memo1);
    }

    // Rounds the byte count to the nearest thousand: 3012 bytes gives (3012 + 500) / 1000 = 3,
    // "3KB"; a one-byte file gives 0, "0KB".
    std::string Kb(const std::string& name) const
    {
        return std::to_string((vxtest::ReadFile(folder + name).size() + 500) / 1000) + "KB";
    }

    // The tail every finished scan writes: a blank line, the deepest-folder heading, and depth 1
    // with folder minus its trailing separator. The two error lines are added only when errors is
    // nonzero.
    Memo Closing(unsigned errors = 0) const
    {
        Memo m = {"", "最も深い階層にあるフォルダ", "階層数:1 " + folder.substr(0, folder.size() - 1)};
        if (errors) {
            m.push_back("");
            m.push_back("エラー画像を " + std::to_string(errors) + " 枚検出しました。");
        }
        return m;
    }
};

TEST_F(LookTest, EachFilterPanelHasItsUncheckedLookBoxBelowTheContentBox)
{
    const struct {
        QCheckBox* box;
        const char* name;
        PanelButton* panel;
        PanelButton* close;
        QCheckBox* content;
    } boxes[] = {
        {form->cbMovLook, "cbMovLook", form->pFilter1, form->pClose2, form->cbMovContent},
        {form->cbImgLook, "cbImgLook", form->pFilter2, form->pClose3, form->cbImgContent},
    };
    // Both panels must give their look box the same place and font, keep it clear of the close
    // button and the content box, and keep it wide enough for its text.
    for (const auto& b : boxes) {
        ASSERT_NE(b.box, nullptr) << b.name;
        EXPECT_EQ(b.panel->findChild<QCheckBox*>(b.name), b.box);
        EXPECT_EQ(b.box->geometry(), QRect(16, 232, 225, 17)) << b.name;
        EXPECT_EQ(b.box->text(), "成人向けに見えるものだけ");
        EXPECT_TRUE(b.box->font().bold());
        EXPECT_EQ(b.box->font().pixelSize(), 16);
        EXPECT_FALSE(b.box->isChecked());
        EXPECT_FALSE(b.box->geometry().intersects(b.close->geometry())) << b.name;
        EXPECT_FALSE(b.box->geometry().intersects(b.content->geometry())) << b.name;
        EXPECT_TRUE(b.panel->rect().contains(b.box->geometry())) << b.name;
        EXPECT_LE(b.box->sizeHint().width(), b.box->width()) << b.name;
    }
    // Checking the box and closing the panel only change widgets; the prepare count below stays 0.
    form->N9Click();
    Click(form->cbImgLook);
    EXPECT_TRUE(form->cbImgLook->isChecked());
    Click(form->pClose3);
    EXPECT_FALSE(form->pFilter2->isVisible());
    // Nothing is made ready before a scan needs it.
    EXPECT_EQ(judge.prepares, 0);
}

TEST_F(LookTest, TheBoxIsReadWhenTheScanStartsNotOnResume)
{
    HoldTicks();
    struct Step {
        const char* what;
        std::function<void()> act;
        bool expected;
        int prepares;
    };
    // Two stop clicks end a running scan: the first stops it and the second ends it, as in the
    // pause test further down.
    const auto end = [&] { form->pStopClick(); form->pStopClick(); };
    // The steps run in order, each on the state the one before left, so the prepare counts are
    // running totals: they rise to 1 only at "next start", and stay at 2 for the web-site target.
    const Step steps[] = {
        {"image scan, box off", [&] { Choose(tmImage); form->btnStartClick(); }, false, 0},
        {"checked while running", [&] { form->cbImgLook->setChecked(true); }, false, 0},
        {"paused and resumed", [&] { form->btnStartClick(); form->btnStartClick(); }, false, 0},
        {"next start", [&] { end(); form->btnStartClick(); }, true, 1},
        {"video scan reads its own box", [&] { end(); Choose(tmVideo); form->btnStartClick(); }, false, 1},
        {"video box on",
         [&] { end(); form->cbMovLook->setChecked(true); form->cbImgLook->setChecked(false);
               form->btnStartClick(); }, true, 2},
        {"a web-site target never judges by look",
         [&] { end(); form->cbImgLook->setChecked(true); Choose(tmAdultSites); form->btnStartClick(); },
         false, 2},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(ScanState.lookFilter, s.expected) << s.what;
        EXPECT_EQ(judge.prepares, s.prepares) << s.what;
    }
}

TEST_F(LookTest, AJudgeThatCannotBeMadeReadyKeepsTheScanFromStarting)
{
    UseFolder("tree");
    tmp.File("tree/写真/a.jpg", "x");
    // A finished scan whose results must survive the refused start.
    const Memo before = Scan(tmImage, false);

    struct Case {
        const char* what;
        LookJudge* judge;
        std::string error;
        std::string expected;
    };
    const Case cases[] = {
        {"model missing", &judge, "判定用のモデルファイルが見つかりません。",
         "判定用のモデルファイルが見つかりません。"},
        {"no judge at all", nullptr, "", "vexilo-judge"},
    };
    // The same window settings are tried with a judge that fails Prepare and with no judge at all;
    // in the second case only the form's own error text can match.
    for (const Case& c : cases) {
        judge.prepareOk = false;
        judge.prepareError = c.error;
        form->SetLookJudge(c.judge);
        // Cleared so that exactly the dialog raised by this refused start is counted.
        dialogs.shown.clear();
        Set(tmImage, true);
        form->btnStartClick();

        ASSERT_EQ(dialogs.shown.size(), 1u) << c.what;
        EXPECT_EQ(dialogs.shown[0].caption, "エラー") << c.what;
        EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Error) << c.what;
        EXPECT_NE(dialogs.shown[0].text.find(c.expected), std::string::npos)
            << c.what << ": " << dialogs.shown[0].text;
        // Still idle, and nothing of the last scan changed.
        EXPECT_EQ(form->btnStart->caption(), "調査開始") << c.what;
        EXPECT_EQ(form->pStop->caption(), "完了") << c.what;
        // A refused start must leave the timer off and the previous scan's memo, count and save
        // button as they were.
        EXPECT_FALSE(form->Timer1->isEnabled()) << c.what;
        EXPECT_TRUE(form->rg1->isEnabled()) << c.what;
        EXPECT_TRUE(form->btSave->isEnabled()) << c.what;
        EXPECT_EQ(Lines(form->Memo1), before) << c.what;
        EXPECT_EQ(form->Edit1->text(), "1") << c.what;
        EXPECT_TRUE(judge.submissions.empty()) << c.what;
    }
    // Once it can be made ready, the same settings start.
    form->SetLookJudge(&judge);
    judge.prepareOk = true;
    form->btnStartClick();
    EXPECT_EQ(form->btnStart->caption(), "実行中");
}

TEST_F(LookTest, OnlyWhatLooksAdultIsListedWithItsScoreInWalkOrder)
{
    UseFolder("tree");
    const std::string jpeg = vxtest::EncodeJpeg(vxtest::GradientPicture(64, 48));
    struct Case {
        const char* name;
        std::string content;
        std::optional<float> score;   // none: not judged
        std::string suffix;           // empty: not listed
    };
    const Case cases[] = {
        {"below.jpg", jpeg, 0.49f, ""},
        {"edge.jpg", jpeg, 0.5f, "   (見た目: 成人向け 50%)"},
        {"high.png", "png?", 0.999f, "   (見た目: 成人向け 99%)"},
        {"full.gif", "gif?", 1.0f, "   (見た目: 成人向け 100%)"},
        {"broken.jpg", "not a picture", std::nullopt, "   (見た目: 判定できず)"},
        {"renamed.doc", jpeg, 0.73f, "   (中身: JPEG)   (見た目: 成人向け 73%)"},
        {"neutral.doc", jpeg, 0.2f, ""},
        {"notes.txt", "plain words", 0.9f, ""},   // not a picture by any measure
    };
    for (const Case& c : cases) {
        tmp.File("tree/写真/" + std::string(c.name), c.content);
        judge.scores[c.name] = c.score;
    }
    // Each answer then comes on the third poll, so the walk has to wait across ticks.
    judge.pollsBeforeAnswer = 2;
    form->chb1->setChecked(true);
    // Hidden first, so that the visibility check at the end shows the scan's own preview of a
    // listed JPEG.
    form->Image2->hide();

    const Memo memo = Scan(tmImage, true, true);

    // Each file was sent once, in the order walked, as a picture on a regular file.
    Memo walked;
    for (const std::string& line : Lines(form->Memo3))
        if (line != "notes.txt")
            walked.push_back(line);
    EXPECT_EQ(judge.SubmittedNames(), walked);
    for (const auto& s : judge.submissions) {
        EXPECT_EQ(s.kind, LookKind::Picture) << s.name;
        EXPECT_TRUE(s.regular) << s.name;
    }
    // With the default room of 1, no file is sent while another is still being judged.
    EXPECT_FALSE(judge.submittedWhileOutstanding);

    // Built in Memo3's walk order, and only for cases with a suffix, each line followed by 保留.
    // below.jpg at 0.49 is left out while edge.jpg at exactly 0.5 is listed, so 0.5 is the lowest
    // listed score; 0.999 shows as 99%, not 100%.
    Memo expected;
    unsigned listed = 0;
    for (const std::string& name : Lines(form->Memo3)) {
        for (const Case& c : cases) {
            if (name != c.name || c.suffix.empty())
                continue;
            expected.push_back(folder + name + "   " + Kb(name) + c.suffix);
            expected.push_back("保留");
            ++listed;
        }
    }
    // A file that could not be judged is listed for the person to look at; it is counted
    // among the error pictures only as the preview counts any JPEG it cannot show.
    const Memo closing = Closing(1);
    expected.insert(expected.end(), closing.begin(), closing.end());
    EXPECT_EQ(memo, expected);
    // Edit1 holds the number of files listed, broken.jpg included.
    EXPECT_EQ(form->Edit1->text(), QString::number(listed));
    EXPECT_EQ(ScanState.errorImageCount, 1u);
    // The listed JPEGs are previewed as ever.
    EXPECT_TRUE(form->Image2->isVisible());
    EXPECT_EQ(form->Panel2->caption(), "");
}

TEST_F(LookTest, TheWalkWaitsOnTheJudgedFileAcrossTicks)
{
    UseFolder("tree");
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        tmp.File("tree/写真/" + std::string(name), "x");
    judge.defaultScore = 0.8f;
    judge.pollsBeforeAnswer = 5;
    Set(tmImage, true);
    form->btnStartClick();

    // Ticks run until the first picture is sent; then the walk stands still until the
    // answer is in.
    int guard = 0;
    // The guard gives up after 100 ticks, so a judge that is never reached fails the ASSERT below
    // instead of hanging.
    while (judge.submissions.empty() && guard++ < 100)
        form->Timer1Timer();
    ASSERT_EQ(judge.submissions.size(), 1u);
    const std::size_t walked = form->Memo3->lineCount();
    EXPECT_EQ(form->Memo3->line(walked - 1), judge.submissions[0].name);
    // With pollsBeforeAnswer 5, the five ticks here count the job down to 0 and the sixth tick
    // answers, as one poll per tick would do.
    for (int i = 0; i < 5; ++i) {
        form->Timer1Timer();
        EXPECT_EQ(form->Memo3->lineCount(), walked) << "tick " << i;
        EXPECT_EQ(form->Memo1->lineCount(), 0u) << "tick " << i;
        EXPECT_TRUE(form->Timer1->isEnabled());
    }
    form->Timer1Timer();
    ASSERT_EQ(form->Memo1->lineCount(), 2u);
    // The one-byte file rounds to 0KB, and 0.8 shows as 80%.
    EXPECT_EQ(form->Memo1->line(0), folder + judge.submissions[0].name + "   0KB   (見た目: 成人向け 80%)");

    TickToEnd();
    Memo expected;
    for (const std::string& name : Lines(form->Memo3)) {
        expected.push_back(folder + name + "   0KB   (見た目: 成人向け 80%)");
        expected.push_back("保留");
    }
    const Memo closing = Closing();
    expected.insert(expected.end(), closing.begin(), closing.end());
    EXPECT_EQ(Lines(form->Memo1), expected);
    EXPECT_EQ(judge.submissions.size(), 4u);
}

TEST_F(LookTest, PauseKeepsTheOutstandingJudgmentAndEndCancelsIt)
{
    UseFolder("tree");
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        tmp.File("tree/写真/" + std::string(name), "x");
    judge.defaultScore = 0.875f;
    // Nothing is answered while hold is set, so the first job stays outstanding through the pause.
    judge.hold = true;
    HoldTicks();
    Set(tmImage, true);
    form->btnStartClick();
    for (int guard = 0; judge.submissions.empty() && guard < 100; ++guard)
        form->Timer1Timer();
    ASSERT_EQ(judge.submissions.size(), 1u);
    const std::string first = judge.submissions[0].name;

    // Paused (実行中 → 再開) with the job outstanding, answered meanwhile, resumed: the
    // answer is taken.
    form->btnStartClick();
    EXPECT_EQ(form->btnStart->caption(), "再開");
    EXPECT_TRUE(judge.outstanding);
    judge.hold = false;
    form->btnStartClick();
    EXPECT_EQ(form->btnStart->caption(), "実行中");
    // Pausing and resuming cancelled nothing, and the answer given during the pause is taken after
    // resume.
    EXPECT_EQ(judge.cancels, 0);
    for (int guard = 0; judge.submissions.size() < 2 && guard < 100; ++guard)
        form->Timer1Timer();
    // Hold is set again at once so the second picture stays outstanding for the end below.
    judge.hold = true;
    // 0.875 is listed as 87%, the same downward rounding as 0.999 → 99%.
    EXPECT_EQ(Lines(form->Memo1),
              (Memo{folder + first + "   0KB   (見た目: 成人向け 87%)", "保留"}));

    // The next picture outstanding, the scan paused and ended: the job is ended, not listed.
    EXPECT_TRUE(judge.outstanding);
    form->pStopClick();   // 停止
    form->pStopClick();   // 終了
    EXPECT_EQ(form->btnStart->caption(), "調査開始");
    // Ending a scan with a job outstanding gives one Cancel and one Shutdown; the unanswered
    // picture adds no lines.
    EXPECT_EQ(judge.cancels, 1);
    EXPECT_EQ(judge.shutdowns, 1);   // no judging process kept for an idle window
    EXPECT_FALSE(judge.outstanding);
    EXPECT_EQ(form->Memo1->lineCount(), 2u);

    // A new scan makes the judge ready again, starts afresh and waits for no answer of
    // the old one; its end by itself ends the judge too.
    judge.hold = false;
    form->btnStartClick();
    EXPECT_EQ(judge.prepares, 2);
    TickToEnd();
    // Three pictures at two lines each plus the three closing lines: 3 × 2 + 3 = 9.
    EXPECT_EQ(form->Memo1->lineCount(), 3u * 2 + 3);
    // Two submissions from the ended scan plus three from the new one.
    EXPECT_EQ(judge.submissions.size(), 5u);
    EXPECT_EQ(judge.shutdowns, 2);

    // Closing the window ends the judge, whatever the last scan was.
    form->close();
    EXPECT_GE(judge.shutdowns, 3);
}

TEST_F(LookTest, OnlyRegularFilesReachedWithoutALinkAreSent)
{
    UseFolder("tree");
    const std::string jpeg = vxtest::EncodeJpeg(vxtest::GradientPicture(16, 16));
    const std::string real = tmp.File("tree/写真/real.jpg", jpeg);
    // A FIFO, a link to a real picture and a link to a device, all with a picture's extension,
    // alongside one real file.
    ASSERT_EQ(mkfifo((folder + "fifo.jpg").c_str(), 0600), 0);
    ASSERT_EQ(symlink(real.c_str(), (folder + "link.jpg").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (folder + "device.jpg").c_str()), 0);
    judge.defaultScore = 0.875f;
    const Memo memo = Scan(tmImage, true);
    // Only the regular file reached without a link was opened and sent.
    EXPECT_EQ(judge.SubmittedNames(), Memo{"real.jpg"});
    // The others are never opened but listed as not judged, in walk order.
    Memo expected;
    for (const std::string& name : Lines(form->Memo3)) {
        if (name == "real.jpg")
            expected.push_back(folder + "real.jpg   " + Kb("real.jpg") + "   (見た目: 成人向け 87%)");
        else
            expected.push_back(folder + name + "   0KB   (見た目: 判定できず)");
        expected.push_back("保留");
    }
    const Memo closing = Closing();
    expected.insert(expected.end(), closing.begin(), closing.end());
    EXPECT_EQ(memo, expected);
    // The files listed as not judged add nothing to the error-picture count here.
    EXPECT_EQ(ScanState.errorImageCount, 0u);
}

TEST_F(LookTest, FilmsAreSentAsFilmsAndARefusedSubmissionIsNotJudged)
{
    UseFolder("tree");
    // The explicit lengths keep the embedded zero bytes, which the string constructor would
    // otherwise stop at; 12 + 3000 bytes round to 3KB.
    tmp.File("tree/写真/clip.mp4", std::string("\0\0\0\x20" "ftypisom", 12) + std::string(3000, 'm'));
    tmp.File("tree/写真/movie.avi", "RIFF....AVI ");
    judge.scores["clip.mp4"] = 0.61f;
    judge.scores["movie.avi"] = 0.05f;
    Memo memo = Scan(tmVideo, true);
    Memo expected = {folder + "clip.mp4   3KB   (見た目: 成人向け 61%)", "保留"};
    Memo closing = Closing();
    expected.insert(expected.end(), closing.begin(), closing.end());
    EXPECT_EQ(memo, expected);
    // Both films were sent as films, even though only clip.mp4 scored high enough to be listed.
    ASSERT_EQ(judge.submissions.size(), 2u);
    for (const auto& s : judge.submissions)
        EXPECT_EQ(s.kind, LookKind::Film) << s.name;

    // A judge that takes nothing: every film is listed as not judged.
    judge.acceptSubmit = false;
    memo = Scan(tmVideo, true);
    expected.clear();
    for (const std::string& name : Lines(form->Memo3)) {
        expected.push_back(folder + name + "   " + Kb(name) + "   (見た目: 判定できず)");
        expected.push_back("保留");
    }
    closing = Closing();
    expected.insert(expected.end(), closing.begin(), closing.end());
    EXPECT_EQ(memo, expected);
    EXPECT_EQ(form->Edit1->text(), "2");
}

TEST_F(LookTest, SeveralFilesAreJudgedAtOnceAndListedInWalkOrder)
{
    UseFolder("tree");
    // Answers come late for some and early for others; a judge with room for three.
    const struct {
        const char* name;
        int polls;
        std::optional<float> score;
    } files[] = {
        {"a.jpg", 12, 0.9f}, {"b.jpg", 0, 0.8f}, {"c.jpg", 4, 0.1f}, {"d.jpg", 0, std::nullopt},
        {"e.jpg", 9, 0.7f},  {"f.jpg", 1, 0.6f}, {"g.jpg", 0, 0.95f},
    };
    for (const auto& f : files) {
        tmp.File("tree/写真/" + std::string(f.name), "x");
        judge.pollsFor[f.name] = f.polls;
        judge.scores[f.name] = f.score;
    }
    // With room 3, a.jpg's 12 polls hold the front while later files are sent and counted down
    // behind it.
    judge.room = 3;
    Set(tmImage, true);
    form->btnStartClick();
    // The walk goes on while answers are outstanding, up to the judge's room.
    for (int guard = 0; form->Timer1->isEnabled() && guard < 1000; ++guard)
        form->Timer1Timer();
    EXPECT_TRUE(judge.submittedWhileOutstanding);
    EXPECT_EQ(judge.submissions.size(), 7u);

    Memo expected;
    for (const std::string& name : Lines(form->Memo3)) {
        for (const auto& f : files) {
            if (name != f.name)
                continue;
            // Mirrors the listing rule the earlier table shows: not judged is always listed, a
            // score of at least 0.5 is listed with LookSuffix, and anything lower is dropped.
            if (!f.score)
                expected.push_back(folder + name + "   0KB   (見た目: 判定できず)");
            else if (*f.score >= 0.5f)
                expected.push_back(folder + name + "   0KB" + LookSuffix(*f.score));
            else
                continue;
            expected.push_back("保留");
        }
    }
    // The closing lines wait for the last answer.
    const Memo closing = Closing();
    expected.insert(expected.end(), closing.begin(), closing.end());
    EXPECT_EQ(Lines(form->Memo1), expected);
    // Sending order equals walk order even though several files were out at once.
    EXPECT_EQ(judge.SubmittedNames(), Lines(form->Memo3)) << "sent in walk order";
}

// A judged file is listed after the walk has moved on; its actions still check that its
// name leads to the very file the walk listed, so a file put in its place meanwhile is left
// alone.
TEST_F(LookTest, AFileSwappedWhileItWasJudgedIsNotActedOn)
{
    UseFolder("tree");
    tmp.File("tree/写真/a.jpg", "listed");
    tmp.File("tree/写真/b.jpg", "x");
    // The slow answer for a.jpg lets the walk reach b.jpg, with room 2, before a.jpg is listed.
    judge.pollsFor["a.jpg"] = 12;
    judge.scores["a.jpg"] = 0.9f;
    judge.scores["b.jpg"] = 0.1f;
    judge.room = 2;
    form->rg2->setItemIndex(faCopy);
    // Yes to every question the copy action may ask.
    dialogs.answers = {MsgAnswer::Yes, MsgAnswer::Yes, MsgAnswer::Yes};
    Set(tmImage, true);
    form->btnStartClick();
    bool swapped = false;
    for (int guard = 0; form->Timer1->isEnabled() && guard < 1000; ++guard) {
        form->Timer1Timer();
        // The swap happens right after the first submission: rename replaces a.jpg with a
        // different file under the same name.
        if (!swapped && !judge.submissions.empty()) {
            const std::string other = tmp.File("tree/写真/other", "put in its place");
            ASSERT_EQ(::rename(other.c_str(), (folder + "a.jpg").c_str()), 0);
            swapped = true;
        }
    }
    ASSERT_TRUE(swapped);
    const Memo memo = Lines(form->Memo1);
    ASSERT_GE(memo.size(), 2u);
    EXPECT_EQ(memo[0], folder + "a.jpg   0KB" + LookSuffix(0.9f));
    // The listing keeps a.jpg's score, but the action is refused because the name no longer leads
    // to the listed file.
    EXPECT_EQ(memo[1], "移動できない！");
    EXPECT_EQ(vxtest::ReadFile(folder + "a.jpg"), "put in its place");
    // No copy of either file anywhere.
    int copies = 0;
    // Counts every file named a.jpg anywhere under the temp tree; exactly one means no copy was
    // made.
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.path()))
        copies += e.path().filename() == "a.jpg" ? 1 : 0;
    EXPECT_EQ(copies, 1);
    ASSERT_EQ(ScanFindings.Items().size(), 1u);
    EXPECT_NE(ScanFindings.Items()[0].inode, 0u) << "the record keeps the listed file";
}

TEST_F(LookTest, ANotJudgedFileGetsTheQuestionsOfAnyFinding)
{
    UseFolder("tree");
    tmp.File("tree/写真/broken.jpg", "not a picture");
    judge.scores["broken.jpg"] = std::nullopt;
    form->rg2->setItemIndex(faCopy);
    // No to every question, so nothing is done to the file.
    dialogs.answers = {MsgAnswer::No, MsgAnswer::No, MsgAnswer::No};
    const Memo memo = Scan(tmImage, true);
    ASSERT_GE(memo.size(), 2u);
    EXPECT_EQ(memo[0], folder + "broken.jpg   0KB   (見た目: 判定できず)");
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().text, "ファイル操作を続けますか？");
    // No error picture is counted here: the look scan alone does not add one for a file that could
    // not be judged.
    EXPECT_EQ(ScanState.errorImageCount, 0u);
    ASSERT_EQ(ScanFindings.Items().size(), 1u);
    // The finding records that the file was not judged and carries no score.
    EXPECT_TRUE(ScanFindings.Items()[0].lookNotJudged);
    EXPECT_FALSE(ScanFindings.Items()[0].lookScore);
}

TEST_F(LookTest, ALookScanOffersPicturesAndFilmsWithoutABoxByNameWhenTheyAreMedia)
{
    UseFolder("tree");
    // Builds first + 3 × stride bytes of 0xff and writes the same four bytes at first, first +
    // stride and first + 2 × stride; ts(4, 192) gives 580 bytes with the pattern at 4, 196 and
    // 388.
    const auto ts = [](std::size_t first, std::size_t stride) {
        std::string s(first + 3 * stride, '\xff');
        for (std::size_t at = first; at < s.size(); at += stride) {
            s[at] = 0x47;
            s[at + 1] = 0x40;
            s[at + 2] = 0;
            s[at + 3] = 0x10;
        }
        return s;
    };
    // The length is given explicitly, as in the table below, so that any zero bytes in the literal
    // are kept.
    const std::string ebml("\x1A\x45\xDF\xA3" "webm", 8);
    const struct {
        const char* name;
        std::string bytes;
        // A file with a media extension but other bytes, such as s.heif or notes.ts, is never
        // offered to either judge.
        int target;   // offered to this target's judge; -1: never
    } files[] = {
        {"p.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), tmImage},
        {"q.HEIC", std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24), tmImage},
        {"r.avif", std::string("\0\0\0\x18" "ftypavif\0\0\0\0mif1avif", 24), tmImage},
        {"s.heif", "not a picture at all", -1},
        {"clip.ts", ts(0, 188), tmVideo},
        {"notes.ts", "export const answer = 42;\n", -1},
        {"k.m2ts", ts(4, 192), tmVideo},
        {"l.MTS", ts(4, 192), tmVideo},
        {"film.ogv", std::string("OggS\0\x02", 6) + std::string(40, '\0') + "\x80theora", tmVideo},
        {"m.mkv", ebml, tmVideo},
        {"w.webm", ebml, tmVideo},
        {"a.asf", std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16), tmVideo},
        {"x.3gp", std::string("\0\0\0\x14" "ftyp3gp4\0\0\0\0" "3gp4", 20), tmVideo},
    };
    for (const auto& f : files)
        tmp.File("tree/写真/" + std::string(f.name), f.bytes);
    judge.defaultScore = 0.9f;
    for (int target : {tmImage, tmVideo}) {
        // Cleared per target because submissions piles up across scans.
        judge.submissions.clear();
        Scan(target, true);
        std::vector<std::string> offered = judge.SubmittedNames(), expected;
        // Sorted on both sides, so only which files were offered is compared, not their order.
        std::sort(offered.begin(), offered.end());
        for (const auto& f : files)
            if (f.target == target)
                expected.push_back(f.name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(offered, expected) << target;
        // Without the look box none of them is a finding, as designed.
        const Memo designed = Scan(target, false);
        // Without the look box, none of these files is a finding, and the memo holds only the
        // closing lines.
        EXPECT_EQ(designed, Closing()) << target;
    }
}

} // namespace

namespace {

// A tree of pictures, films and other files in a few folders.
void MakeMixedTree(vxtest::TempDir& tmp, const std::string& base)
{
    // Folders are made before the files put in them; bad.jpg and the renamed JPEG give the content
    // and error paths something to report.
    const std::string jpeg = vxtest::EncodeJpeg(vxtest::GradientPicture(40, 30));
    tmp.Dir(base + "/a");
    tmp.Dir(base + "/a/深い");
    tmp.Dir(base + "/b");
    tmp.File(base + "/top.jpg", jpeg);
    tmp.File(base + "/a/IMG_1.JPG", jpeg);
    tmp.File(base + "/a/holiday.doc", jpeg);
    tmp.File(base + "/a/clip.mp4", std::string("\0\0\0\x20" "ftypisom", 12) + std::string(900, 'm'));
    tmp.File(base + "/a/深い/icon.png", "png");
    tmp.File(base + "/a/深い/homework.dat", std::string("\x1A\x45\xDF\xA3", 4) + std::string(100, 'k'));
    tmp.File(base + "/b/notes.txt", "notes");
    tmp.File(base + "/b/movie.wmv", "wmv");
    tmp.File(base + "/b/bad.jpg", "not a jpeg");
}

struct ScanText {
    Memo memo1, memo2, memo3;
    QString found;
    unsigned errors = 0;
    int ticks = 0;   // not compared: a tick walks for a slice of time, so load changes the count
    bool operator==(const ScanText& o) const
    {
        // ticks is left out on purpose, so two scans that walked in different slices still compare
        // equal.
        return memo1 == o.memo1 && memo2 == o.memo2 && memo3 == o.memo3 && found == o.found
            && errors == o.errors;
    }
};

// With the look boxes unchecked, the window scans exactly as it does with no judge at all.
TEST_F(MainFormTest, UncheckedLookBoxesLeaveTheScansAsTheyAre)
{
    MakeMixedTree(tmp, "mixed");
    // The root ends with a separator, as a path typed into the address field.
    const std::string root = tmp.path() + "mixed/";
    FakeJudge judge;
    judge.defaultScore = 0.875f;

    // The lambda runs the same scan on any form, so the fixture's form without a judge and the
    // second form holding the judge can be compared.
    auto scan = [&](vx::TForm1& f, int target, bool content, bool otherLook) {
        f.rg1->setItemIndex(target);
        f.cbTarget->setChecked(true);
        f.edt_AddressSet->setText(QString::fromStdString(root));
        f.chb1->setChecked(true);
        f.cbImgContent->setChecked(content);
        f.cbMovContent->setChecked(content);
        // The other target's look box, checked, must not matter either.
        f.cbImgLook->setChecked(otherLook && target == tmVideo);
        f.cbMovLook->setChecked(otherLook && target == tmImage);
        f.btnStartClick();
        ScanText t;
        // The 10000-tick cap ends a scan that never finishes instead of hanging the test.
        while (f.Timer1->isEnabled() && t.ticks < 10000) {
            f.Timer1Timer();
            ++t.ticks;
        }
        t.memo1 = Lines(f.Memo1);
        t.memo2 = Lines(f.Memo2);
        t.memo3 = Lines(f.Memo3);
        t.found = f.Edit1->text();
        t.errors = ScanState.errorImageCount;
        return t;
    };

    // Built on the same fixture drives, dialogs and clock, so the two forms differ only in the
    // judge.
    vx::TForm1 withJudge(drives, dialogs, clock);
    withJudge.SetLookJudge(&judge);
    for (int target : {tmImage, tmVideo}) {
        for (bool content : {false, true}) {
            const ScanText designed = scan(*form, target, content, false);
            const ScanText unchecked = scan(withJudge, target, content, true);
            EXPECT_EQ(unchecked.memo1, designed.memo1) << target << content;
            EXPECT_EQ(unchecked.memo2, designed.memo2) << target << content;
            EXPECT_EQ(unchecked.memo3, designed.memo3) << target << content;
            // Compares the whole result, error count included, and prints the tick counts only to
            // help diagnose a failure.
            EXPECT_TRUE(unchecked == designed)
                << target << content << " ticks " << unchecked.ticks << "/" << designed.ticks
                << " errors " << unchecked.errors << "/" << designed.errors;
            EXPECT_FALSE(designed.memo1.empty());
            // The first listed line carries no look suffix.
            EXPECT_EQ(designed.memo1[0].find("見た目"), std::string::npos);
        }
    }
    // The judge was never prepared, sent a file or polled.
    EXPECT_EQ(judge.prepares, 0);
    EXPECT_TRUE(judge.submissions.empty());
    EXPECT_EQ(judge.polls, 0);
}

} // namespace
