/*
 * Edits a list of tags as text in which a tag is one TokenCharacter carrying its name in the
 * character format, while a name still being typed is plain, naked text. Keys, pastes,
 * completions, loss of focus and caret moves away from the typed name lead to insertTokens, which
 * swaps text for tokens. m_activating and m_settingTags silence the change handlers during the
 * view's own edits; insertTokens reports through textDidChange afterwards, setTags does not.
 * Indexes into toPlainText serve as document positions, since a token is one character long.
 */
#include "snippetview/QYTagView.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "editor/TextView/UndoActionNames.h"
#include "library/QYTag.h"
#include "snippetview/QYTagAttachmentCell.h"
#include "snippetview/QYTagViewDelegate.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBlock>

QYTagView::QYTagView(QWidget* parent) : QYTextView(parent) {
    setObjectName(QStringLiteral("QYTagView"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(false);
    setFont(QYTagAttachmentCell::font());
    new UndoActionNames(document());
    m_cell = new QYTagAttachmentCell(this);
    // Handlers belong to the document's layout, so a replaced document or layout would need this
    // registration again before tokens could be measured and drawn.
    document()->documentLayout()->registerHandler(QYTagAttachmentCell::ObjectType, m_cell);
    m_completionModel = new QStringListModel(this);
    m_completer = new QCompleter(m_completionModel, this);
    m_completer->setWidget(this);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
            &QYTagView::insertCompletion);
    connect(this, &QPlainTextEdit::textChanged, this, &QYTagView::textDidChange);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &QYTagView::selectionDidChange);
    connect(this, &QPlainTextEdit::selectionChanged, this, &QYTagView::selectionDidChange);
}

// Line breaks and tabs separate names as commas do, and empty parts are dropped, so "a,b\r\nc"
// gives a, b and c. Spaces stay: "a, b" gives "a" and " b".
QStringList QYTagView::tokenArrayFromString(const QString& string) {
    QString text = string;
    text.replace(QLatin1Char('\n'), QLatin1Char(',')).replace(QLatin1Char('\r'), QLatin1Char(','));
    text.replace(QLatin1Char('\t'), QLatin1Char(','));
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QString QYTagView::tokenTitleAt(qsizetype index) const {
    QTextCursor cursor(document());
    cursor.setPosition(int(index));
    // charFormat() describes the character before the cursor's position, so the cursor has to end
    // up at index + 1. The index must lie inside the text; a plain character there gives an empty
    // title.
    cursor.setPosition(int(index) + 1, QTextCursor::KeepAnchor);
    return cursor.charFormat().property(QYTagAttachmentCell::TitleProperty).toString();
}

QStringList QYTagView::tags() const {
    QStringList names;
    const QString text = toPlainText();
    for (qsizetype index = 0; index < text.size(); ++index)
        if (text.at(index) == TokenCharacter)
            names.append(tokenTitleAt(index));
    return names;
}

bool QYTagView::charAtIndexIsToken(qsizetype index) const {
    const QString text = toPlainText();
    return index >= 0 && index < text.size() && text.at(index) == TokenCharacter;
}

static QTextCharFormat tokenFormat(const QString& name) {
    QTextCharFormat format;
    format.setObjectType(QYTagAttachmentCell::ObjectType);
    format.setProperty(QYTagAttachmentCell::TitleProperty, name);
    return format;
}

// Replaces the content without telling the client or emitting tagsChanged. Clearing the undo
// stacks keeps undo from bringing back the previous tags, and m_lastReportedTokens takes the new
// list so that the next textDidChange compares against it.
void QYTagView::setTags(const QStringList& names) {
    m_settingTags = true;
    clear();
    QTextCursor cursor(document());
    for (const QString& name : names)
        cursor.insertText(QString(TokenCharacter), tokenFormat(name));
    document()->clearUndoRedoStacks();
    m_lastReportedTokens = tags();
    m_settingTags = false;
}

// Matches by tag-name equivalence, not by exact text, and removes at most one token. removedIndex
// receives the position it had, or -1, so that the caller can shift positions behind it.
bool QYTagView::removeFirstOccurranceOfToken(const QString& name, qsizetype* removedIndex) {
    const QString text = toPlainText();
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text.at(index) != TokenCharacter || !QYTag::isTagNameEquivalentToName(tokenTitleAt(index), name))
            continue;
        QTextCursor cursor(document());
        cursor.setPosition(int(index));
        cursor.setPosition(int(index) + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        if (removedIndex)
            *removedIndex = index;
        return true;
    }
    if (removedIndex)
        *removedIndex = -1;
    return false;
}

// Replaces the range with one token per name and leaves the caret behind the last. An equivalent
// token already present is removed first, so a tag entered again moves instead of appearing twice:
// with tokens at 0 to 2 and "a" typed at 3, removing an equivalent token at 0 shifts the location
// to 2. If the client normalises the names to an empty list, the text stays as it is.
void QYTagView::insertTokens(const QStringList& typedNames, qsizetype location, qsizetype length) {
    QStringList names = typedNames;
    if (m_clientDelegate)
        if (std::optional<QStringList> normalized = m_clientDelegate->tagViewNormalizedTags(this, names))
            names = *normalized;
    if (names.isEmpty())
        return;
    const bool wasActivating = m_activating;
    m_activating = true;
    QTextCursor cursor(document());
    // One edit block makes the removals and the insertion a single undo step.
    cursor.beginEditBlock();
    for (const QString& name : names) {
        qsizetype removed = -1;
        if (removeFirstOccurranceOfToken(name, &removed)) {
            if (removed >= location && removed < location + length)
                --length;
            else if (removed < location)
                --location;
        }
    }
    cursor.setPosition(int(location));
    cursor.setPosition(int(location + length), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    for (const QString& name : names)
        cursor.insertText(QString(TokenCharacter), tokenFormat(name));
    cursor.endEditBlock();
    setTextCursor(cursor);
    // The earlier value is restored, not false, so a nested call does not end the silence of an
    // outer one.
    m_activating = wasActivating;
    // The signals raised during the edit were ignored, so the change is reported here.
    textDidChange();
}

// The end of the range limits where a naked run may start, not where it stops: the run goes on to
// the next token or the end of the text. With token, f, o, o, token and the range 0 to 2, the run
// is 1 to 4 and all of "foo" is replaced. The outputs describe the run before the replacement, and
// true means that a run was found, even if the client normalised it away.
bool QYTagView::activateFirstOccurrenceOfNakedStringInRange(qsizetype location, qsizetype length,
                                                            qsizetype* replacedLocation,
                                                            qsizetype* replacedLength) {
    const QString text = toPlainText();
    const qsizetype end = std::min<qsizetype>(text.size(), location + length);
    qsizetype start = -1;
    qsizetype index = 0;
    for (; index < end; ++index) {
        if (text.at(index) != TokenCharacter) {
            start = index;
            break;
        }
    }
    if (start < 0)
        return false;
    qsizetype runEnd = start;
    while (runEnd < text.size() && text.at(runEnd) != TokenCharacter)
        ++runEnd;
    if (replacedLocation)
        *replacedLocation = start;
    if (replacedLength)
        *replacedLength = runEnd - start;
    insertTokens({text.mid(start, runEnd - start)}, start, runEnd - start);
    return true;
}

bool QYTagView::activateFirstOccurrenceOfNakedString() {
    return activateFirstOccurrenceOfNakedStringInRange(0, toPlainText().size());
}

qsizetype QYTagView::effectiveCursorPosition() const {
    return textCursor().position();
}

bool QYTagView::cursorAtEnd() const {
    return effectiveCursorPosition() == toPlainText().size();
}

bool QYTagView::cursorAtBeginning() const {
    return effectiveCursorPosition() == 0;
}

// Widens the range to the nearest tokens or text ends, which gives the whole name being typed.
// With token, f, o, o, token and the caret at 2 the answer is 1 with length 3; between two tokens
// it is empty.
std::pair<qsizetype, qsizetype> QYTagView::longestRangeForRange(qsizetype location, qsizetype length) const {
    const QString text = toPlainText();
    qsizetype start = std::clamp<qsizetype>(location, 0, text.size());
    qsizetype end = std::clamp<qsizetype>(location + length, start, text.size());
    while (start > 0 && text.at(start - 1) != TokenCharacter)
        --start;
    while (end < text.size() && text.at(end) != TokenCharacter)
        ++end;
    return {start, end - start};
}

// Turns a naked name into a token once the caret no longer touches naked text. With token, f, o, o
// a caret at 1 touches the f and leaves the name alone, while a caret at 0 has only the token
// beside it, so the name is activated.
void QYTagView::activateNakedStringPreservingSelectionIfNeeded() {
    const QString text = toPlainText();
    if (text.isEmpty() || m_activating)
        return;
    const qsizetype position = effectiveCursorPosition();
    bool activate = false;
    if (position == 0)
        activate = charAtIndexIsToken(0);
    else if (position == text.size())
        activate = charAtIndexIsToken(position - 1);
    else
        activate = charAtIndexIsToken(position - 1) && charAtIndexIsToken(position);
    if (!activate)
        return;
    // Positions, not a cursor: a cursor would follow the edit on its own.
    const QTextCursor before = textCursor();
    const qsizetype start = before.selectionStart(), end = before.selectionEnd();
    const bool movingAtStart = before.hasSelection() && before.position() == start;
    qsizetype runLocation = 0, runLength = 0;
    if (!activateFirstOccurrenceOfNakedStringInRange(0, text.size(), &runLocation, &runLength))
        return;
    // The cursor and the selection keep the material they held, the activated run counted as the
    // one token it became: an end before the run stays, an end after it moves back with the text,
    // and an end inside it lands before the token (a start) or after it (an end). A selection
    // equal to or inside the run so becomes the token alone; one reaching into the run takes the
    // whole token.
    const qsizetype runEnd = runLocation + runLength;
    // For a run at 1 with length 3, position 5 becomes 3. Position 2, inside the run, becomes 1 as
    // a start and 2 as an end.
    const auto mapped = [&](qsizetype at, bool isStart) {
        if (at <= runLocation)
            return at;
        if (at >= runEnd)
            return at - (runLength - 1);
        return isStart ? runLocation : runLocation + 1;
    };
    qsizetype newStart = mapped(start, true), newEnd = mapped(end, false);
    // A caret without a selection must stay one, so both ends take the same mapping.
    if (start == end)
        newStart = newEnd;
    const qsizetype size = toPlainText().size();
    // The mapping counts the run as one token, but the client may turn it into several and an
    // equivalent token may have been removed, so the positions are held to the resulting text.
    newStart = std::clamp<qsizetype>(newStart, 0, size);
    newEnd = std::clamp<qsizetype>(newEnd, newStart, size);
    // The moving end stays the one that moved, so extending the selection goes on from there.
    QTextCursor cursor = textCursor();
    cursor.setPosition(int(movingAtStart ? newEnd : newStart));
    cursor.setPosition(int(movingAtStart ? newStart : newEnd), QTextCursor::KeepAnchor);
    // insertTokens left the caret behind the new token, so it is put back here. The handlers are
    // live again, and this call can lead back into this method and activate a further naked run.
    setTextCursor(cursor);
}

void QYTagView::selectionDidChange() {
    if (m_activating || m_settingTags)
        return;
    activateNakedStringPreservingSelectionIfNeeded();
}

// Typing naked text leaves the tag list as it was and reaches only tagViewStringDidChange; a
// changed list is reported first. The list is stored before the notifications, so a client that
// edits the field in response is compared against the current one.
void QYTagView::textDidChange() {
    if (m_activating || m_settingTags)
        return;
    const QStringList current = tags();
    if (current != m_lastReportedTokens) {
        m_lastReportedTokens = current;
        if (m_clientDelegate)
            m_clientDelegate->tagViewTagsDidChange(this);
        emit tagsChanged();
    }
    if (m_clientDelegate)
        m_clientDelegate->tagViewStringDidChange(this);
}

void QYTagView::complete() {
    const auto [location, length] = longestRangeForRange(effectiveCursorPosition(), 0);
    qsizetype selected = -1;
    const QStringList completions =
        m_clientDelegate ? m_clientDelegate->tagViewCompletions(this, location, length, &selected)
                         : QStringList();
    m_completionModel->setStringList(completions);
    if (completions.isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    QRect rect = cursorRect();
    rect.setWidth(std::max(160, m_completer->popup()->sizeHintForColumn(0) + 24));
    m_completer->complete(rect);
    // The list makes its first row current; only the client's choice (an exact match) is
    // preselected, so that otherwise Return makes the tag that was typed. Down still reaches the
    // first row.
    QAbstractItemView* popup = m_completer->popup();
    if (selected >= 0 && selected < completions.size()) {
        popup->setCurrentIndex(m_completionModel->index(int(selected)));
    } else {
        popup->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    }
}

// Replaces the whole naked run around the caret, not just the part before it, so nothing of the
// typed name stays behind.
void QYTagView::insertCompletion(const QString& completion) {
    const auto [location, length] = longestRangeForRange(effectiveCursorPosition(), 0);
    insertTokens({completion}, location, length);
}

QString QYTagView::undoActionName() const {
    const UndoActionNames* names = UndoActionNames::of(document());
    return names ? names->undoName() : QString();
}

double QYTagView::usedHeight() const {
    double height = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        height += blockBoundingRect(block).height();
    return height;
}

// QPlainTextEdit's own version refuses to move the focus while an editable field has
// tabChangesFocus off, as the constructor sets it. Going to QWidget directly lets the calls in
// keyPressEvent leave the field.
bool QYTagView::focusNextPrevChild(bool next) {
    return QWidget::focusNextPrevChild(next);
}

void QYTagView::keyPressEvent(QKeyEvent* event) {
    if (m_completer->popup()->isVisible()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            const QModelIndex current = m_completer->popup()->currentIndex();
            m_completer->popup()->hide();
            // With no current row the key goes on to the handling below, which makes a token of
            // the typed text itself.
            if (current.isValid()) {
                insertCompletion(current.data().toString());
                return;
            }
            break;
        }
        case Qt::Key_Escape:
            m_completer->popup()->hide();
            return;
        default:
            break;
        }
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        activateFirstOccurrenceOfNakedString();
        return;
    case Qt::Key_Tab:
        if (event->modifiers() & Qt::ShiftModifier)
            break;
        // Tab first finishes a typed name; only with none left and the caret at the end does it
        // leave the field.
        if (!activateFirstOccurrenceOfNakedString() && cursorAtEnd())
            focusNextPrevChild(true);
        return;
    case Qt::Key_Backtab:
        activateFirstOccurrenceOfNakedString();
        focusNextPrevChild(false);
        return;
    default:
        break;
    }
    // A Shift+Tab that arrives as Key_Tab falls out of the switch above and is handled here in the
    // same way as Backtab.
    if (event->key() == Qt::Key_Backtab || (event->key() == Qt::Key_Tab)) {
        activateFirstOccurrenceOfNakedString();
        focusNextPrevChild(false);
        return;
    }
    if (event->text() == QStringLiteral(",")) {
        // The comma itself never stays: it ends the name typed before it.
        const qsizetype position = effectiveCursorPosition();
        activateFirstOccurrenceOfNakedStringInRange(0, position);
        return;
    }
    QYTextView::keyPressEvent(event);
    if (!event->text().isEmpty() && event->text().at(0).isPrint())
        complete();
    else if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        m_completer->popup()->hide();
}

void QYTagView::focusOutEvent(QFocusEvent* event) {
    // While the popup is open the name is still being chosen, so it stays naked instead of
    // becoming a token.
    if (m_completer->popup()->isVisible()) {
        QYTextView::focusOutEvent(event);
        return;
    }
    activateFirstOccurrenceOfNakedString();
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        cursor.setPosition(cursor.selectionStart());
        setTextCursor(cursor);
    }
    QYTextView::focusOutEvent(event);
}

void QYTagView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    const QStringList kept = {QStringLiteral("Copy"),   QStringLiteral("Cut"),
                              QStringLiteral("Paste"),  QYLocalizedString("Copy"),
                              QYLocalizedString("Cut"), QYLocalizedString("Paste")};
    for (QAction* action : menu->actions()) {
        QString title = action->text();
        // Menu texts can carry a mnemonic mark and a shortcut after a tab: "Cu&t\tCtrl+X" is
        // compared as "Cut". Separators have no text and are removed as well.
        title.remove(QLatin1Char('&'));
        title = title.section(QLatin1Char('\t'), 0, 0);
        if (!kept.contains(title))
            menu->removeAction(action);
    }
    menu->exec(event->globalPos());
    delete menu;
}

// Tokens are copied as their names joined by commas, which tokenArrayFromString splits again on
// paste. Naked text beside selected tokens is left out; a selection without tokens is left to the
// base class.
QMimeData* QYTagView::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    QStringList names;
    for (qsizetype index = cursor.selectionStart(); index < cursor.selectionEnd(); ++index)
        if (charAtIndexIsToken(index))
            names.append(tokenTitleAt(index));
    if (names.isEmpty())
        return QYTextView::createMimeDataFromSelection();
    auto* data = new QMimeData;
    data->setText(names.join(QLatin1Char(',')));
    return data;
}

bool QYTagView::canInsertFromMimeData(const QMimeData* source) const {
    return source && source->hasText();
}

void QYTagView::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText())
        return;
    const QStringList names = tokenArrayFromString(source->text());
    if (names.isEmpty())
        return;
    const QTextCursor cursor = textCursor();
    // A paste is one undo step of its own, named for the Edit menu; a drop is not named.
    UndoGroup group(this, m_dropping ? QString() : QYLocalizedString("Paste"));
    insertTokens(names, cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart());
}

void QYTagView::dropEvent(QDropEvent* event) {
    // The base class hands the dropped data to insertFromMimeData, so the flag has to be set
    // around its call.
    m_dropping = true;
    QYTextView::dropEvent(event);
    m_dropping = false;
}
