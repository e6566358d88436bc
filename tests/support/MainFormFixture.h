#pragma once
// A main window on the offscreen platform with a drive map of temp folders, scripted
// message boxes and a settable clock; helpers that press and release mouse buttons on it
// the way a user would (through the window, so grabs and double clicks are real).
#include "app/LineList.h"
#include "app/MainForm.h"
#include "app/PanelButton.h"
#include "app/RadioGroup.h"
#include "app/ScanTimer.h"
#include "platform/Clock.h"
#include "platform/DriveMap.h"
#include "scan/ScanState.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vxtest {

class SettableClock : public vx::Clock {
public:
    vx::LocalDateTime now{2004, 12, 23, 14, 30, 5};
    vx::LocalDateTime Now() const override { return now; }
};

class MainFormTest : public ::testing::Test {
protected:
    TempDir tmp;
    std::string driveC;   // the folder drive C: names
    vx::DriveMap drives;
    ScriptedDialogs dialogs;
    SettableClock clock;
    std::unique_ptr<vx::TForm1> form;

    void SetUp() override
    {
        driveC = tmp.Dir("driveC");
        drives.Set('C', driveC);
        form = std::make_unique<vx::TForm1>(drives, dialogs, clock);
        form->SetResultsFolder(tmp.path() + "results/");
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    void TearDown() override
    {
        form.reset();
        vx::CloseOpenLevels();
    }

    // The timer keeps its state but its ticks no longer reach the window, so a scan stays
    // where the test puts it while events are processed.
    void HoldTicks() { QObject::disconnect(form->Timer1, nullptr, form.get(), nullptr); }

    QWindow* Window() const { return form->windowHandle(); }
    static QPoint Centre(QWidget* w) { return w->rect().center(); }
    QPoint InWindow(QWidget* w, QPoint local) const { return w->mapTo(form.get(), local); }

    void Press(QWidget* w, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mousePress(Window(), b, {}, InWindow(w, Centre(w)));
    }
    void Release(QWidget* w, Qt::MouseButton b = Qt::LeftButton, QPoint local = {-1, -1})
    {
        if (local == QPoint(-1, -1))
            local = Centre(w);
        QTest::mouseRelease(Window(), b, {}, InWindow(w, local));
    }
    void Click(QWidget* w, Qt::MouseButton b = Qt::LeftButton)
    {
        Press(w, b);
        Release(w, b);
        QCoreApplication::processEvents();
    }

    // Points the drive box at C: and chooses a target.
    void Choose(int target, int driveIndex = 2)
    {
        form->rg1->setItemIndex(target);
        form->cb1->setCurrentIndex(driveIndex);
    }

    // Runs ticks the way the timer would until the walk ends or `maxTicks` have run.
    int TickToEnd(int maxTicks = 10000)
    {
        int n = 0;
        while (form->Timer1->isEnabled() && n < maxTicks) {
            form->Timer1Timer();
            ++n;
        }
        return n;
    }

    std::vector<std::string> Lines(const vx::LineList* list) const
    {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < list->lineCount(); ++i)
            out.push_back(list->line(i));
        return out;
    }
};

} // namespace vxtest
