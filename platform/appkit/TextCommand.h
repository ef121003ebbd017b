#pragma once

#include <QLatin1StringView>
#include <QList>

class QKeyEvent;

namespace platform {

// The key-bound commands of the text system, as one typed set: what a key press in a text view or
// field means (move the caret, insert a newline, cancel), before the view or its delegate decides
// what to do about it. Text views and their delegates compare these values, never names. The
// spelling of each is the design's selector without its colon ("insertNewline"), for logs and
// test output.
#define QUILLERY_TEXT_COMMANDS(X)                                                                   \
    /* Caret movement */                                                                            \
    X(MoveUp, moveUp)                                                                               \
    X(MoveDown, moveDown)                                                                           \
    X(MoveLeft, moveLeft)                                                                           \
    X(MoveRight, moveRight)                                                                         \
    X(MoveForward, moveForward)                                                                     \
    X(MoveBackward, moveBackward)                                                                   \
    X(MoveWordForward, moveWordForward)                                                             \
    X(MoveWordBackward, moveWordBackward)                                                           \
    X(MoveWordLeft, moveWordLeft)                                                                   \
    X(MoveWordRight, moveWordRight)                                                                 \
    X(MoveToBeginningOfLine, moveToBeginningOfLine)                                                 \
    X(MoveToEndOfLine, moveToEndOfLine)                                                             \
    X(MoveToLeftEndOfLine, moveToLeftEndOfLine)                                                     \
    X(MoveToRightEndOfLine, moveToRightEndOfLine)                                                   \
    X(MoveToBeginningOfParagraph, moveToBeginningOfParagraph)                                       \
    X(MoveToEndOfParagraph, moveToEndOfParagraph)                                                   \
    X(MoveToBeginningOfDocument, moveToBeginningOfDocument)                                         \
    X(MoveToEndOfDocument, moveToEndOfDocument)                                                     \
    /* Caret movement extending the selection */                                                   \
    X(MoveUpAndModifySelection, moveUpAndModifySelection)                                           \
    X(MoveDownAndModifySelection, moveDownAndModifySelection)                                       \
    X(MoveLeftAndModifySelection, moveLeftAndModifySelection)                                       \
    X(MoveRightAndModifySelection, moveRightAndModifySelection)                                     \
    X(MoveForwardAndModifySelection, moveForwardAndModifySelection)                                 \
    X(MoveBackwardAndModifySelection, moveBackwardAndModifySelection)                               \
    X(MoveWordForwardAndModifySelection, moveWordForwardAndModifySelection)                         \
    X(MoveWordBackwardAndModifySelection, moveWordBackwardAndModifySelection)                       \
    X(MoveWordLeftAndModifySelection, moveWordLeftAndModifySelection)                               \
    X(MoveWordRightAndModifySelection, moveWordRightAndModifySelection)                             \
    X(MoveParagraphForwardAndModifySelection, moveParagraphForwardAndModifySelection)               \
    X(MoveParagraphBackwardAndModifySelection, moveParagraphBackwardAndModifySelection)             \
    X(MoveToBeginningOfLineAndModifySelection, moveToBeginningOfLineAndModifySelection)             \
    X(MoveToEndOfLineAndModifySelection, moveToEndOfLineAndModifySelection)                         \
    X(MoveToLeftEndOfLineAndModifySelection, moveToLeftEndOfLineAndModifySelection)                 \
    X(MoveToRightEndOfLineAndModifySelection, moveToRightEndOfLineAndModifySelection)               \
    X(MoveToBeginningOfParagraphAndModifySelection, moveToBeginningOfParagraphAndModifySelection)   \
    X(MoveToEndOfParagraphAndModifySelection, moveToEndOfParagraphAndModifySelection)               \
    X(MoveToBeginningOfDocumentAndModifySelection, moveToBeginningOfDocumentAndModifySelection)     \
    X(MoveToEndOfDocumentAndModifySelection, moveToEndOfDocumentAndModifySelection)                 \
    /* Scrolling */                                                                                 \
    X(ScrollPageUp, scrollPageUp)                                                                   \
    X(ScrollPageDown, scrollPageDown)                                                               \
    /* Insertion */                                                                                 \
    X(InsertNewline, insertNewline)                                                                 \
    X(InsertNewlineIgnoringFieldEditor, insertNewlineIgnoringFieldEditor)                           \
    X(InsertTab, insertTab)                                                                         \
    X(InsertTabIgnoringFieldEditor, insertTabIgnoringFieldEditor)                                   \
    X(InsertBacktab, insertBacktab)                                                                 \
    /* Deletion */                                                                                  \
    X(DeleteBackward, deleteBackward)                                                               \
    X(DeleteForward, deleteForward)                                                                 \
    X(DeleteBackwardByDecomposingPreviousCharacter, deleteBackwardByDecomposingPreviousCharacter)   \
    X(DeleteWordBackward, deleteWordBackward)                                                       \
    X(DeleteWordForward, deleteWordForward)                                                         \
    X(DeleteToBeginningOfLine, deleteToBeginningOfLine)                                             \
    X(DeleteToEndOfLine, deleteToEndOfLine)                                                         \
    X(DeleteToBeginningOfParagraph, deleteToBeginningOfParagraph)                                   \
    X(DeleteToEndOfParagraph, deleteToEndOfParagraph)                                               \
    X(Delete, delete)                                                                               \
    /* Selection, case and order */                                                                 \
    X(SelectAll, selectAll)                                                                         \
    X(SelectLine, selectLine)                                                                       \
    X(SelectWord, selectWord)                                                                       \
    X(ChangeCaseOfLetter, changeCaseOfLetter)                                                       \
    X(UppercaseWord, uppercaseWord)                                                                 \
    X(LowercaseWord, lowercaseWord)                                                                 \
    X(CapitalizeWord, capitalizeWord)                                                               \
    X(Transpose, transpose)                                                                         \
    X(TransposeWords, transposeWords)                                                               \
    /* Completion and leaving */                                                                    \
    X(Complete, complete)                                                                           \
    X(CancelOperation, cancelOperation)

enum class TextCommand : int {
#define QUILLERY_TEXT_COMMAND_ENUM(id, name) id,
    QUILLERY_TEXT_COMMANDS(QUILLERY_TEXT_COMMAND_ENUM)
#undef QUILLERY_TEXT_COMMAND_ENUM
};

inline constexpr int TextCommandCount = 0
#define QUILLERY_TEXT_COMMAND_COUNT(id, name) +1
    QUILLERY_TEXT_COMMANDS(QUILLERY_TEXT_COMMAND_COUNT)
#undef QUILLERY_TEXT_COMMAND_COUNT
    ;

// The command's spelling ("insertNewline"), for logs and test output.
QLatin1StringView textCommandName(TextCommand command);

// The commands a key press sends to a text view, in the order they are performed; empty for text
// input and for keys that bind no command. Every text view and field asks this one table, so a key
// means the same in the editor, the search fields and the find bars. Ctrl stands for the design's
// Command key and Alt for Option; Ctrl with Left or Right moves by word, as everywhere on this
// desktop. The Super (Meta) key belongs to the desktop and binds nothing here.
QList<TextCommand> textCommandsForKeyEvent(const QKeyEvent* event);

} // namespace platform
