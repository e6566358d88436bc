// The main window on a screen scaled to 200 %: every control keeps its designed place in
// logical pixels, no control or text is cut or overlaps another, and the window is drawn
// at twice the pixels.
#include "app/Colors.h"
#include "tests/support/MainFormFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWindow>

#include <cstdlib>

using vxtest::MainFormTest;

namespace {

// Before main() makes the application object, which reads the scale once.
const bool scaledScreen = [] {
    setenv("QT_SCALE_FACTOR", "2", 1);
    return true;
}();

bool Visible(const QWidget* w, const QWidget* top)
{
    for (; w && w != top; w = w->parentWidget())
        if (w->isHidden())
            return false;
    return true;
}

TEST_F(MainFormTest, TwiceScaledScreenKeepsTheDesignedLayout)
{
    ASSERT_TRUE(scaledScreen);
    ASSERT_DOUBLE_EQ(form->windowHandle()->devicePixelRatio(), 2.0);

    struct Case {
        const char* name;
        QRect place;
    } cases[] = {
        {"btnStart", {6, 56, 81, 41}},  {"pStop", {8, 112, 49, 25}},
        {"rg1", {90, 48, 222, 121}},    {"rg2", {90, 169, 223, 104}},
        {"gb1", {311, 48, 106, 60}},    {"cb1", {28, 19, 50, 27}},
        {"chb1", {448, 7, 473, 17}},    {"Panel2", {448, 24, 473, 337}},
        {"Edit1", {112, 286, 89, 27}},  {"Edit2", {288, 286, 145, 27}},
        {"Memo1", {8, 400, 913, 121}},  {"btSave", {864, 372, 59, 25}},
        {"Memo2", {8, 568, 393, 89}},   {"Edit3", {354, 540, 47, 24}},
        {"Memo3", {408, 568, 513, 89}}, {"Edit5", {824, 540, 97, 24}},
    };
    for (const Case& c : cases) {
        const auto* w = form->findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), c.place) << c.name;
    }
}

TEST_F(MainFormTest, TwiceScaledScreenCutsAndOverlapsNothing)
{
    // Radio buttons: inside their group, apart from each other, their text whole.
    for (const char* group : {"rg1", "rg2"}) {
        const auto* g = form->findChild<QWidget*>(QString::fromLatin1(group));
        ASSERT_NE(g, nullptr);
        const QList<QRadioButton*> items = g->findChildren<QRadioButton*>();
        ASSERT_FALSE(items.isEmpty());
        for (const QRadioButton* a : items) {
            EXPECT_TRUE(g->rect().contains(a->geometry())) << a->text().toStdString();
            // The text's ink fits where the style draws it, right of the indicator.
            QStyleOptionButton opt;
            opt.initFrom(a);
            opt.text = a->text();
            const QRect text = a->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, a);
            EXPECT_LE(a->fontMetrics().tightBoundingRect(a->text()).right(), text.width())
                << a->text().toStdString();
            EXPECT_LE(a->fontMetrics().height(), a->height()) << a->text().toStdString();
            for (const QRadioButton* b : items) {
                if (a != b) {
                    EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                        << a->text().toStdString() << " / " << b->text().toStdString();
                }
            }
        }
    }
    // Every shown label shows its whole text.
    for (const QLabel* label : form->findChildren<QLabel*>()) {
        if (!Visible(label, form.get()) || label->text().isEmpty())
            continue;
        EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
        EXPECT_LE(label->sizeHint().height(), label->height()) << label->text().toStdString();
    }
    // The drive box's field holds its whole "A:".
    const auto* cb1 = form->findChild<QComboBox*>(QStringLiteral("cb1"));
    ASSERT_NE(cb1, nullptr);
    ASSERT_NE(cb1->lineEdit(), nullptr);
    EXPECT_EQ(cb1->currentText(), QStringLiteral("A:"));
    EXPECT_GE(cb1->lineEdit()->width(),
              cb1->lineEdit()->fontMetrics().horizontalAdvance(QStringLiteral("A:")));
}

TEST_F(MainFormTest, TwiceScaledScreenDrawsTheWindowAtTwiceThePixels)
{
    const QPixmap shot = form->grab();
    EXPECT_DOUBLE_EQ(shot.devicePixelRatio(), 2.0);
    EXPECT_EQ(shot.size(), form->size() * 2);
    // The start panel's resting colour at its designed place, in device pixels.
    const QImage image = shot.toImage();
    const auto* btnStart = form->findChild<QWidget*>(QStringLiteral("btnStart"));
    ASSERT_NE(btnStart, nullptr);
    const QPoint corner = btnStart->mapTo(form.get(), QPoint(6, 6)) * 2;
    EXPECT_EQ(image.pixelColor(corner), vx::VclColor(13421738)) << corner.x() << "," << corner.y();
}

} // namespace
