/*
 * Checks which editing commands a key press is translated to, by going through a table of keys,
 * modifiers and expected commands. Each row becomes a QKeyEvent, which is passed to
 * platform::textCommandsForKeyEvent, and the answer is compared with the row after both have been
 * turned into text. No view or widget is involved, so a failure here lies in the translation
 * itself.
 */
#include "platform/appkit/TextCommand.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

using platform::TextCommand;
using C = TextCommand;

// Joins the command names with spaces, so a failed comparison prints readable names. The order is
// kept and therefore compared too; an empty list becomes an empty string, equal only to another
// list without commands.
std::string spelled(const QList<TextCommand>& commands) {
    QStringList names;
    for (const TextCommand command : commands)
        names.append(QString(platform::textCommandName(command)));
    return names.join(u' ').toStdString();
}

// Every text view reads its keys from this one table: a wrong row here shows up as the wrong
// behaviour in the editor, the search fields and the find bars at once.
TEST(TextCommandKeys, EachKeySendsItsCommands) {
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    // Modifiers have to match as a whole: Ctrl+A selects all, but Ctrl+Shift+A sends nothing. The
    // keypad's Enter carries its own modifier, and Shift+Tab is listed both as Key_Tab and as
    // Key_Backtab, because Qt can report it either way.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        // Commands in the order they are to be carried out. Alt+Up first moves back and then to
        // the beginning of the paragraph, so swapping the two would change where the caret ends
        // up. An empty list means the key must not produce a command.
        QList<TextCommand> commands;
    } rows[] = {
        {Qt::Key_Up, none, {C::MoveUp}},
        {Qt::Key_Up, shift, {C::MoveUpAndModifySelection}},
        {Qt::Key_Up, ctrl, {C::MoveToBeginningOfDocument}},
        {Qt::Key_Up, ctrl | shift, {C::MoveToBeginningOfDocumentAndModifySelection}},
        {Qt::Key_Up, alt, {C::MoveBackward, C::MoveToBeginningOfParagraph}},
        {Qt::Key_Up, alt | shift, {C::MoveParagraphBackwardAndModifySelection}},
        {Qt::Key_Down, none, {C::MoveDown}},
        {Qt::Key_Down, shift, {C::MoveDownAndModifySelection}},
        {Qt::Key_Down, ctrl, {C::MoveToEndOfDocument}},
        {Qt::Key_Down, ctrl | shift, {C::MoveToEndOfDocumentAndModifySelection}},
        {Qt::Key_Down, alt, {C::MoveForward, C::MoveToEndOfParagraph}},
        {Qt::Key_Down, alt | shift, {C::MoveParagraphForwardAndModifySelection}},
        {Qt::Key_Left, none, {C::MoveLeft}},
        {Qt::Key_Left, shift, {C::MoveLeftAndModifySelection}},
        {Qt::Key_Left, ctrl, {C::MoveWordLeft}},
        {Qt::Key_Left, ctrl | shift, {C::MoveWordLeftAndModifySelection}},
        {Qt::Key_Left, alt, {C::MoveWordLeft}},
        {Qt::Key_Right, none, {C::MoveRight}},
        {Qt::Key_Right, shift, {C::MoveRightAndModifySelection}},
        {Qt::Key_Right, ctrl, {C::MoveWordRight}},
        {Qt::Key_Right, alt | shift, {C::MoveWordRightAndModifySelection}},
        {Qt::Key_Home, none, {C::MoveToBeginningOfLine}},
        {Qt::Key_Home, shift, {C::MoveToBeginningOfLineAndModifySelection}},
        {Qt::Key_End, none, {C::MoveToEndOfLine}},
        {Qt::Key_End, shift, {C::MoveToEndOfLineAndModifySelection}},
        {Qt::Key_PageUp, none, {C::ScrollPageUp}},
        {Qt::Key_PageDown, none, {C::ScrollPageDown}},
        {Qt::Key_Return, none, {C::InsertNewline}},
        {Qt::Key_Return, shift, {C::InsertNewline}},
        {Qt::Key_Enter, Qt::KeypadModifier, {C::InsertNewline}},
        {Qt::Key_Return, alt, {C::InsertNewlineIgnoringFieldEditor}},
        {Qt::Key_Return, ctrl, {}},
        {Qt::Key_Tab, none, {C::InsertTab}},
        {Qt::Key_Tab, shift, {C::InsertBacktab}},
        {Qt::Key_Tab, alt, {C::InsertTabIgnoringFieldEditor}},
        {Qt::Key_Tab, ctrl, {}},
        {Qt::Key_Backtab, shift, {C::InsertBacktab}},
        {Qt::Key_Backspace, none, {C::DeleteBackward}},
        {Qt::Key_Backspace, ctrl, {C::DeleteToBeginningOfLine}},
        {Qt::Key_Backspace, alt, {C::DeleteWordBackward}},
        {Qt::Key_Delete, none, {C::DeleteForward}},
        {Qt::Key_Delete, ctrl, {C::DeleteToEndOfLine}},
        {Qt::Key_Delete, alt, {C::DeleteWordForward}},
        {Qt::Key_Escape, none, {C::CancelOperation}},
        {Qt::Key_Escape, alt, {C::Complete}},
        {Qt::Key_F5, none, {C::Complete}},
        {Qt::Key_A, ctrl, {C::SelectAll}},
        // Typed text and unbound keys send nothing; the Super key belongs to the desktop.
        {Qt::Key_A, none, {}},
        {Qt::Key_A, ctrl | shift, {}},
        {Qt::Key_X, ctrl, {}},
        {Qt::Key_F4, none, {}},
        {Qt::Key_Left, Qt::MetaModifier, {}},
    };
    for (const auto& row : rows) {
        // The event is built without any text, so the answer has to come from the key and its
        // modifiers alone. The key sequence printed on failure names the row, as the loop does not
        // stop at the first mismatch.
        const QKeyEvent event(QEvent::KeyPress, row.key, row.modifiers);
        EXPECT_EQ(spelled(platform::textCommandsForKeyEvent(&event)), spelled(row.commands))
            << QKeySequence(QKeyCombination(row.modifiers, Qt::Key(row.key))).toString().toStdString();
    }
    // A null event is accepted and gives no commands, so callers need no check of their own.
    EXPECT_TRUE(platform::textCommandsForKeyEvent(nullptr).isEmpty());
}

} // namespace
