/*
 * Turns a MessageBoxRequest into a modal QMessageBox and maps the button pressed back to a
 * MsgAnswer. Yes/No boxes and plain OK boxes share the single exec at the end. The open-or-folder
 * box runs and answers inside its own branch, because its custom buttons can only be told apart by
 * pointer, not by exec's result.
 */
#include "app/QtDialogs.h"
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace vx {

MsgAnswer QtDialogs::Show(const MessageBoxRequest& request)
{
    // activeWindow may be null when no window of the application is active; the box is then shown
    // without a parent.
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(request.caption));
    box.setText(QString::fromStdString(request.text));
    box.setTextFormat(Qt::PlainText);   // file names are shown as they are, never as markup
    box.setIcon(request.icon == MsgIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon);

    if (request.buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
        // Any default other than No makes Yes the default.
        box.setDefaultButton(request.defaultButton == MsgAnswer::No ? QMessageBox::No
                                                                   : QMessageBox::Yes);
        // Closing the box without choosing counts as the safe answer.
        box.setEscapeButton(QMessageBox::No);
    } else if (request.buttons == MsgButtons::OpenOrFolder) {
        QPushButton* open = box.addButton(QStringLiteral("開く"), QMessageBox::ActionRole);
        QPushButton* folder = box.addButton(QStringLiteral("フォルダを開く"), QMessageBox::ActionRole);
        QPushButton* close = box.addButton(QStringLiteral("閉じる"), QMessageBox::RejectRole);
        box.setDefaultButton(close);
        box.setEscapeButton(close);
        box.exec();
        if (box.clickedButton() == open)
            return MsgAnswer::Open;
        if (box.clickedButton() == folder)
            return MsgAnswer::OpenFolder;
        // Anything but the two action buttons, such as Close or Escape, answers Ok.
        return MsgAnswer::Ok;
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
    }

    const int result = box.exec();
    if (request.buttons == MsgButtons::YesNo)
        return result == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
    return MsgAnswer::Ok;
}

} // namespace vx
