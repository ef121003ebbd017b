// The keystroke side of the editor view: typed text, Return, Backspace, Tab and the arrows, the
// pairing of brackets and quotes, the matching-bracket mark, the clean-up of inserted line breaks
// and the caret and selection reports.

#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Environment/EnvironmentFunctions.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/Editing/TextEditing.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "editor/TextView/QYSyntaxHighlightedTextViewDelegate.h"
#include "editor/TextView/TextViewAdditions.h"
#include "editor/TextView/UndoActionNames.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTextBlock>

using platform::Range;

namespace {

QYUserDefaults& defaults() {
    return QYUserDefaults::standardUserDefaults();
}

QChar closingPartner(QChar opening) {
    // Anything other than the first two brackets yields a brace, so callers must pass an opening
    // bracket, as insertText does.
    return opening == u'(' ? u')' : opening == u'[' ? u']' : u'}';
}

QChar openingPartner(QChar closing) {
    return closing == u')' ? u'(' : closing == u']' ? u'[' : u'{';
}

// The bracket count of the text as it would read with `c` in place of the range, without making
// that text.
OutstandingCharacterCount countWithReplacement(const QString& text, Range range, QChar c, QChar closing,
                                               QChar opening) {
    // A closing bracket cancels an earlier opening one, or counts as unmatched if none is open.
    // "())(" therefore ends with one unmatched closing and one unclosed opening, not with a
    // balance of zero.
    OutstandingCharacterCount result;
    auto step = [&](QChar ch) {
        if (ch == opening) {
            ++result.unclosedOpenings;
        } else if (ch == closing) {
            if (result.unclosedOpenings == 0)
                ++result.unmatchedClosings;
            else
                --result.unclosedOpenings;
        }
    };
    const QChar* data = text.constData();
    // The scan takes the text before the range, then the new character, then the text after the
    // range. Clamping keeps both loops inside the text.
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, text.size());
    for (qsizetype i = 0; i < start; ++i)
        step(data[i]);
    step(c);
    for (qsizetype i = end; i < text.size(); ++i)
        step(data[i]);
    return result;
}

} // namespace

Range QYSyntaxHighlightedTextView::selectedRange() const {
    const QTextCursor cursor = textCursor();
    // The range runs from the lower to the higher position, so it does not tell at which end the
    // caret is.
    return Range{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void QYSyntaxHighlightedTextView::setSelectedRange(Range range) {
    // The document counts its final paragraph separator as a character, which is not part of the
    // text.
    const qsizetype length = document()->characterCount() - 1;
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, length);
    QTextCursor cursor = textCursor();
    // The first call drops the old selection and sets the anchor, and the second extends from it,
    // so the caret ends at the end of the range.
    cursor.setPosition(int(start));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

bool QYSyntaxHighlightedTextView::shouldChangeTextInRanges(const QList<Range>& ranges,
                                                           const QStringList& strings) const {
    Q_UNUSED(ranges);
    Q_UNUSED(strings);
    // The read-only state alone decides; the ranges and strings have no influence.
    return !isReadOnly();
}

QString QYSyntaxHighlightedTextView::undoActionName() const {
    // A document without a names object gives an empty name.
    const UndoActionNames* names = UndoActionNames::of(document());
    return names ? names->undoName() : QString();
}

QString QYSyntaxHighlightedTextView::redoActionName() const {
    const UndoActionNames* names = UndoActionNames::of(document());
    return names ? names->redoName() : QString();
}

void QYSyntaxHighlightedTextView::setActionName(const QString& name) {
    if (UndoActionNames* names = UndoActionNames::of(document()))
        names->setPendingName(name);
}

void QYSyntaxHighlightedTextView::beep() {
    // A handler set in m_beep takes the place of the system sound.
    if (m_beep)
        m_beep();
    else
        QApplication::beep();
}

// ---- Insertion ----

void QYSyntaxHighlightedTextView::replaceCharacters(Range range, const QString& text) {
    const QString normalized = needsPlainTextNormalization(text) ? normalizedPlainText(text) : text;
    // This is a copy of the view's cursor, so nothing the user sees moves until setTextCursor.
    // With a location of NotFound it keeps the current selection, which then becomes the text to
    // replace.
    QTextCursor cursor = textCursor();
    if (range.location != NotFound) {
        const qsizetype length = document()->characterCount() - 1;
        const qsizetype start = std::clamp<qsizetype>(range.location, 0, length);
        cursor.setPosition(int(start));
        cursor.setPosition(int(std::clamp<qsizetype>(range.end(), start, length)), QTextCursor::KeepAnchor);
    }
    // Permission is asked for the range after clamping and for the normalized text, which is
    // exactly what the insertion will use.
    if (!shouldChangeTextInRange(
            Range{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()}, normalized))
        return;
    cursor.insertText(normalized);
    setTextCursor(cursor);
}

void QYSyntaxHighlightedTextView::insertText(const QString& text, Range replacementRange) {
    // A carriage return or an object replacement character never enters the text: the insertion
    // is made with the text's plain form instead.
    const QString normalized = needsPlainTextNormalization(text) ? normalizedPlainText(text) : text;
    const Range selection = selectedRange();
    // Pairing applies to a single character typed at a bare caret. Longer text, a selection or an
    // explicit range to replace goes in literally, and so does everything when the setting is off.
    if (normalized.size() != 1 || !defaults().automaticallyCloseBrackets() || isReadOnly() ||
        replacementRange.length != 0 || selection.length != 0) {
        replaceCharacters(replacementRange, normalized);
        return;
    }
    const QString s = string();
    const qsizetype p = selection.location;
    // At either end of the text the missing neighbour is a null character, which equals none of
    // the brackets or quotes tested below.
    const QChar previous = p > 0 && p <= s.size() ? s.at(p - 1) : QChar();
    const QChar next = p < s.size() ? s.at(p) : QChar();
    const QChar c = normalized.at(0);
    // A location of NotFound is carried along unchanged and still means the caret.
    const Range at{replacementRange.location, 0};
    switch (c.unicode()) {
    case u'{':
    case u'[':
    case u'(':
        autocompletingInsertLeftBracket(c, at, selection);
        return;
    case u'}':
    case u']':
    case u')':
        autocompletingInsertRightBracket(c, at, selection, next);
        return;
    case u'"':
    case u'\'':
        // Typing a quote in front of the same quote steps over it, so closing a string whose
        // second quote was added automatically does not leave two.
        if (next == c) {
            standardMove(false);
        } else if (!previous.isNull() && !textediting::isWhitespace(previous) &&
                   !textediting::isLineBreak(previous)) {
            // Right after a word or a symbol the quote stays single, as with the apostrophe in
            // "don't".
            replaceCharacters(at, normalized);
        } else {
            // At the start of the text or after whitespace or a line break, both quotes go in and
            // the caret steps back between them.
            replaceCharacters(at, QString(2, c));
            standardMove(true);
        }
        return;
    default:
        replaceCharacters(at, normalized);
    }
}

void QYSyntaxHighlightedTextView::autocompletingInsertLeftBracket(QChar bracket, Range replacementRange,
                                                                  Range actualReplacementRange) {
    const QChar closing = closingPartner(bracket);
    const QString s = string();
    // Counting before and after tells whether the new bracket would pair with one already there.
    // With the caret at the start of "a)" the count of unmatched closings falls from 1 to 0, so
    // "(" goes in alone. With the caret after ")" it stays at 1, so a full pair is inserted.
    const qsizetype unmatched = countOutstandingClosingCharacter(s, closing, bracket).unmatchedClosings;
    if (unmatched > 0 &&
        countWithReplacement(s, actualReplacementRange, bracket, closing, bracket).unmatchedClosings <
            unmatched) {
        // The new bracket closes a bracket that is already there.
        replaceCharacters(replacementRange, QString(bracket));
        // The caret now stands behind the inserted bracket, hence the index one before it.
        showRightBracketIndicatorForLeftBracketAtIndex(selectedRange().location - 1);
        return;
    }
    replaceCharacters(replacementRange, QString(bracket) + closing);
    // One step left puts the caret between the two brackets.
    standardMove(true);
}

void QYSyntaxHighlightedTextView::autocompletingInsertRightBracket(QChar bracket, Range replacementRange,
                                                                   Range actualReplacementRange,
                                                                   QChar charAfterCursor) {
    const QChar opening = openingPartner(bracket);
    const QString s = string();
    // This mirrors the opening case. In "(a" one bracket is open and typing ")" brings that to 0,
    // so it is inserted and its partner is marked. In "(a)" with the caret before ")" nothing is
    // open, so the code below decides.
    const qsizetype open = countOutstandingClosingCharacter(s, bracket, opening).unclosedOpenings;
    if (open > 0 &&
        countWithReplacement(s, actualReplacementRange, bracket, bracket, opening).unclosedOpenings < open) {
        replaceCharacters(replacementRange, QString(bracket));
        showLeftBracketIndicatorForRightBracketAtIndex(selectedRange().location - 1);
        return;
    }
    // The bracket already there is stepped over instead of doubled. moveRight is used rather than
    // standardMove because it also looks for the partner to mark.
    if (charAfterCursor == bracket)
        moveRight();
    else
        replaceCharacters(replacementRange, QString(bracket));
}

// ---- The matching-bracket mark ----

bool QYSyntaxHighlightedTextView::showLeftBracketIndicatorForRightBracketAtIndex(qsizetype index) {
    // Without a match an earlier mark is left alone, and the caller gets false.
    const std::optional<qsizetype> match = textediting::matchingLeftBracketIndex(string(), index);
    if (match)
        showBracketIndicator(*match);
    return match.has_value();
}

bool QYSyntaxHighlightedTextView::showRightBracketIndicatorForLeftBracketAtIndex(qsizetype index) {
    const std::optional<qsizetype> match = textediting::matchingRightBracketIndex(string(), index);
    if (match)
        showBracketIndicator(*match);
    return match.has_value();
}

void QYSyntaxHighlightedTextView::showBracketIndicator(qsizetype index) {
    m_bracketIndicatorIndex = index;
    updateExtraSelections();
    // A new timer is not single shot, so this flag also records whether the handler has been
    // connected. Without the test, each mark would add another connection.
    if (!m_bracketIndicatorTimer.isSingleShot()) {
        m_bracketIndicatorTimer.setSingleShot(true);
        connect(&m_bracketIndicatorTimer, &QTimer::timeout, this, [this] {
            m_bracketIndicatorIndex.reset();
            updateExtraSelections();
        });
    }
    // Starting a running timer restarts it, so a new mark gets its full 600 milliseconds. There is
    // one index, so a new mark replaces the previous one.
    m_bracketIndicatorTimer.start(600);
}

// ---- Return, Backspace, Tab ----

void QYSyntaxHighlightedTextView::insertNewline() {
    const Range selection = selectedRange();
    if (!defaults().automaticallyIndentOnReturn()) {
        replaceCharacters(selection, QStringLiteral("\n"));
        return;
    }
    const QString s = string();
    const qsizetype p = selection.location;
    const qsizetype start = textediting::lineStart(s, p);
    qsizetype indentEnd = start;
    // Only blanks to the left of the caret are copied. Pressing Return in the middle of the
    // indentation carries over the part before the caret, not the whole of it.
    while (indentEnd < p && (s.at(indentEnd) == u' ' || s.at(indentEnd) == u'\t'))
        ++indentEnd;
    const QString indent = s.mid(start, indentEnd - start);
    // The view stays empty at either end of the text, where there are no two characters around the
    // caret, and then equals none of the pairs.
    const QStringView pair = p > 0 && p < s.size() ? QStringView(s).mid(p - 1, 2) : QStringView();
    if (pair == u"{}" || pair == u"[]" || pair == u"()") {
        const QString unit = defaults().indentMethod() == QLatin1String("Spaces")
                                 ? QString(textediting::effectiveTabSize(defaults().tabSize()), u' ')
                                 : QStringLiteral("\t");
        UndoGroup group(this);
        // With tabs, Return between the braces of a line indented by one tab inserts a line feed,
        // two tabs, a line feed and one tab. The closing brace lands on a line of its own at the
        // old indentation.
        insertText(u'\n' + indent + unit + u'\n' + indent, selection);
        // The caret is behind the last indentation, so it goes back over that and one line feed.
        // With an indentation of one tab that is two steps, to the end of the middle line.
        for (qsizetype i = 0; i < indent.size() + 1; ++i)
            standardMove(true);
        return;
    }
    insertText(u'\n' + indent, selection);
}

void QYSyntaxHighlightedTextView::deleteBackward() {
    const Range selection = selectedRange();
    // A selection is deleted as it is, with no regard to tab stops or pairs.
    if (selection.length > 0) {
        standardDeleteBackward();
        return;
    }
    const QString s = string();
    const qsizetype p = selection.location;
    if (p > s.size()) {
        QY_LOG(warning, editor,
               QStringLiteral("deleteBackward: Range %1 out of bounds; string length %2")
                   .arg(QStringLiteral("{%1, %2}").arg(selection.location).arg(selection.length))
                   .arg(s.size()));
        standardDeleteBackward();
        return;
    }
    const qsizetype start = textediting::lineStart(s, p);
    // At the start of a line there is no indentation to shorten, so the plain deletion joins it to
    // the line above.
    if (p == start) {
        standardDeleteBackward();
        return;
    }
    bool onlyWhitespace = true;
    for (qsizetype i = start; i < p && onlyWhitespace; ++i)
        onlyWhitespace = textediting::isWhitespace(s.at(i));
    if (onlyWhitespace) {
        // A tab character already stands for a whole step, so deleting one character is enough.
        if (s.at(p - 1) == u'\t') {
            standardDeleteBackward();
            return;
        }
        const qsizetype tabSize = textediting::effectiveTabSize(defaults().tabSize());
        // The deletion goes back to the previous tab stop. With a tab size of 4, six spaces lose
        // two; eight give a remainder of 0 and so lose a full four. The count cannot reach past
        // the start of the line, because a remainder of 0 here means at least one whole tab.
        qsizetype count = (p - start) % tabSize;
        if (count == 0)
            count = tabSize;
        // The group turns the repeated deletions into one undo step.
        UndoGroup group(this);
        for (qsizetype i = 0; i < count; ++i)
            standardDeleteBackward();
        return;
    }
    if (defaults().automaticallyCloseBrackets() && p < s.size()) {
        // The view holds the characters on both sides of the caret, so this applies when the caret
        // stands inside an empty pair.
        const QStringView pair = QStringView(s).mid(p - 1, 2);
        if (pair == u"{}" || pair == u"[]" || pair == u"()" || pair == u"\"\"" || pair == u"''") {
            UndoGroup group(this);
            // The caret first steps past the closing character, so that two backward deletions
            // remove both.
            standardMove(false);
            standardDeleteBackward();
            standardDeleteBackward();
            return;
        }
    }
    standardDeleteBackward();
}

void QYSyntaxHighlightedTextView::standardDeleteBackward() {
    if (isReadOnly())
        return;
    QTextCursor cursor = textCursor();
    cursor.deletePreviousChar();
    setTextCursor(cursor);
}

void QYSyntaxHighlightedTextView::insertTab() {
    // With several lines selected, Tab indents them rather than replacing them with a tab.
    if (isSelectingMultipleLines())
        shiftRight();
    else
        insertSmartTab();
}

bool QYSyntaxHighlightedTextView::insertBacktab() {
    // False tells handleCommand that the key was not used, and it passes that on to its own
    // caller.
    if (isSelectingMultipleLines())
        shiftLeft();
    else if (m_textViewRole == QYTextViewRoleSnippetEditor)
        QWidget::focusNextPrevChild(false);
    else
        return false;
    return true;
}

void QYSyntaxHighlightedTextView::insertSmartTab() {
    // Any indent method other than "Tabs" inserts spaces, as many as softTabWidth gives for the
    // caret's place.
    if (defaults().indentMethod() == QLatin1String("Tabs")) {
        replaceCharacters(Range{NotFound, 0}, QStringLiteral("\t"));
        return;
    }
    const qsizetype width =
        textediting::softTabWidth(string(), selectedRange().location, defaults().tabSize());
    insertText(QString(width, u' '), Range{NotFound, 0});
}

bool QYSyntaxHighlightedTextView::isSelectingMultipleLines() const {
    const Range selection = selectedRange();
    // What counts is a line feed inside the selection, so one full line selected together with its
    // line break is already treated as several lines.
    return selection.length > 0 &&
           QStringView(string()).mid(selection.location, selection.length).contains(u'\n');
}

// ---- Arrows ----

void QYSyntaxHighlightedTextView::standardMove(bool left) {
    QTextCursor cursor = textCursor();
    // A selection collapses to its edge on the side of the movement, and the caret does not go a
    // character further.
    if (cursor.hasSelection()) {
        const int to = left ? cursor.selectionStart() : cursor.selectionEnd();
        cursor.setPosition(to);
    } else {
        cursor.movePosition(left ? QTextCursor::Left : QTextCursor::Right);
    }
    setTextCursor(cursor);
}

void QYSyntaxHighlightedTextView::moveLeft() {
    if (disableLeftArrowKey())
        return;
    // A move that changes nothing shows that the caret was already at the start of the text. In
    // the snippet editor that sends the focus to the snippet list.
    const Range before = selectedRange();
    standardMove(true);
    const Range after = selectedRange();
    if (m_textViewRole == QYTextViewRoleSnippetEditor && after == before) {
        moveFocusToSnippetList();
    } else if (before.length == 0 && after.length == 0 && after.location == before.location - 1) {
        // The character just passed is the one now to the right of the caret. It is tried both as
        // a closing and as an opening bracket.
        showLeftBracketIndicatorForRightBracketAtIndex(after.location);
        showRightBracketIndicatorForLeftBracketAtIndex(after.location);
    }
}

void QYSyntaxHighlightedTextView::moveRight() {
    const Range before = selectedRange();
    standardMove(false);
    const Range after = selectedRange();
    // The caret must have moved by exactly one position, so collapsing a selection marks nothing.
    // Going right, the character passed is the one at the old location.
    if (before.length == 0 && after.length == 0 && after.location == before.location + 1) {
        showLeftBracketIndicatorForRightBracketAtIndex(before.location);
        showRightBracketIndicatorForLeftBracketAtIndex(before.location);
    }
}

void QYSyntaxHighlightedTextView::moveFocusToSnippetList() {
    // The snippet list of the window the editor is in, else of the first window that has one.
    QList<QWidget*> windows{window()};
    // The editor's own window is listed first and so wins. It may appear a second time here, which
    // merely repeats a search that found nothing.
    windows += QApplication::topLevelWidgets();
    for (QWidget* candidate : windows) {
        auto* list = candidate->findChild<QWidget*>(QStringLiteral("QYContentListViewController"));
        if (!list)
            continue;
        // A list without an item view does not end the search; the next window is tried.
        if (auto* table = list->findChild<QAbstractItemView*>()) {
            table->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// ---- Events ----

bool QYSyntaxHighlightedTextView::handleCommand(platform::TextCommand command) {
    using platform::TextCommand;
    // In a read-only view the editing commands fall through to false, while the two caret
    // movements still work.
    const bool editing = !isReadOnly();
    if (command == TextCommand::InsertNewline && editing)
        insertNewline();
    else if (command == TextCommand::DeleteBackward && editing)
        deleteBackward();
    else if (command == TextCommand::InsertTab && editing)
        insertTab();
    else if (command == TextCommand::InsertBacktab && editing) {
        // Outside the fragment editor the key does what it does in any text view.
        if (!insertBacktab())
            return false;
    } else if (command == TextCommand::MoveLeft)
        moveLeft();
    else if (command == TextCommand::MoveRight)
        moveRight();
    else
        return false;
    // Only handled commands get this far, so a refused key does not scroll the view.
    ensureCursorVisible();
    return true;
}

void QYSyntaxHighlightedTextView::inputMethodEvent(QInputMethodEvent* event) {
    // Finished input with nothing left to compose and nothing to replace is treated as typing and
    // gets the bracket pairing. All other input method events go to the base class.
    if (!isReadOnly() && event->preeditString().isEmpty() && !event->commitString().isEmpty() &&
        event->replacementLength() == 0) {
        insertText(event->commitString());
        ensureCursorVisible();
        event->accept();
        return;
    }
    QYTextView::inputMethodEvent(event);
}

void QYSyntaxHighlightedTextView::insertFromMimeData(const QMimeData* source) {
    // Pasted and dropped text arrives as plain text with its line breaks made line feeds.
    if (isReadOnly() || !source || !source->hasText())
        return;
    // replaceCharacters is called directly rather than insertText, so a single pasted bracket is
    // not completed to a pair.
    replaceCharacters(Range{NotFound, 0}, normalizedPlainText(source->text()));
    ensureCursorVisible();
}

// ---- Reports ----

void QYSyntaxHighlightedTextView::reportSelection() {
    if (m_loading || !m_clientDelegate)
        return;
    const QTextCursor cursor = textCursor();
    // Anchor and position are compared instead of the sorted range, so the same text selected in
    // the opposite direction counts as a change.
    const std::pair<qsizetype, qsizetype> now{cursor.anchor(), cursor.position()};
    if (now == m_reportedSelection)
        return;
    // The new state is stored before the delegate is called. If the delegate causes another report
    // of the same selection, that one ends at the test above.
    m_reportedSelection = now;
    const Range selection = selectedRange();
    const QString s = string();
    if (selection.length == 0) {
        const qsizetype p = std::min(selection.location, s.size());
        const QTextBlock block = document()->findBlock(int(p));
        const qsizetype line = block.isValid() ? block.blockNumber() + 1 : 1;
        const qsizetype lineStart = textediting::lineStart(s, p);
        // The column is measured as a width with the tab size taken into account, not as a count
        // of characters, and 1 is added so that columns start at 1.
        const qsizetype column = columnWidthOfString(s.mid(lineStart, p - lineStart),
                                                     textediting::effectiveTabSize(defaults().tabSize())) +
                                 1;
        m_clientDelegate->textViewCursorPositionDidChange(this, line, column);
        return;
    }
    const QString selected = s.mid(selection.location, selection.length);
    // The line count is the number of line feeds plus one: "a" gives 1 and "a", line feed, "b"
    // gives 2. A selection that ends with a line feed also counts the line after it.
    m_clientDelegate->textViewSelectionDidChange(this, selected.count(u'\n') + 1,
                                                 composedCharacterCount(selected));
}
