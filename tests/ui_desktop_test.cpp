// The program on a desktop: the version window as a dialog of the main window that can
// never leave it disabled, and one proportional interface font in every window and menu.
#include "app/AppIdentity.h"
#include "app/Fonts.h"
#include "app/QtTexts.h"
#include "app/VersionForm.h"
#include "tests/support/MainFormFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QToolTip>
#include <QWindow>

#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace vx;
using vxtest::MainFormTest;

namespace {

class VersionWindowTest : public MainFormTest {
protected:
    std::unique_ptr<TForm2> form2;

    void SetUp() override
    {
        MainFormTest::SetUp();
        form2 = std::make_unique<TForm2>(form.get());
        form->SetVersionForm(form2.get());
    }
    void TearDown() override
    {
        form2.reset();
        MainFormTest::TearDown();
    }

    void Open()
    {
        form->N4->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form2.get()));
        ASSERT_TRUE(form2->isVisible());
        ASSERT_FALSE(form->isEnabled());
    }
};

TEST_F(VersionWindowTest, IsADialogOwnedByTheMainWindow)
{
    EXPECT_TRUE(form2->isWindow());
    EXPECT_EQ(form2->parentWidget(), form.get());
    EXPECT_EQ(form2->windowType(), Qt::Dialog);
    EXPECT_EQ(form2->windowModality(), Qt::WindowModal);
    for (Qt::WindowType hint : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint,
                                Qt::WindowStaysOnTopHint})
        EXPECT_FALSE(form2->windowFlags() & hint) << hint;
    EXPECT_TRUE(form2->windowFlags() & Qt::WindowTitleHint);

    Open();
    // What the window manager sees: transient for the main window.
    ASSERT_NE(form2->windowHandle(), nullptr);
    EXPECT_EQ(form2->windowHandle()->transientParent(), form->windowHandle());
    EXPECT_EQ(form2->windowHandle()->modality(), Qt::WindowModal);
    // Still where it was designed, in screen coordinates, and usable itself.
    EXPECT_EQ(form2->frameGeometry().topLeft(), QPoint(299, 178));
    EXPECT_TRUE(form2->isEnabled());
    EXPECT_TRUE(form2->Button1->isEnabled());
}

TEST_F(VersionWindowTest, HoweverItDisappearsTheMainWindowIsEnabledAgain)
{
    struct Case {
        const char* how;
        std::function<void(TForm2&)> takeAway;
    } cases[] = {
        {"its close button", [](TForm2& f) { QTest::mouseClick(f.Button1, Qt::LeftButton); }},
        {"a close by the window system", [](TForm2& f) { f.close(); }},
        {"hidden by the program", [](TForm2& f) { f.hide(); }},
        // The platform window minimised as a window manager does it: the widget sees a
        // spontaneous hide and a state change.
        {"minimised by the window system",
         [](TForm2& f) { f.windowHandle()->setWindowState(Qt::WindowMinimized); }},
        {"minimised by the program", [](TForm2& f) { f.showMinimized(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Open();
        c.takeAway(*form2);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->isEnabled());
        EXPECT_FALSE(form2->isVisible());

        // Opened again, it is the same window, shown normally, and disables the main
        // window again.
        Open();
        EXPECT_FALSE(form2->isMinimized());
        EXPECT_EQ(form2->lb_Ver2->text(), ": 1.01");
        QTest::mouseClick(form2->Button1, Qt::LeftButton);
        EXPECT_TRUE(form->isEnabled());
    }
}

TEST_F(VersionWindowTest, TimerKeepsTickingWhileItIsShown)
{
    // The version window is not run as a nested loop: the main window's timer goes on.
    int ticks = 0;
    HoldTicks();
    QObject::connect(form->Timer1, &ScanTimer::timeout, form.get(), [&ticks] { ++ticks; });
    Open();
    form->Timer1->setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 2000);
    form->Timer1->setEnabled(false);
    EXPECT_TRUE(form2->isVisible());
}

// ---------------------------------------------------------------- the drive group

int Contrast(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

TEST_F(MainFormTest, DriveGroupShowsItsFrameAndCaptionLikeTheRadioGroups)
{
    const QImage drive = form->gb1->grab().toImage();
    const QImage target = form->rg1->grab().toImage();
    const QColor background = form->gb1->palette().color(QPalette::Window);
    const int middle = drive.height() / 2;
    // The same frame lines as the target group's, on the left, right and bottom edges,
    // each clearly set off from the group's colour.
    struct Edge {
        const char* where;
        QPoint inDrive, inTarget;
    } edges[] = {
        {"left", {0, middle}, {0, target.height() / 2}},
        {"left, inner line", {1, middle}, {1, target.height() / 2}},
        {"right", {drive.width() - 2, middle}, {target.width() - 2, target.height() / 2}},
        {"bottom", {drive.width() / 2, drive.height() - 2}, {target.width() / 2, target.height() - 2}},
    };
    for (const Edge& e : edges) {
        const QColor line = drive.pixelColor(e.inDrive);
        EXPECT_EQ(line, target.pixelColor(e.inTarget)) << e.where;
        EXPECT_GT(Contrast(line, background), 90) << e.where;
    }
    // The caption starts inside the group's own edge, as the radio groups' captions do:
    // nothing of it in the first columns.
    const int captionHeight = form->gb1->fontMetrics().height();
    const QColor yellow = form->gb1->palette().color(QPalette::WindowText);
    auto captionPixelsIn = [&](const QImage& img, int fromX, int toX) {
        int n = 0;
        for (int y = 0; y < captionHeight; ++y)
            for (int x = fromX; x < toX; ++x)
                n += Contrast(img.pixelColor(x, y), yellow) < 150;
        return n;
    };
    EXPECT_EQ(captionPixelsIn(drive, 0, 7), 0);
    EXPECT_GT(captionPixelsIn(drive, 8, drive.width()), 20);
    EXPECT_EQ(captionPixelsIn(drive, 0, 7), captionPixelsIn(target, 0, 7));
}

// ---------------------------------------------------------------- the application icon

TEST(ApplicationIcon, EverySizeDrawnAndTheDesigned16ColourIcon)
{
    const QIcon icon = ApplicationIcon();
    QList<QSize> sizes = icon.availableSizes();
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    EXPECT_EQ(sizes, (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128},
                                   {256, 256}}));
    for (const QSize& size : sizes) {
        const QImage image = icon.pixmap(size).toImage();
        EXPECT_EQ(image.size(), size);
        EXPECT_TRUE(image.hasAlphaChannel()) << size.width();
    }
    // The designed icon: 32 x 32 with at most 16 colours, transparency included.
    const QImage designed(QStringLiteral(":/app/icons/32.png"));
    ASSERT_FALSE(designed.isNull());
    EXPECT_EQ(designed.format(), QImage::Format_Indexed8);
    EXPECT_LE(designed.colorCount(), 16);
    QSet<QRgb> used;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            used.insert(designed.pixel(x, y));
    EXPECT_LE(used.size(), 16);
    EXPECT_GE(used.size(), 8);   // a picture, not a blank

    InstallApplicationIdentity();
    EXPECT_EQ(QGuiApplication::desktopFileName(), "io.github.vexilo.Vexilo");
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

// ---------------------------------------------------------------- Qt's own texts

TEST_F(MainFormTest, TextFieldPopUpMenuIsJapaneseWhenQtTranslationsAreInstalled)
{
    if (!InstallJapaneseQtTexts())
        GTEST_SKIP() << "Qt's Japanese translations are not installed (qt6-translations-l10n)";
    std::unique_ptr<QMenu> menu(form->edt_AddressSet->createStandardContextMenu());
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    ASSERT_FALSE(texts.isEmpty());
    for (const QString& t : texts) {
        bool hasJapanese = false;
        for (QChar c : t)
            hasJapanese |= c.unicode() >= 0x3000;
        EXPECT_TRUE(hasJapanese) << t.toStdString();
    }
}

// ---------------------------------------------------------------- one interface font

bool IsDesignFace(const QFont& font, QString* family)
{
    const QFontInfo info(font);
    *family = info.family();
    const QStringList faces{QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                            QStringLiteral("IPA Pゴシック"), QStringLiteral("Noto Sans CJK JP")};
    return faces.contains(info.family()) && !info.fixedPitch();
}

// The application object installs the font before any window is built.
class InterfaceFontTest : public VersionWindowTest {
protected:
    QFont before = QApplication::font();
    void SetUp() override
    {
        InstallInterfaceFont();
        VersionWindowTest::SetUp();
    }
    void TearDown() override
    {
        VersionWindowTest::TearDown();
        QApplication::setFont(before);
    }
};

TEST_F(InterfaceFontTest, EveryWindowAndMenuUsesTheProportionalInterfaceFont)
{
    EXPECT_EQ(QApplication::font().pixelSize(), 12);

    QMessageBox box(form.get());
    box.setText(QStringLiteral("検出結果を保存できませんでした。"));
    auto* boxLabel = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QMenu contextMenu(form.get());   // e.g. a text field's own pop-up menu

    struct Case {
        const char* what;
        QFont font;
    } cases[] = {
        {"main window", form->font()},
        {"version window", form2->font()},
        {"menu bar", form->MainMenu1->font()},
        {"menu ファイル", form->N1->font()},
        {"menu 編集", form->N2->font()},
        {"menu 設定", form->N7->font()},
        {"menu ヘルプ", form->N3->font()},
        {"pop-up menu", contextMenu.font()},
        {"drive list", form->cb1->view()->font()},
        {"message box", box.font()},
        {"message box text", boxLabel ? boxLabel->font() : QFont(QStringLiteral("none"))},
        {"tool tip", QToolTip::font()},
    };
    for (const Case& c : cases) {
        QString family;
        EXPECT_TRUE(IsDesignFace(c.font, &family)) << c.what << ": " << family.toStdString();
    }
    // Pop-up menus take the interface size, not the desktop's.
    EXPECT_EQ(form->N1->font().pixelSize(), 12);
    EXPECT_EQ(contextMenu.font().pixelSize(), 12);
}

} // namespace
