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
class TForm2 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOuterWidth = 267;
    static constexpr int kOuterHeight = 228;

    // `mainWindow` is enabled and brought to the front again when this window closes.
    explicit TForm2(QWidget* mainWindow = nullptr);

    void Button1Click();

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
    void showEvent(QShowEvent* event) override;

private:

    QPointer<QWidget> mainWindow_;
    OuterSize outerSize_{this, QSize(kOuterWidth, kOuterHeight)};
};

} // namespace vx
