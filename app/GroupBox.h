#pragma once
#include <QGroupBox>

namespace vx {

// A group box drawn like the radio groups beside it: its frame stays visible on the
// group's colour and its caption sits inside its own edge.
class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit GroupBox(const QString& title, QWidget* parent = nullptr) : QGroupBox(title, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vx
