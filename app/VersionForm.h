#pragma once
#include "app/OuterSize.h"
#include <QPointer>
#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;

namespace vx {

// The version window. It is shown while the main window is disabled, which makes it act as
// a modal dialog without running a nested event loop: the scan timer keeps ticking.
// It belongs to the main window (a dialog transient for it, kept above it) and never
// leaves it disabled: however it disappears, the main window is enabled again.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOuterWidth = 267;
    static constexpr int kOuterHeight = 228;

    // `mainWindow` is enabled and brought to the front again when this window closes.
    explicit TForm2(QWidget* mainWindow = nullptr);

    void Button1Click();
    void setVisible(bool visible) override;

    QLabel* Label1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lb_Ver2 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window system minimised or hid the window against its hints: it counts as closed.
    void TakenAwayByWindowSystem();
    void ReleaseMainWindow();

    QPointer<QWidget> mainWindow_;
    OuterSize outerSize_{this, QSize(kOuterWidth, kOuterHeight)};
};

} // namespace vx
