// The review window: tiles of the findings, a large view, actions on the marked ones.
#include "app/ReviewWindow.h"
#include "app/Application.h"
#include "platform/ListedFiles.h"
#include "platform/TextEncoding.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>

namespace vx {

namespace {

// Each tile is 176 by 236. After the 3 px inset in paint, the 160 px picture square sits (170 -
// 160) / 2 = 5 px from each side. The view's grid is 4 px larger than the tile, at 180 by 240.
constexpr int kTileWidth = 176;
constexpr int kTileHeight = 236;
constexpr int kPictureEdge = 160;
// This is the follow_ timer's interval. Follow runs every 250 ms from showEvent until hideEvent,
// so new log entries reach the tiles within about that time.
constexpr int kFollowMs = 250;
// The thumbnails kept: 800 at 160 px and 3 bytes a pixel (about 75 KB each), a quarter of
// that at twice the scale, whose thumbnails are made at the screen's pixels.
constexpr qint64 kThumbCacheBytes = 800 * 160 * 160 * 3;
// Failures named one by one in a summary; the rest are counted.
constexpr std::size_t kFailuresListed = 20;

// Raw path or host bytes go through PathTextForScreen before they become a QString. Names from
// disk are shown this way, while texts the program builds itself go through Utf8.
QString Screen(const std::string& bytes)
{
    const std::string text = PathTextForScreen(bytes);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The string is converted as UTF-8 with no screening. It is used for sizes, how a finding was
// found, statuses and other program-made texts.
QString Utf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A host finding is shown by its storePath. Any other finding is shown as folder and name joined
// as they stand.
std::string ShownPath(const Finding& f)
{
    return f.kind == FindingKind::Host ? f.storePath : f.folder + f.name;
}

// Only Undecodable and Gone have a text. Every other state gives an empty string, so a caller
// wanting something for NoPicture uses NoPictureText.
const char* PictureStateText(PictureState s)
{
    switch (s) {
    case PictureState::Undecodable: return "表示できません";
    case PictureState::Gone: return "もうありません";
    default: return "";
    }
}

// A tile without a picture says what the file is.
QString NoPictureText(const Finding& f)
{
    // A host tile shows a fixed label over the screened host.
    if (f.kind == FindingKind::Host)
        return QStringLiteral("ホスト\n") + Screen(f.host);
    // The content type comes first. If it is empty, the text after the last dot of the name is
    // used: "photo.jpeg" gives "JPEG". A name ending in a dot, such as "a.", has dot + 1 equal to
    // the size, so it gets no type and the generic label.
    std::string type = f.contentType;
    if (type.empty()) {
        const std::size_t dot = f.name.rfind('.');
        if (dot != std::string::npos && dot + 1 < f.name.size())
            type = f.name.substr(dot + 1);
    }
    QString t = Screen(type).toUpper();
    return t.isEmpty() ? QStringLiteral("ファイル") : t;
}

// The custom role carries the finding's index in the log, not the row. The delegate and
// CurrentFinding can then map a tile back to its finding under any order or filter.
enum Role { kFindingRole = Qt::UserRole + 1 };

} // namespace

// The tiles as Qt's views see them: a row per shown finding, changed in step with the
// review model so that a view keeps its place while a scan adds findings.
class ReviewTiles : public QAbstractListModel {
public:
    // The model is parented to the window, which deletes it. It reads the window's review model
    // and thumbnail cache through w_.
    explicit ReviewTiles(ReviewWindow& w) : QAbstractListModel(&w), w_(w) {}

    int rowCount(const QModelIndex& parent) const override
    {
        // The list is flat: only the invisible root has rows.
        return parent.isValid() ? 0 : int(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // A row past the end answers with an empty QVariant rather than reading out of range.
        if (!index.isValid() || index.row() >= int(rows_.size()))
            return {};
        // rows_ holds, for each row, the finding index, in the order of model_.Shown().
        const std::size_t finding = rows_[std::size_t(index.row())];
        if (role == kFindingRole)
            return QVariant::fromValue<qulonglong>(finding);
        // Display and tooltip both give the screened path. The tooltip adds the reason a picture
        // could not be made, when there is one.
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            const Finding* f = w_.model_.At(finding);
            QString text = f ? Screen(ShownPath(*f)) : QString();
            if (role == Qt::ToolTipRole)
                if (const QString why = w_.TileWhy(finding); !why.isEmpty())
                    text += QStringLiteral("\n表示できません: ") + why;
            return text;
        }
        return {};
    }
    // There is no bounds check here; TileAt checks the row before calling this.
    std::size_t FindingAt(int row) const { return rows_[std::size_t(row)]; }
    // The rows mirror the review model's; its index answers at once, where a search would
    // cost a pass over 20,000 rows for each picture that comes in.
    int RowOf(std::size_t finding) const
    {
        // The review model's answer is used only if it lies inside rows_ and that row really holds
        // this finding. When the tiles have not yet taken in a sync, or the finding is filtered
        // out, the result is -1.
        const std::optional<std::size_t> r = w_.model_.RowOf(finding);
        return r && *r < rows_.size() && rows_[*r] == finding ? int(*r) : -1;
    }
    // A full reset drops the view's current index. Reset and Follow restore or redraw what depends
    // on it afterwards.
    void ResetTo(const std::vector<std::size_t>& rows)
    {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }
    // A single-row insert lets the view keep its scroll position and current tile while a scan
    // adds findings. The row must be at most rows_.size().
    void Insert(std::size_t row, std::size_t finding)
    {
        beginInsertRows({}, int(row), int(row));
        rows_.insert(rows_.begin() + std::ptrdiff_t(row), finding);
        endInsertRows();
    }
    // Every tile is repainted after marks or statuses change across many rows. An empty list is
    // skipped because index(-1) would be invalid.
    void ChangedAll()
    {
        if (!rows_.empty())
            emit dataChanged(index(0), index(int(rows_.size()) - 1));
    }
    // Only a finding that currently has a tile is repainted. A finding hidden by the filter is
    // ignored.
    void Changed(std::size_t finding)
    {
        const int r = RowOf(finding);
        if (r >= 0)
            emit dataChanged(index(r), index(r));
    }

private:
    ReviewWindow& w_;
    // These are finding indices per row, kept equal to model_.Shown() by ResetTo and Insert.
    std::vector<std::size_t> rows_;
};

namespace {

// Draws a tile: the picture (or what stands for it), the name, size and how it was found,
// and the status; a marked tile has a thick frame and a check.
class TileDelegate : public QStyledItemDelegate {
public:
    // The delegate is owned by the window and draws from its state: TileAt for texts, TilePicture
    // for the picture, Model() for marks.
    explicit TileDelegate(ReviewWindow& w) : QStyledItemDelegate(&w), w_(w) {}

    // Every tile has one fixed size, matching the view's uniform item sizes and grid.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {kTileWidth, kTileHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The finding comes from the custom role, the texts by row. TileAt also asks for a
        // thumbnail that is not cached yet, so only tiles actually painted are ever requested.
        const std::size_t finding = index.data(kFindingRole).toULongLong();
        const ReviewWindow::TileTexts t = w_.TileAt(index.row());
        // The 3 px inset leaves a gap between neighbouring tiles.
        const QRect r = option.rect.adjusted(3, 3, -3, -3);
        // With single selection, the selected tile is the current one. Marks are separate and live
        // in the review model.
        const bool current = option.state & QStyle::State_Selected;
        const bool marked = w_.Model().Marked(finding);
        const QPalette& pal = option.palette;
        // The pen and font changed below are restored at the end, so they do not leak into the
        // next tile painted.
        p->save();
        p->fillRect(r, current ? pal.color(QPalette::Highlight).lighter(170) : pal.color(QPalette::Base));
        // For a 170 px wide inner rect the square starts 5 px in and 4 px below the top.
        const QRect pic(r.left() + (r.width() - kPictureEdge) / 2, r.top() + 4, kPictureEdge, kPictureEdge);
        p->fillRect(pic, QColor(0xee, 0xee, 0xee));
        QString stand;
        // Either a cached image comes back, or null with stand filled in with what to show
        // instead. The pointer is used at once, before the cache can change.
        const QImage* image = w_.TilePicture(finding, &stand);
        if (image && !image->isNull()) {
            // The aspect ratio is kept and the picture centred. A 320x240 thumbnail becomes
            // 160x120, with 20 px empty above and below.
            const QSize s = image->size().scaled(pic.size(), Qt::KeepAspectRatio);
            const QRect target(pic.left() + (pic.width() - s.width()) / 2,
                               pic.top() + (pic.height() - s.height()) / 2, s.width(), s.height());
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            p->drawImage(target, *image);
        } else {
            p->setPen(QColor(0x55, 0x55, 0x55));
            p->drawText(pic.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, stand);
        }
        p->setPen(pal.color(QPalette::Text));
        const QFontMetrics fm(option.font);
        // Three text lines follow 4 px under the picture, each one font height tall.
        int y = pic.bottom() + 4;
        // Text is elided in the middle, so both the start and the extension of a long name stay
        // visible.
        auto line = [&](const QString& s, bool bold = false) {
            QFont f = option.font;
            f.setBold(bold);
            p->setFont(f);
            p->drawText(QRect(r.left() + 4, y, r.width() - 8, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(f).elidedText(s, Qt::ElideMiddle, r.width() - 8));
            y += fm.height();
        };
        line(Screen(t.name));
        // The size is followed by how the finding was found, or only how when the size text is
        // empty.
        line(Utf8(t.size.empty() ? t.how : t.size + "  " + t.how));
        // The status is bold unless it is exactly "保留".
        line(Utf8(t.status), t.status != "保留");
        // A marked tile gets a 4 px frame and a 20x20 check box near its top-right corner, which
        // takes precedence over the thin frame a current unmarked tile gets.
        if (marked) {
            p->setPen(QPen(pal.color(QPalette::Highlight), 4));
            p->drawRect(r.adjusted(2, 2, -2, -2));
            const QRect box(r.right() - 26, r.top() + 6, 20, 20);
            p->fillRect(box, pal.color(QPalette::Highlight));
            p->setPen(pal.color(QPalette::HighlightedText));
            p->drawText(box, Qt::AlignCenter, QStringLiteral("✓"));
        } else if (current) {
            p->setPen(QPen(pal.color(QPalette::Highlight), 1));
            p->drawRect(r);
        }
        p->restore();
    }

private:
    ReviewWindow& w_;
};

} // namespace

// opener is kept as a pointer. collectRule is called again each time CollectFolder is needed,
// unless a folder has been chosen.
ReviewWindow::ReviewWindow(FindingLog& log, DialogService& dialogs, DesktopOpener& opener,
                           std::function<std::string()> collectRule, QWidget* parent,
                           PictureMakerFactory makers)
    : QWidget(parent, Qt::Window), log_(log), dialogs_(dialogs), opener_(&opener),
      collectRule_(std::move(collectRule))
{
    setObjectName(QStringLiteral("ReviewWindow"));
    setWindowTitle(QStringLiteral("検出結果を見る"));
    // The picture maker is a child of the window. Ready is queued, so each result arrives through
    // the event loop and never re-enters the window in the middle of one of its own calls.
    pictures_ = new ReviewPictures(this, std::move(makers));
    connect(pictures_, &ReviewPictures::Ready, this, &ReviewWindow::PictureReady, Qt::QueuedConnection);
    Build();
    // The timer is created here but started only in showEvent.
    follow_ = new QTimer(this);
    follow_->setInterval(kFollowMs);
    connect(follow_, &QTimer::timeout, this, [this] { Follow(); });
    resize(1100, 720);
}

ReviewWindow::~ReviewWindow() = default;

// The filter row is at the top. Below it, the tiles and side pane are split 3 to 2, then the
// action buttons, the collect-folder row and a key hint.
void ReviewWindow::Build()
{
    auto* top = new QHBoxLayout;
    order = new QComboBox(this);
    order->setObjectName(QStringLiteral("order"));
    order->addItems({QStringLiteral("一覧の順"), QStringLiteral("点数の高い順")});
    filter = new QComboBox(this);
    filter->setObjectName(QStringLiteral("filter"));
    filter->addItems({QStringLiteral("すべて"), QStringLiteral("まだ操作していないもの"),
                      QStringLiteral("成人向けに見えるもの"), QStringLiteral("見た目を判定していないもの")});
    count = new QLabel(this);
    top->addWidget(new QLabel(QStringLiteral("並べ方:"), this));
    top->addWidget(order);
    top->addSpacing(12);
    top->addWidget(new QLabel(QStringLiteral("表示:"), this));
    top->addWidget(filter);
    top->addSpacing(12);
    top->addWidget(count, 1);

    tiles = new QListView(this);
    tiles->setObjectName(QStringLiteral("tiles"));
    // Static icon mode lays the tiles out in a grid that adjusts to the width. Users cannot drag
    // them.
    tiles->setViewMode(QListView::IconMode);
    tiles->setMovement(QListView::Static);
    tiles->setResizeMode(QListView::Adjust);
    tiles->setUniformItemSizes(true);
    tiles->setLayoutMode(QListView::Batched);
    // Laying out a tile costs the window about 0.2 ms: 500 at once held it for 100 ms.
    tiles->setBatchSize(100);
    // Only one tile is current at a time. Batch actions instead use the marks, or this tile when
    // nothing is marked.
    tiles->setSelectionMode(QAbstractItemView::SingleSelection);
    tiles->setSpacing(2);
    tiles->setGridSize(QSize(kTileWidth + 4, kTileHeight + 4));
    tileModel_ = new ReviewTiles(*this);
    tiles->setModel(tileModel_);
    tiles->setItemDelegate(new TileDelegate(*this));
    // The window's eventFilter sees the tiles' key presses before the view does. It takes Space,
    // Ctrl+A, Enter and Delete, and leaves the arrow keys to the view.
    tiles->installEventFilter(this);
    // Moving to another tile refreshes the details, the large picture and the buttons.
    connect(tiles->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { ShowCurrent(); });
    connect(tiles, &QListView::doubleClicked, this, [this] { ShowLarge(); });

    auto* side = new QWidget(this);
    auto* sideLayout = new QVBoxLayout(side);
    largePicture = new QLabel(side);
    largePicture->setObjectName(QStringLiteral("largePicture"));
    largePicture->setAlignment(Qt::AlignCenter);
    largePicture->setMinimumSize(320, 240);
    // An ignored size policy keeps a big pixmap from growing the label. Pictures are scaled to the
    // label's size instead.
    largePicture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    largePicture->setStyleSheet(QStringLiteral("background: #333; color: #eee;"));
    details = new QLabel(side);
    details->setObjectName(QStringLiteral("details"));
    details->setWordWrap(true);
    // Plain text makes file names containing markup characters show literally.
    details->setTextFormat(Qt::PlainText);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sideLayout->addWidget(largePicture, 1);
    sideLayout->addWidget(details);

    auto* split = new QSplitter(this);
    split->addWidget(tiles);
    split->addWidget(side);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    // Each button runs its member function inside RunGuarded with the dialog service. autoDefault
    // is off so Enter is not taken by a focused button.
    auto button = [this](const char* text, const char* name, auto slot) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromUtf8(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, slot] { RunGuarded(dialogs_, [this, slot] { (this->*slot)(); }); });
        return b;
    };
    btTrash = button("ごみ箱へ", "btTrash", &ReviewWindow::TrashMarked);
    btMove = button("収集フォルダへ移動", "btMove", &ReviewWindow::MoveMarked);
    btCopy = button("収集フォルダへコピー", "btCopy", &ReviewWindow::CopyMarked);
    btOpen = button("開く", "btOpen", &ReviewWindow::OpenCurrent);
    btFolder = button("フォルダを開く", "btFolder", &ReviewWindow::ShowCurrentInFolder);
    btUndo = button("元に戻す", "btUndo", &ReviewWindow::UndoLast);
    btCollect = button("変更…", "btCollect", &ReviewWindow::ChooseCollectFolder);
    auto* actions = new QHBoxLayout;
    for (QPushButton* b : {btTrash, btMove, btCopy})
        actions->addWidget(b);
    actions->addSpacing(16);
    for (QPushButton* b : {btOpen, btFolder})
        actions->addWidget(b);
    actions->addSpacing(16);
    actions->addWidget(btUndo);
    actions->addStretch(1);
    auto* collectRow = new QHBoxLayout;
    collectLabel = new QLabel(this);
    collectLabel->setObjectName(QStringLiteral("collectLabel"));
    collectLabel->setTextFormat(Qt::PlainText);
    collectRow->addWidget(collectLabel, 1);
    collectRow->addWidget(btCollect);

    auto* keys = new QLabel(QStringLiteral("矢印: 移動　スペース: 印を付ける／外す　Ctrl+A: 表示中すべてに印　"
                                           "Enter: 拡大表示　Delete: 印を付けたものをごみ箱へ"),
                            this);
    keys->setStyleSheet(QStringLiteral("color: #555;"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    layout->addLayout(actions);
    layout->addLayout(collectRow);
    layout->addWidget(keys);

    // Index 1 orders by score and anything else keeps list order. Reset rebuilds the tiles and
    // keeps the current finding when it is still shown.
    connect(order, &QComboBox::currentIndexChanged, this, [this](int i) {
        model_.SetOrder(i == 1 ? review::Order::ByScore : review::Order::List);
        Reset();
    });
    connect(filter, &QComboBox::currentIndexChanged, this, [this](int i) {
        static constexpr review::Filter kFilters[] = {review::Filter::All, review::Filter::NotActedOn,
                                                      review::Filter::LooksAdult, review::Filter::NotJudged};
        // The clamp maps an index of -1, which a combo box gives when it has no current item, to
        // 0, that is All. Any index above 3 maps to the last filter.
        model_.SetFilter(kFilters[std::clamp(i, 0, 3)]);
        Reset();
    });
}

void ReviewWindow::OpenAt(std::optional<std::size_t> finding)
{
    // Syncing first gives a finding logged since the last tick a tile before it is looked for.
    Follow();
    UpdateButtons();
    // Asked for again while minimised, it comes back as it was.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // Setting the filter combo to 0 runs its handler at once, which sets All and resets the tiles,
    // so SetCurrentFinding can then find the row. A finding that still has no row leaves the
    // current tile as it was.
    if (finding) {
        // A finding hidden by the filter is shown with all of them.
        if (!model_.RowOf(*finding) && filter->currentIndex() != 0)
            filter->setCurrentIndex(0);
        SetCurrentFinding(*finding);
    } else if (!CurrentFinding() && tileModel_->rowCount({}) > 0) {
        tiles->setCurrentIndex(tileModel_->index(0));
    }
    // Focus goes to the tiles so their keys reach eventFilter.
    tiles->setFocus();
}

void ReviewWindow::Follow()
{
    // Sync reports either a reset, for a new scan, or the rows inserted into model_.Shown().
    const review::ReviewModel::Change change = model_.Sync(log_);
    if (change.reset) {
        // Another scan: its pictures, and nothing of the last one's undo.
        largeSerial_ = 0;
        pictures_->Forget();
        thumbs_.clear();
        thumbAge_.clear();
        thumbBytes_ = 0;
        asked_.clear();
        lastBatch_.reset();
        placed_.clear();
        large_ = QImage();
        largeFor_.reset();
        tileModel_->ResetTo(model_.Shown());
        ShowCurrent();
    } else {
        // Each row is a position in model_.Shown() after the sync, applied in the order Sync
        // listed them.
        for (const std::size_t row : change.inserted)
            tileModel_->Insert(row, model_.Shown()[row]);
    }
    // This runs every 250 ms, so the count and buttons are touched only when something changed.
    if (change.reset || !change.inserted.empty()) {
        UpdateCount();
        UpdateButtons();
    }
}

void ReviewWindow::Reset()
{
    // The current tile is remembered by finding, not by row, because the reset renumbers the rows.
    // It is restored only if it is still shown; otherwise the side pane is cleared by ShowCurrent.
    const std::optional<std::size_t> current = CurrentFinding();
    tileModel_->ResetTo(model_.Shown());
    if (current && model_.RowOf(*current))
        SetCurrentFinding(*current);
    UpdateCount();
    ShowCurrent();
}

std::optional<std::size_t> ReviewWindow::CurrentFinding() const
{
    const QModelIndex i = tiles->currentIndex();
    if (!i.isValid())
        return std::nullopt;
    // The answer is the finding index held in the custom role, not the row.
    return std::size_t(i.data(kFindingRole).toULongLong());
}

void ReviewWindow::SetCurrentFinding(std::size_t finding)
{
    // A finding with no tile, such as one hidden by the filter, leaves the current tile unchanged.
    const int row = tileModel_->RowOf(finding);
    if (row < 0)
        return;
    const QModelIndex i = tileModel_->index(row);
    tiles->setCurrentIndex(i);
    tiles->scrollTo(i, QAbstractItemView::PositionAtCenter);
}

const QImage* ReviewWindow::TilePicture(std::size_t finding, QString* stand) const
{
    // Nothing is cached yet, so "…" stands in. This call does not ask for the picture; TileAt
    // does.
    const auto it = thumbs_.find(finding);
    if (it == thumbs_.end()) {
        *stand = QStringLiteral("…");
        return nullptr;
    }
    if (it->second.state == PictureState::Picture)
        return &it->second.image;
    // A file with no picture shows its type, and an Undecodable or Gone picture shows that state's
    // text.
    if (it->second.state == PictureState::NoPicture) {
        if (const Finding* f = model_.At(finding))
            *stand = NoPictureText(*f);
    } else {
        *stand = QString::fromUtf8(PictureStateText(it->second.state));
    }
    return nullptr;
}

QString ReviewWindow::TileWhy(std::size_t finding) const
{
    const auto it = thumbs_.find(finding);
    return it == thumbs_.end() ? QString() : it->second.why;
}

// An out-of-range row, or a finding the model no longer has, gives empty texts.
ReviewWindow::TileTexts ReviewWindow::TileAt(int row) const
{
    TileTexts t;
    if (row < 0 || row >= tileModel_->rowCount({}))
        return t;
    const std::size_t finding = tileModel_->FindingAt(row);
    const Finding* f = model_.At(finding);
    if (!f)
        return t;
    t.name = f->kind == FindingKind::Host ? f->host : f->name;
    t.size = review::TileSizeText(*f);
    t.how = review::HowFoundText(*f);
    t.status = f->status;
    // t.picture keeps its default while the thumbnail is missing. Painting is what triggers the
    // request, which is why const is cast away here.
    if (const auto it = thumbs_.find(finding); it != thumbs_.end())
        t.picture = it->second.state;
    else
        const_cast<ReviewWindow*>(this)->ThumbFor(finding);
    return t;
}

const ReviewWindow::Thumb* ReviewWindow::ThumbFor(std::size_t finding)
{
    // A hit moves the entry to the front of thumbAge_ as most recently used. splice keeps the list
    // iterator stored in the thumb valid.
    if (const auto it = thumbs_.find(finding); it != thumbs_.end()) {
        thumbAge_.splice(thumbAge_.begin(), thumbAge_, it->second.age);
        return &it->second;
    }
    // A finding is asked for at most once until its answer arrives, the request is dropped, or
    // asked_ is cleared. This keeps repeated paints from queueing duplicates.
    if (!asked_.count(finding)) {
        if (const Finding* f = PlaceOf(finding)) {
            // The request is for the file's current place, which differs from the logged one after
            // a move or copy in this window.
            asked_[finding] = ++serial_;
            // The edge is in device pixels and rounded up: at a ratio of 1.5 it is ceil(1.5 ×
            // kViewThumbnailEdge).
            const int edge = int(std::ceil(kViewThumbnailEdge * tiles->devicePixelRatioF()));
            // A request the maker drops is forgotten so the tile can ask again when next painted.
            // This happens only if the serial matches, because a newer ask for the same finding
            // may already be waiting.
            for (const ReviewPictures::Dropped& d : pictures_->Request(serial_, finding, *f, QSize(), edge))
                if (const auto it = asked_.find(d.finding); it != asked_.end() && it->second == d.serial)
                    asked_.erase(it);
        }
    }
    return nullptr;
}

void ReviewWindow::PictureReady(quint64 serial, qulonglong finding, bool large, int state,
                                QImage image, QString why)
{
    if (large) {
        // Only the latest large request, still for the finding shown, is taken. Anything older is
        // stale and discarded.
        if (serial == largeSerial_ && largeFor_ && *largeFor_ == finding) {
            large_ = image;
            largeState_ = PictureState(state);
            largeWhy_ = why;
            ShowLargePicture();
        }
        return;
    }
    const auto awaited = asked_.find(finding);
    // A thumbnail answer counts only if its serial is the one awaited. Answers from before a
    // reset, an action on the file, or a hide are dropped.
    if (awaited == asked_.end() || awaited->second != serial)
        return;
    asked_.erase(awaited);
    // RGB888 gives every cached thumbnail about 3 bytes a pixel, the rate the cache budget is
    // reckoned at. A null image stays null and counts as 0 bytes.
    if (image.format() != QImage::Format_RGB888 && !image.isNull())
        image = image.convertToFormat(QImage::Format_RGB888);
    // A replaced entry gives back its bytes and its place in the age list before the new one goes
    // in.
    if (const auto old = thumbs_.find(finding); old != thumbs_.end()) {
        thumbBytes_ -= old->second.image.sizeInBytes();
        thumbAge_.erase(old->second.age);
        thumbs_.erase(old);
    }
    thumbAge_.push_front(finding);
    Thumb& t = thumbs_[finding];
    t.state = PictureState(state);
    t.image = std::move(image);
    t.why = std::move(why);
    t.age = thumbAge_.begin();
    thumbBytes_ += t.image.sizeInBytes();
    // The oldest entries are evicted until the total fits, but one entry is always kept, so a
    // single oversized thumbnail still shows. At twice the scale a 320x320 thumbnail takes 307,200
    // bytes, so about 200 fit.
    while (thumbBytes_ > kThumbCacheBytes && thumbs_.size() > 1) {
        const auto oldest = thumbs_.find(thumbAge_.back());
        thumbBytes_ -= oldest->second.image.sizeInBytes();
        thumbs_.erase(oldest);
        thumbAge_.pop_back();
    }
    // Only the tile of this finding is repainted, and only if it is shown.
    tileModel_->Changed(finding);
}

void ReviewWindow::ShowCurrent()
{
    const std::optional<std::size_t> current = CurrentFinding();
    const Finding* f = current ? model_.At(*current) : nullptr;
    UpdateButtons();
    // With no current finding the pane is cleared. Resetting largeFor_ makes any large picture
    // still on its way be ignored.
    if (!f) {
        details->clear();
        largePicture->clear();
        largeFor_.reset();
        return;
    }
    QStringList lines;
    lines << Screen(ShownPath(*f));
    if (f->kind == FindingKind::Host) {
        lines << QStringLiteral("ホスト: ") + Screen(f->host);
    } else {
        lines << QStringLiteral("サイズ: ") + Utf8(f->sizeText) + QStringLiteral("（") +
                     QString::number(f->size) + QStringLiteral(" バイト）");
        // PlaceOf returns the placed copy only after a move or copy in this window, so a differing
        // pointer means the file now lives elsewhere.
        const Finding* now = PlaceOf(*current);
        if (now != f)
            lines << QStringLiteral("現在の場所: ") + Screen(ShownPath(*now));
        UniqueFd folder;
        std::string name;
        struct stat st {};
        // The time is read relative to the folder descriptor ReachFinding opened.
        // AT_SYMLINK_NOFOLLOW gives a symlink's own time, not its target's.
        if (review::ReachFinding(*now, folder, name, nullptr) &&
            fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            lines << QStringLiteral("更新日時: ") +
                         QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        else
            lines << QStringLiteral("更新日時: （ファイルがありません）");
    }
    lines << QStringLiteral("見つけ方: ") + Utf8(review::HowFoundText(*f));
    // The score is shown as a percentage with one decimal: 0.873 gives "87.3%".
    if (f->lookScore)
        lines << QStringLiteral("見た目の点数: ") + QString::number(double(*f->lookScore) * 100.0, 'f', 1) +
                     QStringLiteral("%");
    lines << QStringLiteral("結果: ") + Utf8(f->status);
    details->setText(lines.join(u'\n'));

    // The large picture, decoded for the pane's size in device pixels.
    largeFor_ = *current;
    // The previous picture is cleared before the new request, so the pane never shows one
    // finding's picture under another's details.
    large_ = QImage();
    largeState_ = PictureState::NoPicture;
    largeWhy_.clear();
    if (f->kind != FindingKind::Host) {
        const qreal dpr = largePicture->devicePixelRatioF();
        // The size is the label's in device pixels and never below 160x160. A 400x300 label at
        // ratio 2 asks for 800x600, and an unsized label asks for 160x160.
        const QSize area = (largePicture->size() * dpr).expandedTo(QSize(kPictureEdge, kPictureEdge));
        largePicture->setText(QStringLiteral("…"));
        // Large pictures and thumbnails share serial_, so no two requests ever carry the same
        // serial.
        largeSerial_ = ++serial_;
        pictures_->Request(largeSerial_, *current, *PlaceOf(*current), area);
    } else {
        ShowLargePicture();
    }
}

void ReviewWindow::ShowLargePicture()
{
    const Finding* f = largeFor_ ? model_.At(*largeFor_) : nullptr;
    if (!f) {
        largePicture->clear();
        return;
    }
    if (largeState_ == PictureState::Picture && !large_.isNull()) {
        const qreal dpr = largePicture->devicePixelRatioF();
        // The cached large picture is rescaled to the label on each call, which resizeEvent relies
        // on, rather than asked for again. Setting the ratio makes the pixmap fill the label in
        // logical pixels.
        QImage fitted = large_.scaled(largePicture->size() * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        fitted.setDevicePixelRatio(dpr);
        largePicture->setPixmap(QPixmap::fromImage(fitted));
    } else if (largeState_ == PictureState::NoPicture) {
        largePicture->setText(NoPictureText(*f));
    } else if (largeState_ == PictureState::Undecodable && !largeWhy_.isEmpty()) {
        largePicture->setText(QString::fromUtf8(PictureStateText(largeState_)) + QStringLiteral("\n") + largeWhy_);
    } else {
        largePicture->setText(QString::fromUtf8(PictureStateText(largeState_)));
    }
    // An open large window follows the pane, so a picture arriving late or a new current tile
    // updates it too.
    if (largeWindow && largeWindow->isVisible())
        ShowLarge();
}

void ReviewWindow::ShowLarge()
{
    const std::optional<std::size_t> current = CurrentFinding();
    if (!current)
        return;
    // The large window is made on first use as a top-level label owned by this window. It is sized
    // to 85% of the available screen, or of 1280x1024 when there is no screen.
    if (!largeWindow) {
        largeWindow = new QLabel(this, Qt::Window);
        largeWindow->setObjectName(QStringLiteral("largeWindow"));
        largeWindow->setWindowTitle(QStringLiteral("拡大表示"));
        static_cast<QLabel*>(largeWindow)->setAlignment(Qt::AlignCenter);
        largeWindow->setStyleSheet(QStringLiteral("background: #222; color: #eee;"));
        largeWindow->installEventFilter(this);
        const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1280, 1024);
        largeWindow->resize(screen.size() * 0.85);
    }
    auto* label = static_cast<QLabel*>(largeWindow);
    if (largeState_ == PictureState::Picture && !large_.isNull()) {
        const qreal dpr = label->devicePixelRatioF();
        QImage fitted = large_.scaled(label->size() * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        fitted.setDevicePixelRatio(dpr);
        label->setPixmap(QPixmap::fromImage(fitted));
    } else {
        // Without a picture the pane's text is copied, so the window shows "…" until
        // ShowLargePicture calls back with the result.
        label->setText(largePicture->text());
    }
    largeWindow->show();
    largeWindow->raise();
    largeWindow->activateWindow();
}

void ReviewWindow::UpdateCount()
{
    // The label gives the total number of findings, the number shown and the number marked. The
    // collect label is refreshed here too because SetCollectFolder changes it.
    count->setText(QStringLiteral("%1 件中 %2 件を表示　印: %3 件")
                       .arg(model_.FindingCount())
                       .arg(model_.Shown().size())
                       .arg(model_.MarkedCount()));
    collectLabel->setText(QStringLiteral("収集フォルダ: ") + Screen(CollectFolder()));
}

void ReviewWindow::UpdateButtons()
{
    // The batch buttons need a target: marked shown tiles, or failing those the current one. Undo
    // needs a batch that did something.
    const bool any = !Targets().empty();
    for (QPushButton* b : {btTrash, btMove, btCopy})
        b->setEnabled(any);
    const bool current = CurrentFinding().has_value();
    btOpen->setEnabled(current);
    btFolder->setEnabled(current);
    btUndo->setEnabled(lastBatch_.has_value());
}

std::string ReviewWindow::CollectFolder() const
{
    // A chosen folder wins; otherwise the rule is asked each time, so it follows changes made
    // elsewhere.
    return chosenCollect_ ? *chosenCollect_ : collectRule_();
}

void ReviewWindow::SetCollectFolder(std::string folder)
{
    // A trailing slash is added, so "/data/collect" becomes "/data/collect/". An empty string
    // stays empty but still overrides the rule.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    chosenCollect_ = std::move(folder);
    UpdateCount();
}

void ReviewWindow::ChooseCollectFolder()
{
    // A cancelled dialog returns an empty string and keeps the current choice. encodeName turns
    // the chosen name back into the file system's bytes.
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("収集フォルダを選ぶ"), Screen(CollectFolder()));
    if (!chosen.isEmpty())
        SetCollectFolder(QFile::encodeName(chosen).toStdString());
}

std::vector<std::size_t> ReviewWindow::Targets() const
{
    // With nothing marked among the shown tiles, the action falls back to the current tile alone.
    std::vector<std::size_t> marked = model_.MarkedShown();
    if (marked.empty())
        if (const std::optional<std::size_t> current = CurrentFinding())
            marked.push_back(*current);
    return marked;
}

void ReviewWindow::TrashMarked() { RunBatch(review::BatchAction::Trash); }
void ReviewWindow::MoveMarked() { RunBatch(review::BatchAction::Move); }
void ReviewWindow::CopyMarked() { RunBatch(review::BatchAction::Copy); }

void ReviewWindow::RunBatch(review::BatchAction action)
{
    const std::vector<std::size_t> targets = Targets();
    if (targets.empty())
        return;
    // The folder is read once, so the confirmation shows exactly where the files will go.
    const std::string collect = CollectFolder();
    const std::string n = std::to_string(targets.size());
    MessageBoxRequest question;
    question.caption = "警告";
    question.buttons = MsgButtons::YesNo;
    question.defaultButton = MsgAnswer::Yes;
    std::string verb;
    switch (action) {
    case review::BatchAction::Trash:
        question.text = n + " 件のファイルをごみ箱に移動しますか？";
        verb = "ごみ箱に移動";
        break;
    case review::BatchAction::Move:
        question.text = n + " 件のファイルを収集フォルダへ移動しますか？\n移動先: " + PathTextForScreen(collect);
        verb = "移動";
        break;
    case review::BatchAction::Copy:
        question.text = n + " 件のファイルを収集フォルダへコピーしますか？\nコピー先: " + PathTextForScreen(collect);
        verb = "コピー";
        break;
    }
    if (dialogs_.Show(question) != MsgAnswer::Yes)
        return;

    // Each finding done is unmarked. If PlacedFinding gives a new place for it, that place is kept
    // so details, opening and later thumbnails follow the file.
    review::BatchResult result = review::RunBatch(action, targets, log_, collect);
    for (const review::DoneAction& d : result.done) {
        model_.SetMarked(d.finding, false);
        if (std::optional<Finding> placed = review::PlacedFinding(log_.Items()[d.finding], action, d))
            placed_[d.finding] = std::move(*placed);
    }
    MessageBoxRequest summary;
    summary.caption = result.failed.empty() ? "成功" : "エラー";
    summary.icon = result.failed.empty() ? MsgIcon::None : MsgIcon::Error;
    summary.text = n + " 件のうち " + std::to_string(result.done.size()) + " 件を" + verb + "しました。";
    summary.text += RefusalList("できなかったもの", result.failed);
    // Only a batch that did something replaces the undo. One where every file failed leaves the
    // previous batch undoable.
    if (!result.done.empty())
        lastBatch_ = std::move(result);
    // The tiles reflect the outcome before the summary dialog is shown.
    AfterStatusChange(targets);
    dialogs_.Show(summary);
}

std::string ReviewWindow::RefusalList(const char* heading,
                                      const std::vector<review::ActionRefusal>& failed) const
{
    // No failures add no text.
    if (failed.empty())
        return {};
    std::string text = "\n" + std::string(heading) + "（" + std::to_string(failed.size()) + " 件）:";
    // At most 20 are named with their reason. With 25 failures, 20 are listed and the remaining 5
    // are counted.
    for (std::size_t i = 0; i < failed.size() && i < kFailuresListed; ++i) {
        const Finding& f = log_.Items()[failed[i].finding];
        text += "\n" + PathTextForScreen(ShownPath(f)) + "\n　" + ActionFailureText(failed[i].why);
    }
    if (failed.size() > kFailuresListed)
        text += "\nほか " + std::to_string(failed.size() - kFailuresListed) + " 件";
    return text;
}

void ReviewWindow::UndoLast()
{
    if (!lastBatch_)
        return;
    const std::string n = std::to_string(lastBatch_->done.size());
    MessageBoxRequest question;
    question.caption = "警告";
    question.buttons = MsgButtons::YesNo;
    question.defaultButton = MsgAnswer::Yes;
    const char* what = lastBatch_->action == review::BatchAction::Trash  ? "ごみ箱への移動"
                       : lastBatch_->action == review::BatchAction::Move ? "収集フォルダへの移動"
                                                                        : "収集フォルダへのコピー";
    question.text = std::string("直前の") + what + "（" + n + " 件）を元に戻しますか？";
    if (dialogs_.Show(question) != MsgAnswer::Yes)
        return;
    // Each finding restored loses its placed entry, so it is shown at its logged place again. One
    // the undo refused keeps the place the batch gave it.
    const review::UndoResult result = review::UndoBatch(*lastBatch_, log_);
    std::vector<std::size_t> touched;
    for (const review::DoneAction& d : lastBatch_->done) {
        touched.push_back(d.finding);
        const bool refused = std::any_of(result.failed.begin(), result.failed.end(),
                                         [&](const review::ActionRefusal& r) { return r.finding == d.finding; });
        if (!refused)
            placed_.erase(d.finding);
    }
    // The batch is dropped even if some files could not be restored, so an undo runs only once.
    lastBatch_.reset();
    MessageBoxRequest summary;
    summary.caption = result.failed.empty() ? "成功" : "エラー";
    summary.icon = result.failed.empty() ? MsgIcon::None : MsgIcon::Error;
    summary.text = n + " 件のうち " + std::to_string(result.restored) + " 件を元に戻しました。";
    summary.text += RefusalList("戻せなかったもの", result.failed);
    AfterStatusChange(touched);
    dialogs_.Show(summary);
}

void ReviewWindow::AfterStatusChange(const std::vector<std::size_t>& touched)
{
    // A filter on what has not been acted on drops those acted on now.
    if (model_.filter() == review::Filter::NotActedOn) {
        model_.Refresh();
        Reset();
    } else
        tileModel_->ChangedAll();
    // The pictures of the files the batch touched are made again, from where each is now
    // (「もうありません」 for one that went away); the others' still stand.
    for (const std::size_t finding : touched) {
        asked_.erase(finding);   // one asked for before the action is of the file as it was
        // The cached thumbnail goes with its bytes and its age entry. The next paint asks again
        // through ThumbFor, from the place PlaceOf now gives.
        if (const auto it = thumbs_.find(finding); it != thumbs_.end()) {
            thumbBytes_ -= it->second.image.sizeInBytes();
            thumbAge_.erase(it->second.age);
            thumbs_.erase(it);
        }
    }
    UpdateCount();
    // ShowCurrent rereads the details and asks again for the large picture of the current file.
    ShowCurrent();
}

std::string ReviewWindow::ReachablePath(std::size_t finding, bool* ok)
{
    *ok = false;
    const Finding* f = model_.At(finding);
    if (!f)
        return {};
    // A host's storePath is handed over without any check on disk.
    if (f->kind == FindingKind::Host) {
        *ok = true;
        return f->storePath;
    }
    // Handed over by its path, so only while the path still leads to the file listed.
    f = PlaceOf(finding);
    UniqueFd folder;
    std::string name;
    ActionFailure why = ActionFailure::Other;
    // The identity from the log is compared only when an inode was recorded; with none, only the
    // name is checked.
    const std::optional<FileIdentity> listed =
        f->inode ? std::optional<FileIdentity>(FileIdentity{f->device, f->inode}) : std::nullopt;
    // Any failure is reported here with its reason, and the caller gets ok false and an empty
    // path.
    if (!review::ReachFinding(*f, folder, name, &why) ||
        !IsListedFile(folder.get(), name, listed ? &*listed : nullptr, &why)) {
        dialogs_.Show(StandardErrorBox("ファイルを開けません。\n" + PathTextForScreen(ShownPath(*f)) +
                                       "\n" + ActionFailureText(why)));
        return {};
    }
    *ok = true;
    return f->folder + f->name;
}

const Finding* ReviewWindow::PlaceOf(std::size_t finding) const
{
    // After a move or copy in this window the file's new place stands in for the logged one, until
    // an undo or a new scan clears it.
    if (const auto it = placed_.find(finding); it != placed_.end())
        return &it->second;
    return model_.At(finding);
}

void ReviewWindow::OpenCurrent()
{
    const std::optional<std::size_t> current = CurrentFinding();
    bool ok = false;
    // ReachablePath reports its own failure. Only an opener that fails on a reachable path gets
    // the second message.
    const std::string path = current ? ReachablePath(*current, &ok) : std::string();
    if (ok && !opener_->Open(path))
        dialogs_.Show(StandardErrorBox("開くことができませんでした。\n" + PathTextForScreen(path)));
}

void ReviewWindow::ShowCurrentInFolder()
{
    const std::optional<std::size_t> current = CurrentFinding();
    bool ok = false;
    const std::string path = current ? ReachablePath(*current, &ok) : std::string();
    if (ok && !opener_->ShowInFolder(path))
        dialogs_.Show(StandardErrorBox("開くことができませんでした。\n" + PathTextForScreen(path)));
}

bool ReviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses are looked at; every other event passes on.
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == largeWindow) {
        // In the large window, Escape, Return or Enter closes it and gives focus back to this
        // window. Other keys go on to the label.
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            largeWindow->hide();
            activateWindow();
            return true;
        }
        return false;
    }
    if (watched != tiles)
        return QWidget::eventFilter(watched, event);
    // handled decides whether the view still sees the key. Arrow keys and anything not listed stay
    // with it for moving between tiles.
    bool handled = true;
    RunGuarded(dialogs_, [&] {
        // Space toggles the mark only with no modifier keys held.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            if (const std::optional<std::size_t> f = CurrentFinding()) {
                model_.ToggleMarked(*f);
                tileModel_->Changed(*f);
            }
        } else if (key->matches(QKeySequence::SelectAll)) {
            model_.MarkAllShown();
            tileModel_->ChangedAll();
        } else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            ShowLarge();
        } else if (key->key() == Qt::Key_Delete) {
            // Delete goes through the same confirmation as the trash button.
            TrashMarked();
        } else {
            handled = false;
        }
        // Any key taken here may change marks or the targets, so the count and buttons are
        // refreshed.
        if (handled) {
            UpdateCount();
            UpdateButtons();
        }
    });
    return handled;
}

void ReviewWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Resizing changes the pane's size, so a large picture already held is refitted without asking
    // again.
    if (largeFor_)
        ShowLargePicture();
}

void ReviewWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Following the log only while shown spares the 250 ms syncs while the window is closed or
    // minimised.
    follow_->start();
    // Shown again after it was closed: the large picture is asked for anew.
    if (largeFor_ && large_.isNull() && largeState_ == PictureState::NoPicture)
        ShowCurrent();
}

void ReviewWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The timer stops on every hide, minimising included.
    follow_->stop();
    if (event->spontaneous())
        return;   // minimised, not closed
    // A closed window keeps no helper: pictures not made yet are asked for again when it
    // shows them, by a fresh one; the thumbnails made are kept.
    largeSerial_ = 0;
    // A zero large serial makes a late large picture be ignored. Clearing asked_ lets each tile
    // ask again when it is next painted.
    pictures_->EndHelper();
    asked_.clear();
}

} // namespace vx
