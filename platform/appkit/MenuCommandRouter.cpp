/*
 * Carries a menu item's command to whatever can perform it in the window that owns the menu. When
 * a hooked menu opens, its items are enabled by validating them from a start widget, normally the
 * window's focus widget. When an item is triggered, the same walk up the parents finds the target,
 * which is validated again before it performs. Menus take the focus themselves, so the last focus
 * outside them is remembered per window and used instead. Plain text fields answer the editing
 * commands without being responders, and the application target is asked last. Installing on a
 * menu also starts the focus watch.
 */
#include "platform/appkit/MenuCommandRouter.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace platform {
namespace {

// Set on a menu once its signals are connected. A second connection would perform each triggered
// command twice.
const char* const kInstalledProperty = "_quilleryRoutedMenu";

// The menu bar and its menus: they take the keyboard focus while they are used from the keyboard,
// but they perform no command themselves.
bool isMenuWidget(const QWidget* widget) {
    // The widget itself is tested first, and its type before isWindow(), because an open popup
    // menu is a window of its own and would otherwise be missed.
    for (; widget; widget = widget->parentWidget()) {
        if (qobject_cast<const QMenuBar*>(widget) || qobject_cast<const QMenu*>(widget))
            return true;
        if (widget->isWindow())
            break;
    }
    return false;
}

bool isTextField(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QTextEdit*>(widget);
}

// The cases must match those of isTextFieldCommand and performTextFieldCommand, since a command
// missing here falls to the default and is refused.
bool validateTextFieldCommand(QWidget* widget, CommandId command) {
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        const bool editable = !line->isReadOnly();
        switch (command) {
        case CommandId::Undo:
            return editable && line->isUndoAvailable();
        case CommandId::Redo:
            return editable && line->isRedoAvailable();
        case CommandId::Cut:
        case CommandId::Delete:
            // A field that masks its input has no cut or copy in Qt, so these stay disabled for it
            // even with a selection; Delete shares the condition.
            return editable && line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
        case CommandId::Copy:
            return line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
        case CommandId::Paste:
            return editable;
        case CommandId::SelectAll:
            return !line->text().isEmpty();
        default:
            return false;
        }
    }
    QTextDocument* document = nullptr;
    bool editable = false;
    bool selection = false;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        document = plain->document();
        editable = !plain->isReadOnly();
        selection = plain->textCursor().hasSelection();
    } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
        document = rich->document();
        editable = !rich->isReadOnly();
        selection = rich->textCursor().hasSelection();
    }
    // Neither kind of text edit matched, so there is nothing to edit.
    if (!document)
        return false;
    switch (command) {
    case CommandId::Undo:
        return editable && document->isUndoAvailable();
    case CommandId::Redo:
        return editable && document->isRedoAvailable();
    case CommandId::Cut:
    case CommandId::Delete:
        return editable && selection;
    case CommandId::Copy:
        return selection;
    case CommandId::Paste:
        return editable;
    case CommandId::SelectAll:
        return !document->isEmpty();
    default:
        return false;
    }
}

// A template because the two text edit classes offer these calls under the same names but share no
// base class that declares them.
template <class Field>
void performOnTextEdit(Field* field, CommandId command) {
    switch (command) {
    case CommandId::Undo:
        field->undo();
        break;
    case CommandId::Redo:
        field->redo();
        break;
    case CommandId::Cut:
        field->cut();
        break;
    case CommandId::Copy:
        field->copy();
        break;
    case CommandId::Paste:
        field->paste();
        break;
    case CommandId::Delete: {
        // textCursor() gives a copy. Removing through it changes the document, and setting it back
        // puts the field's own cursor where the text was.
        QTextCursor cursor = field->textCursor();
        cursor.removeSelectedText();
        field->setTextCursor(cursor);
        break;
    }
    case CommandId::SelectAll:
        field->selectAll();
        break;
    default:
        break;
    }
}

} // namespace

// A command listed here makes targetFor stop at the first text field it meets, so it also needs a
// case in the validating and performing switches.
bool isTextFieldCommand(CommandId command) {
    switch (command) {
    case CommandId::Undo:
    case CommandId::Redo:
    case CommandId::Cut:
    case CommandId::Copy:
    case CommandId::Paste:
    case CommandId::Delete:
    case CommandId::SelectAll:
        return true;
    default:
        return false;
    }
}

// Checks nothing about the field's state; send() validates before coming here. A widget of any
// other type is left alone.
void performTextFieldCommand(QWidget* widget, CommandId command) {
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        switch (command) {
        case CommandId::Undo:
            line->undo();
            break;
        case CommandId::Redo:
            line->redo();
            break;
        case CommandId::Cut:
            line->cut();
            break;
        case CommandId::Copy:
            line->copy();
            break;
        case CommandId::Paste:
            line->paste();
            break;
        case CommandId::Delete:
            // Without a selection del() removes the character after the cursor, but validation
            // lets Delete through only when text is selected.
            line->del();
            break;
        case CommandId::SelectAll:
            line->selectAll();
            break;
        default:
            break;
        }
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        performOnTextEdit(plain, command);
    } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
        performOnTextEdit(rich, command);
    }
}

CommandResponder* responderOf(QWidget* widget) {
    return dynamic_cast<CommandResponder*>(widget);
}

bool isWindowCommand(CommandId command) {
    return command == CommandId::PerformMiniaturize || command == CommandId::PerformZoom;
}

void performWindowCommand(QWidget* window, CommandId command) {
    if (!window)
        return;
    window = window->window();
    if (command == CommandId::PerformMiniaturize)
        window->showMinimized();
    else if (command == CommandId::PerformZoom)
        window->isMaximized() ? window->showNormal() : window->showMaximized();
}

// Who performs a command: a responder, or a plain text field for the editing commands.
struct MenuCommandRouter::Target {
    // targetFor sets at most one of the two; with both null nobody takes the command.
    CommandResponder* responder = nullptr;
    QWidget* textField = nullptr;
    explicit operator bool() const { return responder || textField; }
};

MenuCommandRouter& MenuCommandRouter::shared() {
    // Held by pointer, so the router is not destroyed with the other statics at exit.
    static MenuCommandRouter* router = new MenuCommandRouter();
    return *router;
}

// For a submenu of a menu in the bar, the walk passes the submenu, the menu and the bar, then
// takes the window of the widget holding the bar. Null when only menus are found.
QWidget* MenuCommandRouter::windowOfMenu(const QMenu* menu) {
    const QWidget* widget = menu;
    // A menu's own window is the menu; the window that owns the menu bar is further up.
    while (widget && (qobject_cast<const QMenu*>(widget) || qobject_cast<const QMenuBar*>(widget)))
        widget = widget->parentWidget();
    return widget ? widget->window() : nullptr;
}

QWidget* MenuCommandRouter::chainStart(QWidget* window) {
    if (!window)
        return nullptr;
    window = window->window();
    // The window's own focus widget, not the application's, so the answer holds while another
    // window or a popup is active.
    QWidget* focus = window->focusWidget();
    if (focus && isMenuWidget(focus))
        focus = shared().focusBeforeMenus(window);
    return focus ? focus : window;
}

void MenuCommandRouter::watchFocus() {
    // Without an application object the flag stays unset, so a later install tries again.
    if (m_watchingFocus || !qApp)
        return;
    m_watchingFocus = true;
    // A window already focused before its menus were installed.
    if (QWidget* focus = QApplication::focusWidget())
        focusChanged(focus);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
}

void MenuCommandRouter::focusChanged(QWidget* now) {
    // Losing the focus altogether, or giving it to a menu, keeps the widget remembered before.
    if (!now || isMenuWidget(now))
        return;
    QWidget* window = now->window();
    // Connected only for a window's first entry. Dropping the entry keeps a later window at the
    // same address from inheriting it.
    if (!m_lastFocus.contains(window))
        connect(window, &QObject::destroyed, this, [this, window] { m_lastFocus.remove(window); });
    m_lastFocus.insert(window, now);
}

QWidget* MenuCommandRouter::focusBeforeMenus(QWidget* window) const {
    QWidget* focus = m_lastFocus.value(window);
    // The remembered widget may have moved to another window since; it then no longer counts.
    return focus && focus->window() == window && !isMenuWidget(focus) ? focus : nullptr;
}

MenuCommandRouter::Target MenuCommandRouter::targetFor(CommandId command, QWidget* start) const {
    for (QWidget* widget = start; widget; widget = widget->parentWidget()) {
        // The nearest taker wins, and a responder is asked before its widget is treated as a plain
        // field. Paste in a read-only line edit still stops at that field and is refused there,
        // even if the window would respond to it.
        if (CommandResponder* responder = responderOf(widget); responder && responder->respondsToCommand(command))
            return {responder, nullptr};
        if (isTextFieldCommand(command) && isTextField(widget))
            return {nullptr, widget};
        // A dialog's commands do not pass on to its parent window.
        if (widget->isWindow())
            break;
    }
    if (CommandResponder* application = applicationTarget(); application && application->respondsToCommand(command))
        return {application, nullptr};
    return {};
}

bool MenuCommandRouter::hasTarget(CommandId command, QWidget* start) const {
    return bool(targetFor(command, start));
}

bool MenuCommandRouter::validate(CommandId command, QAction* action, QWidget* start) const {
    // The gate judges actions, so a command sent without one skips it.
    if (m_gate && action && !m_gate(action))
        return false;
    const Target target = targetFor(command, start);
    if (target.responder)
        return target.responder->validateCommand(command, action);
    if (target.textField)
        return validateTextFieldCommand(target.textField, command);
    return false;
}

bool MenuCommandRouter::validate(QAction* action, QWidget* start) const {
    const std::optional<CommandId> command = commandOf(action);
    return command && validate(*command, action, start);
}

// True means a target was asked to perform, not that the command succeeded.
bool MenuCommandRouter::send(CommandId command, QAction* action, QWidget* start) {
    if (!validate(command, action, start))
        return false;
    const Target target = targetFor(command, start);
    if (target.responder)
        target.responder->performCommand(command, action);
    else if (target.textField)
        performTextFieldCommand(target.textField, command);
    else
        return false;
    return true;
}

bool MenuCommandRouter::sendAction(QAction* action, QWidget* start) {
    const std::optional<CommandId> command = commandOf(action);
    return command && send(*command, action, start);
}

bool MenuCommandRouter::sendCommand(CommandId command, QWidget* start) {
    return send(command, nullptr, start);
}

void MenuCommandRouter::installOnMenuBar(QMenuBar* menuBar) {
    for (QAction* action : menuBar->actions()) {
        if (action->menu())
            installOnMenu(action->menu());
    }
}

void MenuCommandRouter::installOnMenu(QMenu* menu) {
    if (!menu || menu->property(kInstalledProperty).toBool())
        return;
    watchFocus();
    menu->setProperty(kInstalledProperty, true);
    // The router is the receiver of these connections, so the lambdas hold the menu through a
    // pointer that turns null if it is deleted.
    QPointer<QMenu> guard(menu);
    // A menu validates against the window it belongs to, whichever window is active while it opens
    // (sliding over from another menu makes that menu's popup the active one).
    connect(menu, &QMenu::aboutToShow, this, [this, guard] {
        if (!guard)
            return;
        QWidget* start = chainStart(windowOfMenu(guard));
        for (QAction* action : guard->actions()) {
            // Catches submenus added since the last opening, before they can open themselves.
            if (action->menu())
                installOnMenu(action->menu());
            // Items without a command keep the enabled state their owner gave them.
            if (!action->isSeparator() && commandOf(action))
                action->setEnabled(validate(action, start));
        }
    });
    // Key equivalents must still reach their command after the menu closed: the command is
    // validated again when it arrives.
    connect(menu, &QMenu::aboutToHide, this, [guard] {
        if (!guard)
            return;
        // A disabled action ignores its shortcut: Cut greyed out for lack of a selection would
        // otherwise stay dead until the menu opened again.
        for (QAction* action : guard->actions()) {
            if (!action->isSeparator() && !action->menu() && commandOf(action))
                action->setEnabled(true);
        }
    });
    connect(menu, &QMenu::triggered, this, [this, guard](QAction* action) {
        // A submenu's items reach every menu above it; only the item's own menu sends.
        if (!guard || !guard->actions().contains(action) || !commandOf(action))
            return;
        // The design flips check marks in the command itself, not before it.
        if (action->isCheckable())
            action->setChecked(!action->isChecked());
        if (!sendAction(action, chainStart(windowOfMenu(guard))))
            QApplication::beep();
    });
    // Submenus are hooked now rather than at first opening, so that their shortcuts work before
    // any menu has been opened.
    for (QAction* action : menu->actions()) {
        if (action->menu())
            installOnMenu(action->menu());
    }
}

} // namespace platform
