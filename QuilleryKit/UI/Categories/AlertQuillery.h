#pragma once

// The standard alerts: button titles, the cannot-undo text and builders with fixed styles,
// button orders and keys. Builders make the alert (of the class given as template argument, so a
// subclass gets its own kind), add the buttons first to last and return it without showing it;
// the caller owns it.
//
// Keys: the first button of every builder answers to Return, the cancel button of the reaffirm
// alerts to Escape, and the alternative button of the two-button alerts to no key at all (not
// even Escape). Keys are handled by the alert itself, whichever button has the focus.

#include <QList>
#include <QMessageBox>
#include <QString>

#include <functional>

class QAbstractButton;

namespace AlertQuillery {

enum class KeyEquivalent { None, Escape, Return };

// Response codes of the buttons, first to last.
inline constexpr int FirstButtonReturn = 1000;
inline constexpr int SecondButtonReturn = 1001;
inline constexpr int ThirdButtonReturn = 1002;

// "OK", "Cancel", "Delete", "Dismiss", "You can’t undo this action.", translated once.
QString okButtonTitle();
QString cancelButtonTitle();
QString deleteButtonTitle();
QString dismissButtonTitle();
QString standardCannotUndoText();

// Adds a button with the title after the others, gives it the key and marks it destructive when
// asked; returns the alert.
QMessageBox* addButton(QMessageBox* alert, const QString& title, KeyEquivalent key, bool destructive = false);

// The buttons added with addButton, first to last.
QList<QAbstractButton*> alertButtons(const QMessageBox* alert);
KeyEquivalent keyEquivalent(const QAbstractButton* button);
bool hasDestructiveAction(const QAbstractButton* button);
// FirstButtonReturn + the chosen button's position; 0 while no button was chosen.
int alertResponse(const QMessageBox* alert);

// Never evaluates its arguments and shows nothing: debugging alerts are left out of this build.
void presentDebugAlert(const std::function<QString()>& message, const std::function<QString()>& info);

namespace detail {
void configure(QMessageBox* alert, QMessageBox::Icon style, const QString& message, const QString& info);
template <class Alert>
Alert* make(QMessageBox::Icon style, const QString& message, const QString& info, QWidget* parent) {
    auto* alert = new Alert(parent);
    configure(alert, style, message, info);
    return alert;
}
} // namespace detail

// Informational; OK (Return).
template <class Alert = QMessageBox>
Alert* informative(const QString& message, const QString& info, QWidget* parent = nullptr) {
    auto* alert = detail::make<Alert>(QMessageBox::Information, message, info, parent);
    addButton(alert, okButtonTitle(), KeyEquivalent::Return);
    return alert;
}

// Warning; OK (Return).
template <class Alert = QMessageBox>
Alert* warning(const QString& message, const QString& info, QWidget* parent = nullptr) {
    auto* alert = detail::make<Alert>(QMessageBox::Warning, message, info, parent);
    addButton(alert, okButtonTitle(), KeyEquivalent::Return);
    return alert;
}

// Informational; the given title (Return).
template <class Alert = QMessageBox>
Alert* informativeWithMessage(const QString& message, const QString& info, const QString& buttonTitle,
                              QWidget* parent = nullptr) {
    auto* alert = detail::make<Alert>(QMessageBox::Information, message, info, parent);
    addButton(alert, buttonTitle, KeyEquivalent::Return);
    return alert;
}

// Informational; default title (Return), alternative title (no key).
template <class Alert = QMessageBox>
Alert* informative(const QString& message, const QString& info, const QString& defaultButtonTitle,
                   const QString& alternativeButtonTitle, QWidget* parent = nullptr) {
    auto* alert = detail::make<Alert>(QMessageBox::Information, message, info, parent);
    addButton(alert, defaultButtonTitle, KeyEquivalent::Return);
    addButton(alert, alternativeButtonTitle, KeyEquivalent::None);
    return alert;
}

// Warning; default title (Return), alternative title (no key).
template <class Alert = QMessageBox>
Alert* warning(const QString& message, const QString& info, const QString& defaultButtonTitle,
               const QString& alternativeButtonTitle, QWidget* parent = nullptr) {
    auto* alert = detail::make<Alert>(QMessageBox::Warning, message, info, parent);
    addButton(alert, defaultButtonTitle, KeyEquivalent::Return);
    addButton(alert, alternativeButtonTitle, KeyEquivalent::None);
    return alert;
}

// Critical; default title (Return), alternative title (no key).
template <class Alert = QMessageBox>
Alert* criticalWithMessage(const QString& message, const QString& info, const QString& defaultButtonTitle,
                           const QString& alternativeButtonTitle, QWidget* parent = nullptr) {
    auto* alert = detail::make<Alert>(QMessageBox::Critical, message, info, parent);
    addButton(alert, defaultButtonTitle, KeyEquivalent::Return);
    addButton(alert, alternativeButtonTitle, KeyEquivalent::None);
    return alert;
}

// Warning; action title (Return), cancel title (Escape).
template <class Alert = QMessageBox>
Alert* reaffirmWithMessage(const QString& message, const QString& info, const QString& actionButtonTitle,
                           const QString& cancelButtonTitle, QWidget* parent = nullptr) {
    auto* alert = detail::make<Alert>(QMessageBox::Warning, message, info, parent);
    addButton(alert, actionButtonTitle, KeyEquivalent::Return);
    addButton(alert, cancelButtonTitle, KeyEquivalent::Escape);
    return alert;
}

// Warning; destructive title (Return, marked destructive), cancel title (Escape).
template <class Alert = QMessageBox>
Alert* reaffirmDestructiveWithMessage(const QString& message, const QString& info,
                                      const QString& destructiveButtonTitle, const QString& cancelButtonTitle,
                                      QWidget* parent = nullptr) {
    auto* alert = detail::make<Alert>(QMessageBox::Warning, message, info, parent);
    addButton(alert, destructiveButtonTitle, KeyEquivalent::Return, true);
    addButton(alert, cancelButtonTitle, KeyEquivalent::Escape);
    return alert;
}

} // namespace AlertQuillery
