#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>

namespace platform {

// Sheets, one at a time per window. A dialog presented on a window is shown window-modally once
// the window shows no other sheet; later ones wait their turn in the order they came. Without a
// window the dialog is application-modal and waits for the other application-modal dialogs
// presented here.
//
// Presenting never blocks: the dialog is shown (or queued) and the call returns. The queue owns
// the dialog: when it closes, the completion runs (the dialog is still valid there), then the
// dialog is deleted later and the next one is shown. A window that is destroyed takes its
// waiting sheets with it.
class SheetQueue {
public:
    static void present(QDialog* dialog, QWidget* window, std::function<void()> completion = {});
    // The sheet the window shows now (nullptr window: the application-modal dialog), or nullptr.
    static QDialog* currentSheet(QWidget* window);
    // How many sheets wait behind the current one.
    static int pendingCount(QWidget* window);
};

} // namespace platform
