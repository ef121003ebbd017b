#pragma once

// Showing errors to the user. Both calls first hand the error to ErrorReporting (usage
// analytics) on the calling thread, then show it from the main thread: the call returns before
// anything is shown, also on the main thread. Any thread may call them.
//
// The alert shows the description and the recovery suggestion, with one button per recovery
// option (or OK when there are none); choosing an option runs the error's recovery attempter
// after the alert closed.

#include "QuilleryKit/Errors/QYCustomNSError.h"
#include "platform/foundation/Error.h"

class QMessageBox;
class QWidget;

// As a sheet on the window (one sheet at a time per window, the others wait); without a window,
// or when the window is gone by the time it would be shown, as presentModalDialog.
void presentModalForWindow(const platform::Error& error, QWidget* window);
// Application-modal.
void presentModalDialog(const platform::Error& error);

template <QYCustomNSError E> void presentModalForWindow(E error, QWidget* window) {
    presentModalForWindow(customError(error), window);
}

// The alert an error is shown in, not shown yet; the caller owns it.
QMessageBox* alertForError(const platform::Error& error, QWidget* parent = nullptr);
