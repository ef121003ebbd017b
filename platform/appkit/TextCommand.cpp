/*
 * Translates key events into text editing commands, and commands into their names. The names are
 * generated from QUILLERY_TEXT_COMMANDS in list order, so a command's value serves as its index in
 * the table. Key handling only reports which commands apply: the caller has to carry them out in
 * the order of the returned list, and an empty list means that the key binds none.
 */
#include "platform/appkit/TextCommand.h"

#include <QKeyEvent>

namespace platform {
namespace {

constexpr QLatin1StringView kTextCommandNames[] = {
#define QUILLERY_TEXT_COMMAND_NAME(id, name) QLatin1StringView(#name),
    QUILLERY_TEXT_COMMANDS(QUILLERY_TEXT_COMMAND_NAME)
#undef QUILLERY_TEXT_COMMAND_NAME
};
// Stops the build if the list and TextCommandCount drift apart, since the lookup below uses that
// count as its bound.
static_assert(std::size(kTextCommandNames) == size_t(TextCommandCount));

} // namespace

// A value outside the list gives an empty name instead of reading past the table.
QLatin1StringView textCommandName(TextCommand command) {
    const int index = int(command);
    return index >= 0 && index < TextCommandCount ? kTextCommandNames[index] : QLatin1StringView();
}

QList<TextCommand> textCommandsForKeyEvent(const QKeyEvent* event) {
    using C = TextCommand;
    if (!event)
        return {};
    // The keypad flag only says where the key sits: keypad Enter is Return.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // A combination with the Meta modifier binds nothing, whatever else is held.
    if (modifiers.testFlag(Qt::MetaModifier))
        return {};
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool command = modifiers.testFlag(Qt::ControlModifier);
    const bool option = modifiers.testFlag(Qt::AltModifier);
    const auto pick = [shift](C plain, C withShift) { return QList<C>{shift ? withShift : plain}; };
    switch (event->key()) {
    case Qt::Key_Up:
        if (command)
            return pick(C::MoveToBeginningOfDocument, C::MoveToBeginningOfDocumentAndModifySelection);
        // Without Shift this takes two commands, in order: the step back leaves a paragraph start
        // first, so that the second can reach the start of the paragraph before.
        if (option)
            return shift ? QList<C>{C::MoveParagraphBackwardAndModifySelection}
                         : QList<C>{C::MoveBackward, C::MoveToBeginningOfParagraph};
        return pick(C::MoveUp, C::MoveUpAndModifySelection);
    case Qt::Key_Down:
        if (command)
            return pick(C::MoveToEndOfDocument, C::MoveToEndOfDocumentAndModifySelection);
        if (option)
            return shift ? QList<C>{C::MoveParagraphForwardAndModifySelection}
                         : QList<C>{C::MoveForward, C::MoveToEndOfParagraph};
        return pick(C::MoveDown, C::MoveDownAndModifySelection);
    case Qt::Key_Left:
        // Ctrl and Alt act alike here, unlike on the vertical arrows, where Ctrl is tested first
        // and means the whole document.
        if (command || option)
            return pick(C::MoveWordLeft, C::MoveWordLeftAndModifySelection);
        return pick(C::MoveLeft, C::MoveLeftAndModifySelection);
    case Qt::Key_Right:
        if (command || option)
            return pick(C::MoveWordRight, C::MoveWordRightAndModifySelection);
        return pick(C::MoveRight, C::MoveRightAndModifySelection);
    case Qt::Key_Home:
        return pick(C::MoveToBeginningOfLine, C::MoveToBeginningOfLineAndModifySelection);
    case Qt::Key_End:
        return pick(C::MoveToEndOfLine, C::MoveToEndOfLineAndModifySelection);
    case Qt::Key_PageUp:
        return {C::ScrollPageUp};
    case Qt::Key_PageDown:
        return {C::ScrollPageDown};
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Ctrl-Return is left to the menus: it binds no text command.
        if (command)
            return {};
        return {option ? C::InsertNewlineIgnoringFieldEditor : C::InsertNewline};
    case Qt::Key_Tab:
        // Ctrl-Tab moves between windows and panes, never through the text.
        if (command)
            return {};
        // Alt is tested before Shift, so Key_Tab with both held gives
        // InsertTabIgnoringFieldEditor.
        return {option ? C::InsertTabIgnoringFieldEditor : shift ? C::InsertBacktab : C::InsertTab};
    case Qt::Key_Backtab:
        return {C::InsertBacktab};
    case Qt::Key_Backspace:
        // Ctrl wins over Alt: with both held, the deletion reaches back to the beginning of the
        // line, not of the word.
        if (command)
            return {C::DeleteToBeginningOfLine};
        if (option)
            return {C::DeleteWordBackward};
        return {C::DeleteBackward};
    case Qt::Key_Delete:
        if (command)
            return {C::DeleteToEndOfLine};
        if (option)
            return {C::DeleteWordForward};
        return {C::DeleteForward};
    case Qt::Key_Escape:
        return {option ? C::Complete : C::CancelOperation};
    case Qt::Key_F5:
        return {C::Complete};
    case Qt::Key_A:
        // Shift or Alt turns Ctrl-A into an unbound key, and a plain A yields no command either.
        if (command && !shift && !option)
            return {C::SelectAll};
        return {};
    default:
        return {};
    }
}

} // namespace platform
