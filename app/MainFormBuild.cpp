// The main window's controls: kinds, places, texts, fonts, colours and start states.
#include "app/Colors.h"
#include "app/OuterSize.h"
#include "app/Fonts.h"
#include "app/GroupBox.h"
#include "app/LineList.h"
#include "app/MainForm.h"
#include "app/PanelButton.h"
#include "app/PictureBox.h"
#include "app/RadioGroup.h"
#include "app/ScanTimer.h"
#include "classify/Filters.h"
#include "export/ResultsFolder.h"
#include "platform/InstallLayout.h"
#include "scan/ScanState.h"
#include "platform/FileServices.h"
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

// The window's pictures live in a static library: their registration must be pulled in.
static void InitWindowResources() { Q_INIT_RESOURCE(resources); }

namespace vx {

namespace {

// The colours are packed integers, passed to VclColor or straight to the panels' setColor and
// setFontColor; SystemWindowText and the other System colours come from elsewhere and are not
// listed here.
constexpr std::uint32_t kYellow = 65535;          // 0x0000FFFF
constexpr std::uint32_t kBlack = 0;
constexpr std::uint32_t kFormColor = 5579281;     // 0x00552211
constexpr std::uint32_t kGroupColor = 8939093;    // 0x00886655
constexpr std::uint32_t kPreviewColor = 3351074;  // 0x00332222
constexpr std::uint32_t kBrokenMarkColor = 255;   // red
constexpr std::uint32_t kStartIdleColor = 13421738;
constexpr std::uint32_t kStopColor = 2228411;

// The folder override's mouse-release handler must see the state after the click has
// toggled the box, so it runs once the box has handled the release itself.
class ReleaseNotifyingCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
    // Empty by default, and then a release does nothing extra; BuildSettingsPanels sets it to run
    // cbTargetMouseUp behind the guard.
    std::function<void()> onMouseUp;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The base handler toggles only when the release falls on the box with the left button,
        // but onMouseUp runs after any release, so the handler must read the box's state rather
        // than assume it changed.
        QCheckBox::mouseReleaseEvent(event);
        if (onMouseUp)
            onMouseUp();
    }
};

// The disabled look keeps the style's own greyed text.
void SetTextColor(QWidget* w, const QColor& c)
{
    // WindowText, Text and ButtonText are all set, so one call suits labels, group titles, combo
    // box text and check box captions alike.
    QPalette p = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::WindowText, c);
        p.setColor(g, QPalette::Text, c);
        p.setColor(g, QPalette::ButtonText, c);
    }
    w->setPalette(p);
}

// Paints a widget's own background in one colour.
void SetBackground(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setBackgroundRole(QPalette::Window);   // buttons fill with another role by default
    // Without auto-fill a child paints nothing under itself and whatever lies behind it (such as
    // the Image1 picture) shows through.
    w->setAutoFillBackground(true);
}

// Gives a control its design name as its object name and hands the same pointer back, so creating
// and naming fit in one expression; names are plain Latin-1 text.
template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A label takes the size of its text; the background stays transparent.
QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, const QString& text,
                  const QFont& font, const QColor& color)
{
    auto* l = Named(new QLabel(text, parent), name);
    l->setFont(font);
    // Static text keeps its colour when the window is disabled (version window shown).
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setAutoFillBackground(false);
    l->move(left, top);
    // The size is taken once, from the font and text already set; a later change of text or font
    // leaves the old size unless the label is sized again.
    l->adjustSize();
    return l;
}

// A line edit with a given place and design font size; read-only ones here only show counts and
// times.
QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect place, const QString& text,
                    int fontPx, bool readOnly)
{
    auto* e = Named(new QLineEdit(text, parent), name);
    e->setGeometry(place);
    e->setFont(DesignFont(fontPx));
    e->setReadOnly(readOnly);
    return e;
}

// A list of lines at the 15-pixel design font, with word wrapping turned on.
LineList* MakeMemo(QWidget* parent, const char* name, QRect place)
{
    auto* m = Named(new LineList(parent), name);
    m->setGeometry(place);
    m->setFont(DesignFont(15));
    m->setWordWrap(true);
    return m;
}

// The 「閉じる」 button of a settings panel, raised on both bevels; its press, release and click are
// connected in WireEvents, except pClose4, which BuildWebPanel connects.
PanelButton* MakeClosePanel(QWidget* parent, const char* name, QRect place)
{
    auto* b = Named(new PanelButton(parent), name);
    b->setGeometry(place);
    b->setCaption(QStringLiteral("閉じる"));
    b->setFont(DesignFont(16));
    b->setFontColorQ(SystemWindowText());
    b->setColorQ(SystemButtonFace());
    b->setBevelOuter(Bevel::Raised);
    b->setBevelInner(Bevel::Raised);
    return b;
}

// Only the size is given here; each panel starts hidden, and CenterWindowAndPanels gives it its
// place later.
PanelButton* MakeSettingsPanel(QWidget* parent, const char* name, QSize size)
{
    auto* p = Named(new PanelButton(parent), name);
    p->resize(size);
    p->setColorQ(SystemScrollBar());
    p->setBevelOuter(Bevel::Raised);
    p->setBevelInner(Bevel::None);
    p->setFont(DesignFont(16));
    p->setFontColorQ(SystemWindowText());
    // Child controls that set no text colour of their own take this one through palette
    // inheritance.
    SetTextColor(p, SystemWindowText());
    p->hide();
    return p;
}

// Filter check boxes stand in three columns of six, in box-number order.
template <std::size_t N>
void MakeFilterBoxes(PanelButton* panel, const char* prefix,
                     const std::array<std::string_view, N>& captions,
                     std::array<QCheckBox*, N>& boxes)
{
    // N ties the captions to the boxes at compile time, so both arrays must have the same length.
    QFont bold = DesignFont(16, true);
    for (std::size_t i = 0; i < N; ++i) {
        const int k = int(i) + 1;
        auto* box = new QCheckBox(
            QString::fromUtf8(captions[i].data(), qsizetype(captions[i].size())), panel);
        box->setObjectName(QString::fromLatin1(prefix) + QString::number(k));
        box->setFont(bold);
        SetTextColor(box, SystemWindowText());
        // Box number k goes in column (k-1)/6 and row (k-1)%6: k=1 lands at (16,48), k=7 at
        // (104,48), and k=17 at (192,144), where column 2 is 16+176 and row 4 is 48+96.
        box->setGeometry(16 + 88 * ((k - 1) / 6), 48 + 24 * ((k - 1) % 6), 73, 17);
        // Every filter box starts checked.
        box->setChecked(true);
        boxes[i] = box;
    }
}

} // namespace

// Members are set up in declaration order, so drives_ and dialogs_ are ready before reporter_
// takes them; the results folder is chosen once, here.
TForm1::TForm1(const DriveMap& drives, DialogService& dialogs, const Clock& clock,
               QWidget* parent)
    : QMainWindow(parent),
      drives_(drives),
      dialogs_(dialogs),
      clock_(clock),
      reporter_(*this, dialogs, drives),
      resultsFolder_(ChooseResultsFolder(ProgramFolder(), ThisProgramIsInstalled()))
{
    // Order matters. WireEvents needs the controls and the first menu items already made.
    // BuildWebPanel needs N7 from BuildMenu. CenterWindowAndPanels moves pWeb, so it comes last.
    BuildControls();
    BuildSettingsPanels();
    BuildMenu();
    WireEvents();
    BuildWebPanel();
    BuildReportMenu();
    // Before the window is first shown, frameGeometry has no frame, so this placement uses the
    // designed outer size set in BuildControls.
    CenterWindowAndPanels();
}

TForm1::~TForm1() = default;

void TForm1::BuildControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Vexilo"));
    // Resizable, with minimise and close boxes; maximising is not offered.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // Child controls that set no font of their own inherit this 12-pixel design font.
    setFont(DesignFont(12));
    // Without a frame this is the outer size; the outer size is fitted once the window
    // system reports one.
    resize(kOuterWidth, kOuterHeight);

    // Every control except the menu bar and the timer is made a child of this client widget or of
    // a panel on it.
    client = Named(new QWidget(this), "client");
    SetBackground(client, VclColor(kFormColor));
    setCentralWidget(client);
    QWidget* c = client;

    // Beneath every other control: created first.
    InitWindowResources();
    Image1 = Named(new PictureBox(c), "Image1");
    Image1->setGeometry(0, 0, 929, 665);
    Image1->setStretch(false);
    // The ":/" path resolves only because InitWindowResources ran just above; if the resource is
    // missing, QImage is null.
    Image1->setImage(QImage(QStringLiteral(":/app/background.jpg")));

    // The title strip in the top-left corner, with the program's name as its label.
    Panel1 = Named(new PanelButton(c), "Panel1");
    Panel1->setGeometry(0, 0, 417, 41);
    Panel1->setColor(kYellow);
    Panel1->setBevelOuter(Bevel::Raised);
    Panel1->setBevelInner(Bevel::None);
    Label1 = MakeLabel(Panel1, "Label1", 12, 8, QStringLiteral("Vexilo"), DesignFont(27, true),
                       VclColor(kBlack));

    // The start button; its caption is bold and its colour is the idle colour it starts with.
    btnStart = Named(new PanelButton(c), "btnStart");
    btnStart->setGeometry(6, 56, 81, 41);
    btnStart->setCaption(QStringLiteral("調査開始"));
    btnStart->setFont(DesignFont(16, true));
    btnStart->setFontColorQ(SystemWindowText());
    btnStart->setColor(kStartIdleColor);
    btnStart->setBevelOuter(Bevel::Raised);
    btnStart->setBevelInner(Bevel::Raised);
    btnStart->setCursor(Qt::PointingHandCursor);

    pStop = Named(new PanelButton(c), "pStop");
    pStop->setGeometry(8, 112, 49, 25);
    pStop->setCaption(QStringLiteral("停止"));
    pStop->setFont(DesignFont(12, true));
    pStop->setFontColor(kBlack);
    pStop->setColor(kStopColor);
    pStop->setBevelOuter(Bevel::Raised);
    pStop->setBevelInner(Bevel::None);
    pStop->setCursor(Qt::PointingHandCursor);
    pStop->setEnabled(false);

    // The item order fixes the indices rg1 reports, and the start index is given as tmImage, so
    // reordering captions changes which target each index names.
    rg1 = Named(new RadioGroup(QStringLiteral("調査対象"),
                               {QStringLiteral("動画ファイル"), QStringLiteral("画像ファイル"),
                                QStringLiteral("アダルトサイトへのアクセス"),
                                QStringLiteral("出会い系サイトへのアクセス"),
                                QStringLiteral("不明なＷＥＢアクセス")},
                               c),
                "rg1");
    rg1->setGeometry(90, 48, 222, 121);
    rg1->setFont(DesignFont(16));
    rg1->setColor(kGroupColor);
    rg1->setFontColor(kYellow);
    rg1->setItemIndex(tmImage);

    // As with rg1, the index order is the file action order; the start item is faNone.
    rg2 = Named(new RadioGroup(QStringLiteral("ファイル操作"),
                               {QStringLiteral("ごみ箱に移動する"),
                                QStringLiteral("別フォルダに移動する"),
                                QStringLiteral("別フォルダにコピーする"), QStringLiteral("しない")},
                               c),
                "rg2");
    rg2->setGeometry(90, 169, 223, 104);
    rg2->setFont(DesignFont(16));
    rg2->setColor(kGroupColor);
    rg2->setFontColor(kYellow);
    rg2->setItemIndex(faNone);

    gb1 = Named(new GroupBox(QStringLiteral("ドライブ指定"), c), "gb1");
    gb1->setGeometry(311, 48, 106, 60);
    gb1->setFont(DesignFont(16));
    SetBackground(gb1, VclColor(kGroupColor));
    SetTextColor(gb1, VclColor(kYellow));

    cb1 = Named(new QComboBox(gb1), "cb1");
    cb1->setGeometry(28, 19, 50, 27);
    cb1->setFont(DesignFont(19));
    SetTextColor(cb1, SystemWindowText());
    // Editable so a folder or drive can be typed; NoInsert keeps typed text from being added as a
    // new item.
    cb1->setEditable(true);
    cb1->setInsertPolicy(QComboBox::NoInsert);
    QStringList driveTips;
    // There are 27 items, from 'A:' through 'Z:' plus a blank last one (index 26); for example,
    // i=2 gives "C:". Every item is 19 pixels high; only the letters get a tooltip.
    for (int i = 0; i < 27; ++i) {
        const bool letter = i < 26;
        const char ch = char('A' + i);
        cb1->addItem(letter ? QString(QChar(ch)) + QLatin1Char(':') : QString());
        cb1->setItemData(i, QSize(50, 19), Qt::SizeHintRole);
        if (!letter)
            continue;
        const auto root = drives_.Root(ch);
        // A letter with no root on this computer still appears, its tooltip saying there is no
        // drive.
        const QString where = root ? QString::fromStdString(*root) : QStringLiteral("（ドライブなし）");
        cb1->setItemData(i, where, Qt::ToolTipRole);
        // The combo box's own tooltip lists only letters that have a root; with none, it says
        // there are no drives.
        if (root)
            driveTips << QStringLiteral("%1: %2").arg(QChar(ch), where);
    }
    cb1->setToolTip(driveTips.isEmpty() ? QStringLiteral("ドライブがありません")
                                        : driveTips.join(QLatin1Char('\n')));
    // No item is selected, yet the edit line shows "A:", so the drive comes from the typed text
    // until the user picks an item.
    cb1->setCurrentIndex(-1);
    cb1->setEditText(QStringLiteral("A:"));

    chb1 = Named(new QCheckBox(QStringLiteral("画像プレビュー"), c), "chb1");
    chb1->setGeometry(448, 7, 473, 17);
    chb1->setFont(DesignFont(16));
    SetTextColor(chb1, VclColor(kYellow));
    SetBackground(chb1, VclColor(kGroupColor));
    chb1->setChecked(false);
    chb1->setCursor(Qt::PointingHandCursor);

    // The dark preview area; its 64-pixel bold font uses kBrokenMarkColor as its text colour.
    Panel2 = Named(new PanelButton(c), "Panel2");
    Panel2->setGeometry(448, 24, 473, 337);
    Panel2->setColor(kPreviewColor);
    Panel2->setBevelOuter(Bevel::None);
    Panel2->setBevelInner(Bevel::None);
    Panel2->setFont(DesignFont(64, true));
    Panel2->setFontColor(kBrokenMarkColor);
    // Image2 covers Panel2 exactly and stretches each picture to 473 by 337.
    Image2 = Named(new PictureBox(Panel2), "Image2");
    Image2->setGeometry(0, 0, 473, 337);
    Image2->setStretch(true);

    // The read-only found-file count and elapsed-time boxes, with Label3 and Label5 beside them.
    Edit1 = MakeEdit(c, "Edit1", {112, 286, 89, 27}, QStringLiteral("0"), 19, true);
    Edit2 = MakeEdit(c, "Edit2", {288, 286, 145, 27}, QStringLiteral("0時間0分0秒"), 19, true);

    Memo1 = MakeMemo(c, "Memo1", {8, 400, 913, 121});
    // The results list starts with one empty line, not with none.
    Memo1->addLine("");

    // The save button starts disabled.
    btSave = Named(new QPushButton(QStringLiteral("保存実行"), c), "btSave");
    btSave->setGeometry(864, 372, 59, 25);
    btSave->setFont(DesignFont(12));
    btSave->setEnabled(false);
    btSave->setCursor(Qt::PointingHandCursor);

    Memo2 = MakeMemo(c, "Memo2", {8, 568, 393, 89});
    // Edit3 sits beside the 「階層」 label and Edit5 beside 「アクセス回数」; both start at zero.
    Edit3 = MakeEdit(c, "Edit3", {354, 540, 47, 24}, QStringLiteral("0"), 16, true);
    Memo3 = MakeMemo(c, "Memo3", {408, 568, 513, 89});
    Edit5 = MakeEdit(c, "Edit5", {824, 540, 97, 24}, QStringLiteral("0"), 16, true);

    const QFont labelFont = DesignFont(16);
    const QColor yellow = VclColor(kYellow);
    Label3 = MakeLabel(c, "Label3", 8, 292, QStringLiteral("検出ファイル数"), labelFont, yellow);
    Label5 = MakeLabel(c, "Label5", 224, 292, QStringLiteral("経過時間"), labelFont, yellow);
    Label2 = MakeLabel(c, "Label2", 8, 380, QStringLiteral("検出ファイルの格納場所とファイルサイズ"),
                       labelFont, yellow);
    Label4 = MakeLabel(c, "Label4", 756, 380, QStringLiteral("ファイルに保存"), labelFont, yellow);
    Label7 = MakeLabel(c, "Label7", 16, 548, QStringLiteral("アクセス中のフォルダ"), labelFont, yellow);
    Label6 = MakeLabel(c, "Label6", 320, 548, QStringLiteral("階層"), labelFont, yellow);
    Label8 = MakeLabel(c, "Label8", 416, 548, QStringLiteral("アクセス中のファイル"), labelFont, yellow);
    Label21 = MakeLabel(c, "Label21", 726, 548, QStringLiteral("アクセス回数"), labelFont, yellow);

    // Timer1 has a 1 ms interval, starts disabled, and is owned by the window.
    Timer1 = Named(new ScanTimer(this), "Timer1");
    Timer1->setInterval(1);
    Timer1->setEnabled(false);
}

void TForm1::BuildSettingsPanels()
{
    QWidget* c = client;
    const QFont font = DesignFont(16);
    const QColor text = SystemWindowText();

    // Created in back-to-front order: pFilter2 lies over pFilter1 over pAddress, and all
    // three over every other control.
    pAddress = MakeSettingsPanel(c, "pAddress", {577, 329});
    // The release-notifying kind is used so that cbTargetMouseUp sees the box already toggled.
    auto* target = Named(new ReleaseNotifyingCheckBox(QStringLiteral("調査対象のフォルダを指定"),
                                                      pAddress),
                         "cbTarget");
    // The check box is a child of the window, so the captured this never outlives the check box.
    target->onMouseUp = [this] { Guarded([this] { cbTargetMouseUp(); }); };
    cbTarget = target;
    cbTarget->setGeometry(16, 24, 233, 17);
    cbTarget->setFont(DesignFont(16, true));
    SetTextColor(cbTarget, text);
    cbTarget->setChecked(false);
    edt_AddressSet = MakeEdit(
        pAddress, "edt_AddressSet", {16, 48, 545, 24},
        QStringLiteral("/Documents and Settings/Owner/Local Settings/Temporary Internet Files/"),
        16, false);
    edt_AddressSet->setCursorPosition(0);   // show the path from its beginning
    // The folder edit starts disabled, matching cbTarget, which starts unchecked.
    edt_AddressSet->setEnabled(false);
    MakeLabel(pAddress, "Label19", 24, 88, QStringLiteral("※"), font, text);
    MakeLabel(pAddress, "Label23", 40, 88,
              QStringLiteral("チェックボックスにチェックを入れるとフォルダ指定が有効になります。"),
              font, text);
    MakeLabel(pAddress, "Label28", 40, 112,
              QStringLiteral("画像や動画の調査でフォルダを指定したい場合に使用できます。"), font,
              text);
    MakeLabel(pAddress, "Label12", 40, 152,
              QStringLiteral("Ｉnternet Explorer 関連のフォルダのみ対象にとしたい場合は、すでに設定"),
              font, text);
    MakeLabel(pAddress, "Label25", 40, 176,
              QStringLiteral("しているフォルダパスのまま調査を実行してください。"), font, text);
    MakeLabel(pAddress, "Label26", 40, 200,
              QStringLiteral("ＩＥ以外のネットブラウザの関連フォルダを対象としたい場合は、任意のパ"),
              font, text);
    MakeLabel(pAddress, "Label27", 40, 224, QStringLiteral("スを指定してください。"), font, text);
    pClose1 = MakeClosePanel(pAddress, "pClose1", {456, 272, 89, 33});

    pFilter1 = MakeSettingsPanel(c, "pFilter1", {361, 257});
    MakeLabel(pFilter1, "Label29", 112, 16, QStringLiteral("動画フィルタの設定"),
              DesignFont(16, true), text);
    MakeFilterBoxes(pFilter1, "cbMov", kVideoFilterCaptions, cbMov);
    pClose2 = MakeClosePanel(pFilter1, "pClose2", {248, 208, 89, 33});

    pFilter2 = MakeSettingsPanel(c, "pFilter2", {361, 257});
    MakeLabel(pFilter2, "Label30", 112, 16, QStringLiteral("画像フィルタの設定"),
              DesignFont(16, true), text);
    MakeFilterBoxes(pFilter2, "cbImg", kImageFilterCaptions, cbImg);
    pClose3 = MakeClosePanel(pFilter2, "pClose3", {248, 208, 89, 33});
    // The content and look boxes are added before the panels are raised, so they take the same
    // stacking.
    BuildContentBoxes();
    BuildLookBoxes();

    // Raising again after every other control exists restores the back-to-front order, pFilter2
    // topmost of the three.
    pAddress->raise();
    pFilter1->raise();
    pFilter2->raise();
}

// The four menus and their first items; N11 is appended later by BuildWebPanel.
void TForm1::BuildMenu()
{
    MainMenu1 = Named(new QMenuBar(this), "MainMenu1");
    setMenuBar(MainMenu1);
    // The menu and its title action share one object name, so a lookup by design name finds
    // either.
    auto menu = [this](const char* name, const QString& title) {
        QMenu* m = MainMenu1->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };
    auto item = [](QMenu* m, const char* name, const QString& title) {
        QAction* a = m->addAction(title);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    N1 = menu("N1", QStringLiteral("ファイル"));
    N5 = item(N1, "N5", QStringLiteral("終了"));
    N2 = menu("N2", QStringLiteral("編集"));
    N6 = item(N2, "N6", QStringLiteral("検出結果を保存"));
    N7 = menu("N7", QStringLiteral("設定"));
    N10 = item(N7, "N10", QStringLiteral("フォルダ指定"));
    N8 = item(N7, "N8", QStringLiteral("動画フィルタ"));
    N9 = item(N7, "N9", QStringLiteral("画像フィルタ"));
    N3 = menu("N3", QStringLiteral("ヘルプ"));
    N4 = item(N3, "N4", QStringLiteral("バージョン"));
}

void TForm1::WireEvents()
{
    // Wraps a member handler so that a failure is shown through Guarded, not thrown out of the Qt
    // event loop.
    auto guarded = [this](void (TForm1::*handler)()) {
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(btnStart, &PanelButton::mouseDown, this, guarded(&TForm1::btnStartMouseDown));
    connect(btnStart, &PanelButton::clicked, this, guarded(&TForm1::btnStartClick));
    connect(btnStart, &PanelButton::mouseUp, this, guarded(&TForm1::btnStartMouseUp));
    connect(pStop, &PanelButton::mouseDown, this, guarded(&TForm1::pStopMouseDown));
    connect(pStop, &PanelButton::clicked, this, guarded(&TForm1::pStopClick));
    connect(pStop, &PanelButton::mouseUp, this, guarded(&TForm1::pStopMouseUp));
    // The press and release of the close buttons change only their look, and are connected without
    // the guard.
    for (PanelButton* b : {pClose1, pClose2, pClose3}) {
        connect(b, &PanelButton::mouseDown, this, [this, b] { pCloseMouseDown(b); });
        connect(b, &PanelButton::mouseUp, this, [this, b] { pCloseMouseUp(b); });
    }
    connect(pClose1, &PanelButton::clicked, this, guarded(&TForm1::pClose1Click));
    connect(pClose2, &PanelButton::clicked, this, guarded(&TForm1::pClose2Click));
    connect(pClose3, &PanelButton::clicked, this, guarded(&TForm1::pClose3Click));
    connect(btSave, &QPushButton::clicked, this, guarded(&TForm1::btSaveClick));
    // The timer tick is the only handler here connected directly, without Guarded.
    connect(Timer1, &ScanTimer::timeout, this, &TForm1::Timer1Timer);
    connect(N5, &QAction::triggered, this, guarded(&TForm1::N5Click));
    connect(N6, &QAction::triggered, this, guarded(&TForm1::N6Click));
    connect(N10, &QAction::triggered, this, guarded(&TForm1::N10Click));
    connect(N8, &QAction::triggered, this, guarded(&TForm1::N8Click));
    connect(N9, &QAction::triggered, this, guarded(&TForm1::N9Click));
    connect(N4, &QAction::triggered, this, guarded(&TForm1::N4Click));
}

// Example: a 1920 by 1080 screen and a 939 by 720 outer size give the window (960-469, 540-360) =
// (491,180). A 577 by 329 address panel gets (469-288, 360-164) = (181,196). A 361-wide filter
// panel gets (313-180, 0) = (133,0). A screen smaller than the window gives negative positions.
TForm1::Placement TForm1::ComputePlacement(QSize screen, QSize outer, QSize addressPanel,
                                           QSize filterPanel1, QSize filterPanel2)
{
    // Each operand is divided on its own (truncating toward zero) before subtracting.
    Placement p;
    p.window = {screen.width() / 2 - outer.width() / 2, screen.height() / 2 - outer.height() / 2};
    p.address = {outer.width() / 2 - addressPanel.width() / 2,
                 outer.height() / 2 - addressPanel.height() / 2};
    p.filter1 = {outer.width() / 3 - filterPanel1.width() / 2, 0};
    p.filter2 = {outer.width() / 3 - filterPanel2.width() / 2, 0};
    return p;
}

void TForm1::CenterWindowAndPanels()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen, the window's own frame size stands in, which puts the window at
    // (0,0).
    CenterWindowAndPanels(screen ? screen->geometry().size() : frameGeometry().size());
}

void TForm1::CenterWindowAndPanels(QSize screen)
{
    const Placement p = ComputePlacement(screen, frameGeometry().size(), pAddress->size(),
                                         pFilter1->size(), pFilter2->size());
    move(p.window);   // a window's position is that of its frame
    pAddress->move(p.address);
    pFilter1->move(p.filter1);
    pFilter2->move(p.filter2);
    // pWeb is the same size as pAddress, so it takes the address panel's place.
    pWeb->move(p.address);
}

void TForm1::showEvent(QShowEvent* event)
{
    // The base handler runs first; outerSize_ is then told on every show, not only the first.
    QMainWindow::showEvent(event);
    outerSize_.WindowShown();
}

// The web-survey panel, made like the folder panel and stacked above every other panel,
// with its menu item below 「画像フィルタ」.
void TForm1::BuildWebPanel()
{
    const QColor text = SystemWindowText();
    // Same size and look as the folder panel, created last, so it lies above every other panel.
    pWeb = MakeSettingsPanel(client, "pWeb", {577, 329});
    Label31 = MakeLabel(pWeb, "Label31", 16, 16, QStringLiteral("WEB調査の範囲"),
                        DesignFont(16, true), text);
    // Each web box starts unchecked, with a bold caption across the panel's width.
    auto box = [&](const char* name, int top, const QString& caption) {
        auto* b = Named(new QCheckBox(caption, pWeb), name);
        b->setGeometry(16, top, 545, 17);
        b->setFont(DesignFont(16, true));
        SetTextColor(b, text);
        b->setChecked(false);
        return b;
    };
    cbWebUsers = box("cbWebUsers", 48,
                     QStringLiteral("すべてのユーザーとWindowsのCookieフォルダを調べる"));
    cbWebContent = box("cbWebContent", 80, QStringLiteral("Cookieファイルの中のサイト名でも判定する"));
    cbWebBrowsers = box("cbWebBrowsers", 112,
                        QStringLiteral("Firefox・Chrome・EdgeのCookieと履歴も調べる"));
    Label32 = MakeLabel(
        pWeb, "Label32", 24, 152,
        QStringLiteral("※チェックがなければ、OwnerのCookieフォルダだけをファイル名で判定します。"),
        DesignFont(16), text);
    pClose4 = MakeClosePanel(pWeb, "pClose4", {456, 272, 89, 33});
    pWeb->raise();

    // BuildMenu must have run already, for N7 must exist; appended after N9, the item lands below
    // 「画像フィルタ」.
    N11 = N7->addAction(QStringLiteral("WEB調査の範囲"));
    N11->setObjectName(QStringLiteral("N11"));
    connect(N11, &QAction::triggered, this, [this] { Guarded([this] { N11Click(); }); });
    // pClose4 did not exist when WireEvents ran, so its press, release and click are connected
    // here, in the same way as the other close buttons.
    connect(pClose4, &PanelButton::mouseDown, this, [this] { pCloseMouseDown(pClose4); });
    connect(pClose4, &PanelButton::mouseUp, this, [this] { pCloseMouseUp(pClose4); });
    connect(pClose4, &PanelButton::clicked, this, [this] { Guarded([this] { pClose4Click(); }); });
}

} // namespace vx
