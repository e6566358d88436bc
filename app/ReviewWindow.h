#pragma once
#include "app/DesktopOpen.h"
#include "app/ReviewPictures.h"
#include "platform/Dialogs.h"
#include "review/ReviewActions.h"
#include "review/ReviewModel.h"
#include "scan/Findings.h"
#include <QWidget>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QTimer;

namespace vx {

class ReviewTiles;

// 「検出結果を見る」: the findings of the last scan as tiles, a large view of the one chosen,
// and actions on the marked ones that can be taken back. A window of its own beside the
// main window; it follows a running scan as findings arrive.
class ReviewWindow : public QWidget {
    Q_OBJECT
public:
    // `collectRule` gives the collect folder the main window's drive box names now; a
    // folder chosen here replaces it for the rest of the session.
    // Pictures come from `makers` (by default a vexilo-judge of the window's own, started
    // when the first picture is wanted and ended when the window closes).
    ReviewWindow(FindingLog& log, DialogService& dialogs, DesktopOpener& opener,
                 std::function<std::string()> collectRule, QWidget* parent = nullptr,
                 PictureMakerFactory makers = HelperPictureFactory());
    ~ReviewWindow() override;

    // Shows the window with the records as they are now, at that finding when given.
    void OpenAt(std::optional<std::size_t> finding);
    // Takes in findings added since (a scan running) or a new list (another scan).
    void Follow();

    // The commands, also on the buttons and keys.
    void TrashMarked();
    void MoveMarked();
    void CopyMarked();
    void OpenCurrent();
    void ShowCurrentInFolder();
    void UndoLast();
    void ChooseCollectFolder();
    void ShowLarge();

    void SetOpener(DesktopOpener& opener) { opener_ = &opener; }
    std::string CollectFolder() const;
    void SetCollectFolder(std::string folder);   // as chosen
    std::optional<std::size_t> CurrentFinding() const;
    void SetCurrentFinding(std::size_t finding);
    review::ReviewModel& Model() { return model_; }
    bool CanUndo() const { return lastBatch_.has_value(); }
    // Pictures asked for and not yet made (thumbnails and the large one).
    std::size_t PicturesPending() const { return pictures_->Pending() + asked_.size(); }
    // A tile's texts as drawn, for tests: name, size, how found, status, the picture's state.
    struct TileTexts {
        std::string name, size, how, status;
        std::optional<PictureState> picture;   // nothing while not yet made
    };
    TileTexts TileAt(int row) const;
    std::size_t ThumbnailsCached() const { return thumbs_.size(); }
    // The tile's picture when made, else what stands in its place ("…" while being made).
    const QImage* TilePicture(std::size_t finding, QString* stand) const;
    // Why the tile's picture could not be made (empty when it was, or is not made yet).
    QString TileWhy(std::size_t finding) const;

    QListView* tiles = nullptr;
    QComboBox* order = nullptr;
    QComboBox* filter = nullptr;
    QLabel* count = nullptr;
    QLabel* largePicture = nullptr;
    QLabel* details = nullptr;
    QLabel* collectLabel = nullptr;
    QPushButton* btTrash = nullptr;
    QPushButton* btMove = nullptr;
    QPushButton* btCopy = nullptr;
    QPushButton* btOpen = nullptr;
    QPushButton* btFolder = nullptr;
    QPushButton* btUndo = nullptr;
    QPushButton* btCollect = nullptr;
    QWidget* largeWindow = nullptr;   // the picture alone, as large as the screen allows

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The refused files of a batch for its summary: the heading, then each file and why.
    std::string RefusalList(const char* heading,
                            const std::vector<review::ActionRefusal>& failed) const;
    friend class ReviewTiles;
    struct Thumb {
        PictureState state = PictureState::NoPicture;
        QImage image;
        QString why;
        std::list<std::size_t>::iterator age;
    };

    void Build();
    void Reset();
    void RunBatch(review::BatchAction action);
    std::vector<std::size_t> Targets() const;   // marked, else the current one
    void AfterStatusChange(const std::vector<std::size_t>& touched);
    void ShowCurrent();
    void UpdateCount();
    void UpdateButtons();
    void PictureReady(quint64 serial, qulonglong finding, bool large, int state, QImage image,
                      QString why);
    const Thumb* ThumbFor(std::size_t finding);   // asks for it when not made yet
    void ShowLargePicture();
    std::string ReachablePath(std::size_t finding, bool* ok);
    // The record that reaches the finding's file where it is now (moved or trashed here).
    const Finding* PlaceOf(std::size_t finding) const;


    FindingLog& log_;
    DialogService& dialogs_;
    DesktopOpener* opener_;
    std::function<std::string()> collectRule_;
    std::optional<std::string> chosenCollect_;
    review::ReviewModel model_;
    ReviewTiles* tileModel_ = nullptr;
    ReviewPictures* pictures_ = nullptr;
    QTimer* follow_ = nullptr;
    // Each picture asked for gets a number of its own; an answer counts only while it is
    // still the one awaited (not for a list since replaced, nor for a file acted on since).
    std::uint64_t serial_ = 0;
    std::uint64_t largeSerial_ = 0;
    std::unordered_map<std::size_t, Thumb> thumbs_;
    std::list<std::size_t> thumbAge_;   // most recently used first
    qint64 thumbBytes_ = 0;
    std::unordered_map<std::size_t, std::uint64_t> asked_;   // finding -> the thumbnail awaited
    QImage large_;
    PictureState largeState_ = PictureState::NoPicture;
    QString largeWhy_;
    std::optional<std::size_t> largeFor_;
    std::optional<review::BatchResult> lastBatch_;
    std::unordered_map<std::size_t, Finding> placed_;   // files moved or trashed here
};

} // namespace vx
