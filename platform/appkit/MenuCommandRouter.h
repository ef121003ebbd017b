#pragma once

#include "platform/appkit/Command.h"
#include "platform/appkit/CommandResponder.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace platform {

// Menu commands travel the way the design's responder chain sends them, by command id. A menu
// item carries its command (setCommand). Choosing it walks from the focus widget of the item's own
// window up through its parent widgets to that window, then to the application's target (the
// application delegate), and the first responder that performs the command validates and carries
// it out (CommandResponder). Plain text fields (line edits, text edits) on the way perform the
// standard editing commands. Only responders are asked: a widget's own slots are never reached.
// An item that nobody performs stays disabled.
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
    // The target must be a CommandResponder; the router forgets it when it is destroyed.
    void setApplicationTarget(QObject* target) { m_applicationTarget = target; }
    CommandResponder* applicationTarget() const {
        return dynamic_cast<CommandResponder*>(m_applicationTarget.data());
    }
    QObject* applicationTargetObject() const { return m_applicationTarget; }

    // Routes every command item of the menu (and its submenus, also those added later) through
    // the chain and validates them each time the menu shows. Items without a command keep
    // whatever their owner connected.
    void installOnMenu(QMenu* menu);
    void installOnMenuBar(QMenuBar* menuBar);

    // The widget the chain starts from: the focus widget of the window, else the window. The menu
    // bar and its menus are never where the chain starts: while the menu bar holds the keyboard
    // focus (after Escape in one of its menus, Alt, or while the pointer slides between its
    // menus), the chain starts where the window's focus was before the menu bar took it.
    static QWidget* chainStart(QWidget* window);
    // The window a menu belongs to: the window of the menu bar or widget that owns it.
    static QWidget* windowOfMenu(const QMenu* menu);

    // Whether anything on the chain from `start` performs the command.
    bool hasTarget(CommandId command, QWidget* start) const;
    // Validation of one item: its performer's answer; disabled when nobody performs it. An
    // optional gate (the delegate's rule for a missing library, say) is asked first.
    bool validate(QAction* action, QWidget* start) const;
    // Sends the item's command down the chain after validating it. False when it was refused.
    bool sendAction(QAction* action, QWidget* start);
    // Sends a command without an item (a key, a button): validated and performed the same way.
    bool sendCommand(CommandId command, QWidget* start);

    // Asked before any target: false disables the item whatever the chain says.
    void setGate(std::function<bool(QAction*)> gate) { m_gate = std::move(gate); }

private:
    MenuCommandRouter() = default;
    struct Target;
    // Follows the focus of every window, so that the widget focused before the menu bar took the
    // focus is known: the toolkit moves the focus to the menu bar without a word while the pointer
    // slides from one of its menus to the next.
    void watchFocus();
    void focusChanged(QWidget* now);
    QWidget* focusBeforeMenus(QWidget* window) const;
    Target targetFor(CommandId command, QWidget* start) const;
    bool validate(CommandId command, QAction* action, QWidget* start) const;
    bool send(CommandId command, QAction* action, QWidget* start);

    QPointer<QObject> m_applicationTarget;
    std::function<bool(QAction*)> m_gate;
    bool m_watchingFocus = false;
    // Per window: the last widget other than a menu bar or menu that had the focus.
    QHash<const QWidget*, QPointer<QWidget>> m_lastFocus;
};

} // namespace platform
