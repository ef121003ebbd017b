#pragma once

#include "platform/appkit/Command.h"

#include <QtGlobal>

class QAction;
class QWidget;

namespace platform {

// An object on the command chain: the application delegate, a window, a view controller, a
// view. It says which commands it performs, whether one may be chosen now, and carries it out,
// all by command id. The router asks only objects that are responders, so no method of a widget
// that merely happens to share a command's name is ever reached.
class CommandResponder {
public:
    virtual ~CommandResponder() = default;

    // Whether this responder performs the command. The chain stops at the first that does.
    virtual bool respondsToCommand(CommandId command) const = 0;
    // Whether the item may be chosen now. Asked only for commands the responder performs; it may
    // retitle, re-check or hide the item on the way.
    virtual bool validateCommand(CommandId command, QAction* item) {
        Q_UNUSED(command);
        Q_UNUSED(item);
        return true;
    }
    // Carries the command out. `sender` is the item chosen, or null when a key or code sent it.
    virtual void performCommand(CommandId command, QAction* sender) = 0;
};

// The responder a widget is, when its class is one.
CommandResponder* responderOf(QWidget* widget);

// The standard editing commands (undo, redo, cut, copy, paste, delete, select all), which every
// text field performs, on one of the toolkit's text fields: a line edit or a plain or rich text edit.
bool isTextFieldCommand(CommandId command);
void performTextFieldCommand(QWidget* field, CommandId command);

// The window commands every top-level window performs the same way: Minimize and Zoom (which
// maximises the window, and restores it when it is maximised already).
bool isWindowCommand(CommandId command);
void performWindowCommand(QWidget* window, CommandId command);

} // namespace platform
