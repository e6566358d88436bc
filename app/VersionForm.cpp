#include "app/VersionForm.h"
#include "app/Colors.h"
#include "app/OuterSize.h"
#include "app/Fonts.h"
#include <QCloseEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace vx {

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, const QString& text,
                  const QFont& font)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(font);
    l->move(left, top);
    l->adjustSize();
    return l;
}

} // namespace

TForm2::TForm2(QWidget* mainWindow)
    : QWidget(mainWindow,
              // A dialog of the main window with a title bar and no system menu: no close,
              // minimise or maximise box.
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("バージョン"));
    if (mainWindow) {
        // Tells the window manager what the disabled main window already means: input goes
        // here, and this window stays above its owner.
        setWindowModality(Qt::WindowModal);
        mainWindow->installEventFilter(this);
    }
    setFont(DesignFont(12));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, SystemButtonFace());
    pal.setColor(QPalette::WindowText, SystemWindowText());
    setPalette(pal);
    setAutoFillBackground(true);
    resize(kOuterWidth, kOuterHeight);
    move(299, 178);

    const QFont text16 = DesignFont(16);
    Label1 = MakeLabel(this, "Label1", 8, 8, QStringLiteral("Vexilo"), DesignFont(16, true));
    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 24, 241, 105);
    Label2 = MakeLabel(GroupBox1, "Label2", 8, 16, QStringLiteral("バージョン"), text16);
    lb_Ver2 = MakeLabel(GroupBox1, "lb_Ver2", 88, 16, QStringLiteral("：1.00"), text16);
    Label5 = MakeLabel(GroupBox1, "Label5", 8, 41, QStringLiteral("リリース"), text16);
    Label7 = MakeLabel(GroupBox1, "Label7", 88, 40, QStringLiteral("：2010年04月04日"), text16);
    Label8 = MakeLabel(GroupBox1, "Label8", 8, 65, QStringLiteral("製作者"), text16);
    Label9 = MakeLabel(GroupBox1, "Label9", 88, 64, QStringLiteral("：Vexilo 開発チーム"), text16);
    Button1 = new QPushButton(QStringLiteral("閉じる"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(176, 144, 65, 33);
    Button1->setFont(DesignFont(15));
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);

    // The version shown is the program's own, whatever the layout carried.
    lb_Ver2->setText(QStringLiteral(": 1.01"));
    lb_Ver2->adjustSize();
}

void TForm2::Button1Click()
{
    setVisible(false);
    ReleaseMainWindow();
    if (mainWindow_) {
        mainWindow_->raise();
        mainWindow_->activateWindow();
    }
}

void TForm2::ReleaseMainWindow()
{
    if (mainWindow_)
        mainWindow_->setEnabled(true);
}

void TForm2::TakenAwayByWindowSystem()
{
    // Hidden by the window system, the window is no longer visible but not hidden either,
    // and showing it would do nothing: it is hidden as the close button hides it.
    if (!isHidden())
        setVisible(false);
    ReleaseMainWindow();
    // A main window minimised together with this one stays where the user put it. The
    // window manager is still busy with the minimising: the focus is asked for afterwards.
    QTimer::singleShot(100, this, [this] {
        if (mainWindow_ && mainWindow_->isVisible() && !mainWindow_->isMinimized() &&
            !isVisible()) {
            mainWindow_->raise();
            mainWindow_->activateWindow();
        }
    });
}

void TForm2::setVisible(bool visible)
{
    // Minimised by the window system when it was last shown, it comes back as a normal
    // window. Not cleared while hidden: on X11 that maps the window, which the window
    // manager would frame again (and restore a main window the user has minimised).
    if (visible && (windowState() & Qt::WindowMinimized))
        setWindowState(windowState() & ~Qt::WindowMinimized);
    QWidget::setVisible(visible);
}

void TForm2::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hide the program asked for marks the widget hidden before this event comes.
    if (event->spontaneous() || !isHidden()) {
        // Minimised or unmapped by the window system; dealt with once its event is done.
        QMetaObject::invokeMethod(this, &TForm2::TakenAwayByWindowSystem, Qt::QueuedConnection);
        return;
    }
    ReleaseMainWindow();
}

void TForm2::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        // Disabling the main window reaches its child windows too; this one must stay
        // usable, or nothing could close it.
        setEnabled(true);
    } else if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        QMetaObject::invokeMethod(this, &TForm2::TakenAwayByWindowSystem, Qt::QueuedConnection);
    }
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    // A click on the disabled main window may make the window manager raise it: this
    // window comes back on top of it.
    if (watched == mainWindow_ && event->type() == QEvent::WindowActivate && isVisible() &&
        !isMinimized()) {
        raise();
        activateWindow();
    }
    return QWidget::eventFilter(watched, event);
}

void TForm2::closeEvent(QCloseEvent* event)
{
    // A close by the window system (a key or the desktop's own menu) must not leave the
    // main window disabled for good: it counts as the close button.
    event->ignore();
    Button1Click();
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    // Esc closes it, as it closes the desktop's dialogs; it reaches here from the button too.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        Button1Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    outerSize_.WindowShown();
}

} // namespace vx
