/*
 * Turns an error into an alert and the user's choice into a recovery attempt. The present
 * functions report the error and queue show on the main thread, which builds the alert with
 * alertForError and hands it to the SheetQueue. Buttons are added in the order of the recovery
 * options, so a button's position is also the option index given to the attempter.
 */
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"

#include "QuilleryKit/Errors/ErrorReporting.h"
#include "QuilleryKit/Errors/QYErrorRecoveryOption.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "platform/appkit/SheetQueue.h"
#include "platform/foundation/DispatchQueue.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

namespace {

void show(const platform::Error& error, QWidget* window) {
    QMessageBox* alert = alertForError(error, window ? window->window() : nullptr);
    platform::SheetQueue::present(alert, window, [alert, error] {
        // With options Retry and Cancel, clicking Cancel gives 1. An alert closed without a
        // clicked button gives -1, and nothing is attempted.
        const int index = AlertQuillery::alertButtons(alert).indexOf(alert->clickedButton());
        if (index < 0)
            return;
        if (const auto attempter = error.recoveryAttempter())
            attempter->attemptRecovery(error, index);
    });
}

} // namespace

QMessageBox* alertForError(const platform::Error& error, QWidget* parent) {
    auto* alert = new QMessageBox(parent);
    AlertQuillery::detail::configure(alert, QMessageBox::Warning, error.localizedDescription(),
                                     error.localizedRecoverySuggestion());
    QStringList titles = error.localizedRecoveryOptions();
    if (titles.isEmpty()) {
        AlertQuillery::addButton(alert, AlertQuillery::okButtonTitle(), AlertQuillery::KeyEquivalent::Return);
        return alert;
    }
    // The first option answers to Return; the Cancel the builder appends answers to Escape.
    const QString dismissTitle = QYErrorRecoveryOption::dismissOption().title();
    // Three options ending in the dismiss title get Return, no key and Escape. Index 0 is tested
    // first, so a lone dismiss option gets Return and Escape presses nothing.
    for (int i = 0; i < titles.size(); ++i) {
        AlertQuillery::KeyEquivalent key = AlertQuillery::KeyEquivalent::None;
        if (i == 0)
            key = AlertQuillery::KeyEquivalent::Return;
        else if (i == titles.size() - 1 && titles.at(i) == dismissTitle)
            key = AlertQuillery::KeyEquivalent::Escape;
        AlertQuillery::addButton(alert, titles.at(i), key);
    }
    return alert;
}

void presentModalForWindow(const platform::Error& error, QWidget* window) {
    // Delegating before the report keeps the error from being reported twice.
    if (!window) {
        presentModalDialog(error);
        return;
    }
    ErrorReporting::report(error);
    // The error is copied because the caller's reference may be gone when the block runs; the
    // QPointer turns null if the window is destroyed meanwhile.
    platform::MainQueue::async([error, target = QPointer<QWidget>(window)] { show(error, target.data()); });
}

void presentModalDialog(const platform::Error& error) {
    ErrorReporting::report(error);
    platform::MainQueue::async([error] { show(error, nullptr); });
}
