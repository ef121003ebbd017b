#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace platform {

// Menu commands travel the way the design's responder chain sends them. A menu item names its
// command by its object name (the selector without the colon: "toggleComment", "newFragment").
// Choosing it walks from the widget with the keyboard focus up through its parent widgets to its
// window, then to the application's target (the application delegate), and calls the first
// object whose meta-object has an invokable method or slot of that name taking nothing or one
// QObject* (the sender, the menu item). Whether the item is enabled is asked of the same object's
// invokable `bool validateMenuItem(QAction*)`; an object without one enables what it answers.
// An item that nobody answers stays disabled, so commands light up as soon as some object on the
// chain takes them up.
//
// Menus are validated when they are about to show, and the command is validated again when it is
// chosen, because key equivalents reach the command without any menu being shown.
//
// Main thread only.
class MenuCommandRouter : public QObject {
    Q_OBJECT
public:
    static MenuCommandRouter& shared();

    // The last stop of the chain: the application delegate.
    void setApplicationTarget(QObject* target) { m_applicationTarget = target; }
    QObject* applicationTarget() const { return m_applicationTarget; }

    // Routes every named item of the menu (and its submenus, also those added later) through the
    // chain and validates them each time the menu shows. Items without an object name keep
    // whatever their owner connected.
    void installOnMenu(QMenu* menu);
    void installOnMenuBar(QMenuBar* menuBar);

    // The widget the chain starts from: the focus widget of the active window, else of the given
    // window (the one owning the menu bar), else that window.
    static QWidget* chainStart(QWidget* fallbackWindow);

    // The first object on the chain that answers `selector`; nullptr when none does.
    QObject* targetForAction(const QString& selector, QWidget* start) const;
    // Whether the object has an invokable of that name taking nothing or one QObject*.
    static bool respondsToSelector(const QObject* object, const QString& selector);
    // Calls the selector on the object with the sender when it takes one. False when the object
    // does not answer it.
    static bool invoke(QObject* object, const QString& selector, QObject* sender);
    // The object's own validateMenuItem(QAction*), or `fallback` when it has none.
    static bool askValidate(QObject* object, QAction* action, bool fallback = true);

    // Validation of one item: its target's answer; disabled when nobody answers. An optional
    // gate (the delegate's rule for a missing library, say) is asked first.
    bool validate(QAction* action, QWidget* start) const;
    // Sends the item's command down the chain after validating it. False when it was refused.
    bool sendAction(QAction* action, QWidget* start);

    // Asked before any target: false disables the item whatever the chain says.
    void setGate(std::function<bool(QAction*)> gate) { m_gate = std::move(gate); }

private:
    MenuCommandRouter() = default;
    void routeAction(QAction* action, QWidget* window);

    QPointer<QObject> m_applicationTarget;
    std::function<bool(QAction*)> m_gate;
};

} // namespace platform
