/*
 * Runs a one-line search field whose document mixes typed keyword text with U+FFFC characters that
 * stand for filter tokens. Keys arrive as text commands or as plain text, edit the document
 * through a cursor, and hand the word at the insertion point to the completion window. While that
 * window is shown, text changes start no report by themselves; inserting a token or closing the
 * window does. Reports reach the client delegate at once or through a timer, and a query equal to
 * the last one sent is dropped. Ranges count document positions, where a token takes one.
 */
#include "search/UI/QYSearchView.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/UI/MainWindowProvider.h"
#include "search/UI/QYSearchCompletionTableView.h"
#include "search/UI/QYSearchCompletionWindow.h"
#include "search/UI/QYSearchCompletionWindowController.h"
#include "search/UI/QYSearchTokenAttachmentHandler.h"
#include "search/UI/QYSearchViewDelegate.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Qt's text layout treats this character as an inline object, so the handler is asked for its size
// and drawing; another character would show as text.
constexpr QChar AttachmentCharacter(0xFFFC);

// Puts each token on the line the way its cell asks: the box centred on the field's text, part of
// it below the baseline.
class SearchFieldDocumentLayout : public QPlainTextDocumentLayout {
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

protected:
    void resizeInlineObject(QTextInlineObject item, int position, const QTextFormat& format) override {
        // The base class asks the registered handler for the size and puts the full height above
        // the baseline; the lines below split that height anew.
        QPlainTextDocumentLayout::resizeInlineObject(item, position, format);
        const QYSearchToken::Ptr token = QYSearchToken::tokenFromFormat(format);
        if (!token)
            return;
        const qreal height = item.height();
        // An offset of -3.5 on a box 18 high gives a descent of 3.5 and an ascent of 14.5. The
        // clamp keeps both from going negative.
        const qreal descent = std::clamp(-token->cell().cellBaselineOffset().y(), 0.0, height);
        item.setAscent(height - descent);
        item.setDescent(descent);
    }
};

// What ends the word being completed, seen from its right. Punctuation is missing here because it
// may belong to the word.
bool isCompletionBoundary(QChar character) {
    return character == u' ' || character == u'\t' || character == AttachmentCharacter;
}

bool isWordCharacter(QChar character) {
    return character.isLetterOrNumber() || character == u'_';
}

} // namespace

QYSearchView::QYSearchView(QWidget* parent) : QYTextView(parent) {
    setObjectName(QStringLiteral("searchView"));
    auto* document = new QTextDocument(this);
    auto* layout = new SearchFieldDocumentLayout(document);
    // QPlainTextEdit refuses a document whose layout is not a QPlainTextDocumentLayout, so the
    // layout must be in place before setDocument.
    document->setDocumentLayout(layout);
    setDocument(document);
    m_tokenHandler = new QYSearchTokenAttachmentHandler(this);
    // The layout finds the handler by object type, so this must be the type that
    // QYSearchToken::characterFormat sets.
    layout->registerHandler(QYSearchToken::ObjectType, m_tokenHandler);

    // Plain text on one line that grows sideways; nothing is substituted or checked.
    QFont font = QApplication::font();
    font.setPixelSize(FontSize);
    setFont(font);
    // Text is laid out in the document's default font, while new tokens take font() as their
    // reference; the two must agree for tokens to sit centred on the text.
    document->setDefaultFont(font);
    document->setDocumentMargin(2);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setBackgroundVisible(false);
    // Leaves Tab to the command handling, where the client is asked before the focus moves.
    setTabChangesFocus(false);
    setCenterOnScroll(false);
    setAcceptDrops(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);

    // Each delayed change restarts this timer, so a burst of typing leads to one report,
    // ReportDelay after the last change.
    m_reportTimer.setSingleShot(true);
    m_reportTimer.setInterval(ReportDelay);
    connect(&m_reportTimer, &QTimer::timeout, this, [this] { sendSearchQueryDidChangeNotification(); });
    // Undo, redo and changes made by this class's own methods arrive here too, not just typing.
    connect(this, &QPlainTextEdit::textChanged, this, [this] { textDidChange(); });
}

QYSearchView::~QYSearchView() {
    // The application object may be gone before the view. Removing a filter that was not installed
    // does nothing, so no check for the controller is needed.
    if (qApp)
        qApp->removeEventFilter(this);
    // The controller's window reports its closing to us; not any more.
    if (m_completionController)
        m_completionController->window()->disconnect(this);
}

// ===== Content =====

QString QYSearchView::fieldText() const {
    // One newline stands for each block separator, which also takes one document position. An
    // index into this string is therefore a document position, which textInRange and
    // rangeForUserCompletion rely on.
    QString text;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        if (block != document()->firstBlock())
            text.append(u'\n');
        text.append(block.text());
    }
    return text;
}

int QYSearchView::textLength() const {
    // The count includes the final paragraph separator: an empty document counts 1, which gives
    // length 0.
    return document()->characterCount() - 1;
}

QString QYSearchView::textInRange(const TextRange& range) const {
    return fieldText().mid(range.location, range.length);
}

QString QYSearchView::searchKeyword() const {
    QString keyword = fieldText();
    keyword.remove(AttachmentCharacter);
    return keyword;
}

QList<QYSearchConstraint> QYSearchView::searchConstraints() const {
    QList<QYSearchConstraint> constraints;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next())
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QYSearchToken::Ptr token = QYSearchToken::tokenFromFormat(fragment.charFormat());
            if (!token)
                continue;
            // Neighbouring characters with the same format share one fragment, so a token placed
            // twice in a row must give its constraint once per U+FFFC, not once per fragment.
            const QString text = fragment.text();
            for (QChar character : text)
                if (character == AttachmentCharacter)
                    constraints.append(token->representedConstraint());
        }
    return constraints;
}

SearchQuery QYSearchView::searchQuery() const {
    return SearchQuery(searchKeyword(), searchConstraints());
}

bool QYSearchView::isEmpty() const {
    return textLength() == 0;
}

QYSearchToken::Ptr QYSearchView::tokenAtIndex(int index) const {
    // The bounds are checked before the character is read; plain text at the index answers null as
    // well.
    if (index < 0 || index >= textLength() || document()->characterAt(index) != AttachmentCharacter)
        return nullptr;
    const QTextBlock block = document()->findBlock(index);
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.contains(index))
            return QYSearchToken::tokenFromFormat(fragment.charFormat());
    }
    return nullptr;
}

QYSearchView::TextRange QYSearchView::selectedRange() const {
    const QTextCursor cursor = textCursor();
    // Starts at the lower end whichever way the selection was made, so the side of the caret is
    // not kept.
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void QYSearchView::setSelectedRange(const TextRange& range) {
    QTextCursor cursor = textCursor();
    // The anchor goes to the start and the caret to the end; a length of 0 just places the caret.
    // The range is not clamped as in replaceRange, so it must lie within the document.
    cursor.setPosition(range.location);
    cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

bool QYSearchView::shouldChangeText(const TextRange& range, const QString& replacement) const {
    Q_UNUSED(range);
    Q_UNUSED(replacement);
    // A cursor can edit the document even when the widget is read-only, so the methods that change
    // text through a cursor have to ask here first.
    return !isReadOnly();
}

void QYSearchView::replaceRange(const TextRange& range, const QString& text, const QTextCharFormat& format) {
    QTextCursor cursor = textCursor();
    const int length = textLength();
    // A range past the end shrinks: with 5 characters, location 4 and length 3 replace just the
    // last one. Asking whether the change is allowed is left to the caller.
    cursor.setPosition(std::clamp(range.location, 0, length));
    cursor.setPosition(std::clamp(range.end(), 0, length), QTextCursor::KeepAnchor);
    cursor.insertText(text, format);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void QYSearchView::insertText(const QString& text, std::optional<TextRange> replacementRange) {
    // Typed, pasted and dropped text is keyword text: it never brings a token with it.
    QString plain = text;
    plain.remove(AttachmentCharacter);
    // Without a given range the selection is replaced, or the text goes in at the caret if nothing
    // is selected.
    const TextRange range = replacementRange.value_or(selectedRange());
    // The plain format matters: without it, text inserted beside a token would take over the
    // token's format.
    if (shouldChangeText(range, plain))
        replaceRange(range, plain, QTextCharFormat());
    updateCompletionWindow();
}

void QYSearchView::setSearchQuery(const SearchQuery& query) {
    setSearchConstraints(query.constraints(), query.string());
}

void QYSearchView::setSearchConstraints(const QList<QYSearchConstraint>& constraints,
                                        const QString& keyword) {
    // Describes the change for shouldChangeText; the characters themselves are inserted one by one
    // below, each with a token of its own.
    QString characters(constraints.size(), AttachmentCharacter);
    const TextRange whole{0, textLength()};
    if (shouldChangeText(whole, characters)) {
        QTextCursor cursor = textCursor();
        // The edit block makes removing the old content and inserting the tokens one undo step and
        // one textChanged.
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        for (const QYSearchConstraint& constraint : constraints)
            cursor.insertText(
                QString(AttachmentCharacter),
                QYSearchToken::characterFormat(QYSearchToken::tokenWithSearchConstraint(constraint, font())));
        cursor.endEditBlock();
        setTextCursor(cursor);
    }
    // The length is read again after the tokens are in, so the keyword lands behind them: with two
    // tokens it starts at 2. insertText also refreshes an open completion window.
    insertText(keyword, TextRange{textLength(), 0});
}

void QYSearchView::insertSearchConstraint(const std::optional<QYSearchConstraint>& constraint,
                                          bool replaceAutocompleteRange) {
    // Return passes the highlighted row's filter here, which is empty when no row is highlighted.
    if (!constraint)
        return;
    insertSearchConstraintWithModifiers(*constraint, replaceAutocompleteRange, currentEventModifiers());
}

void QYSearchView::insertSearchConstraintWithModifiers(const QYSearchConstraint& constraint,
                                                       bool replaceAutocompleteRange,
                                                       Qt::KeyboardModifiers modifiers) {
    // This reports the new query itself. If the window closes afterwards, the report sent on
    // closing finds an equal query and goes no further.
    insertSearchToken(QYSearchToken::tokenWithSearchConstraint(constraint, font()), replaceAutocompleteRange);
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    settings.setTimesInsertingSearchFilter(settings.timesInsertingSearchFilter() + 1);
    // With Option held the window stays, so that several filters can be added in a row.
    if (!modifiers.testFlag(Qt::AltModifier) && m_completionController)
        m_completionController->closeWindow();
}

void QYSearchView::insertSearchToken(const QYSearchToken::Ptr& token, bool replaceAutocompleteRange) {
    if (!token)
        return;
    // Falls back to the selection when the word's range holds a token, so that completing does not
    // delete that token. Otherwise the word gives way: in "ab fo" with the caret at the end,
    // positions 3 to 5 are replaced.
    TextRange range = selectedRange();
    if (replaceAutocompleteRange && !userCompletionRangeHasAttachments())
        range = rangeForUserCompletion();
    const QString character(AttachmentCharacter);
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    if (shouldChangeText(range, character)) {
        cursor.setPosition(range.location);
        cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
        cursor.insertText(character, QYSearchToken::characterFormat(token));
    }
    m_undoActionName = QYLocalizedString("Insert Search Filter");
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
    // With the caret right behind the new token the current word is empty, so a window still open
    // goes back to its list for the empty keyword.
    updateCompletionWindow();
    // While the window is open textDidChange leaves the change unreported, so it is reported
    // directly here.
    noteSearchQueryChangedWithDelay(false);
}

void QYSearchView::clearContent() {
    if (isEmpty())
        return;
    if (shouldChangeText(TextRange{0, textLength()}, QString())) {
        m_undoActionName = QYLocalizedString("Clear Search");
        QTextCursor cursor = textCursor();
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        cursor.endEditBlock();
        setTextCursor(cursor);
    }
    // Removing the text has already come through textChanged; the repeated report finds an equal
    // query and is dropped.
    textDidChange();
}

// ===== Completion =====

QYSearchCompletionWindowController* QYSearchView::searchCompletionWindowController() {
    // Created on first use. hasActiveSearchCompletionWindow looks at the pointer instead of
    // calling this, so merely asking creates nothing.
    if (m_completionController)
        return m_completionController;
    m_completionController = new QYSearchCompletionWindowController(this);
    connect(m_completionController->window(), &QYSearchCompletionWindow::windowWillClose, this,
            [this] { searchCompletionWindowWillClose(); });
    // The window hangs below the field: whatever moves the field or covers it closes the window.
    QList<QWidget*> windows{window()};
    // A field in a window of its own also depends on the main window; when both are the same
    // window it is listed once.
    if (QWidget* mainWindow = MainWindowProvider::mainWindow(); mainWindow && mainWindow != window())
        windows.append(mainWindow);
    for (QWidget* observed : windows)
        m_observedWindows.append(observed);
    // Those windows and every menu that opens are observed through the application.
    qApp->installEventFilter(this);
    return m_completionController;
}

bool QYSearchView::hasActiveSearchCompletionWindow() const {
    return m_completionController && m_completionController->isWindowActive();
}

void QYSearchView::showFilterWindow() {
    if (!hasFocus()) {
        // Keyboard focus takes effect in the active window, so the window is activated before the
        // field asks for focus.
        window()->activateWindow();
        setFocus(Qt::OtherFocusReason);
    }
    if (!hasActiveSearchCompletionWindow())
        searchCompletionWindowController()->showSearchCompletionWindowWithKeyword(QString());
}

// For "x c++" with the caret at the end, the first loop stops at once at 5, since "+" is no word
// character; the second walks back to 2, behind the space, and the range is "c++".
QYSearchView::TextRange QYSearchView::rangeForUserCompletion() const {
    const QString text = fieldText();
    const TextRange selection = selectedRange();
    // The standard range: the partial word ending at the insertion point.
    int start = selection.location;
    while (start > 0 && isWordCharacter(text.at(start - 1)))
        --start;
    // The end is that of the selection, so selected text counts as part of the word and may bring
    // spaces or tokens with it.
    TextRange range{start, selection.end() - start};
    if (range.location == 0)
        return range;
    // Widened to everything typed since the last space, tab or token, so that "in:" and
    // "c++" count as one word.
    while (range.location > 0 && !isCompletionBoundary(text.at(range.location - 1))) {
        // Location and length change together, which keeps the end of the range in place.
        --range.location;
        ++range.length;
    }
    return range;
}

bool QYSearchView::userCompletionRangeHasAttachments() const {
    // Both loops stop at a token on their way left, so a token can get into the range just through
    // the selection.
    return textInRange(rangeForUserCompletion()).contains(AttachmentCharacter);
}

bool QYSearchView::isInsertionPointRightAfterToken() const {
    const QTextCursor cursor = textCursor();
    // A selection answers false. That lets a second Backspace or Left act on the token which the
    // first one selected. The test for position 0 guards the read of the character in front.
    return !cursor.hasSelection() && cursor.position() > 0 &&
           document()->characterAt(cursor.position() - 1) == AttachmentCharacter;
}

bool QYSearchView::isInsertionPointRightBeforeToken() const {
    const QTextCursor cursor = textCursor();
    // The length test guards the read: at the end of the text there is no character behind the
    // caret.
    return !cursor.hasSelection() && cursor.position() < textLength() &&
           document()->characterAt(cursor.position()) == AttachmentCharacter;
}

void QYSearchView::updateCompletionWindow() {
    const TextRange range = rangeForUserCompletion();
    const QString word = textInRange(range);
    // "in:" as a whole word is a command, not a keyword: it opens the window and is taken out of
    // the text. With the window already open it is treated like any other word.
    if (word == QLatin1String("in:") && !hasActiveSearchCompletionWindow()) {
        // The window comes up before "in:" is removed, so that the textChanged of the removal
        // finds it open and starts no delayed report.
        searchCompletionWindowController()->showSearchCompletionWindowWithKeyword(QString());
        if (shouldChangeText(range, QString()))
            replaceRange(range, QString(), QTextCharFormat());
        // Also stops the timer that typing "in:" started, so the query is sent without those
        // characters.
        noteSearchQueryChangedWithDelay(false);
    } else if (hasActiveSearchCompletionWindow()) {
        // A range with a token in it is no usable keyword, so the list is shown unfiltered.
        m_completionController->showSearchCompletionWindowWithKeyword(
            userCompletionRangeHasAttachments() ? QString() : word);
    }
}

void QYSearchView::searchCompletionWindowWillClose() {
    // Text typed while the window was open has not been reported yet; this catches up, and sends
    // nothing if the query is the same as before.
    noteSearchQueryChangedWithDelay(false);
}

void QYSearchView::criticalWindowOrViewDidChange() {
    if (hasActiveSearchCompletionWindow())
        m_completionController->closeWindow();
}

bool QYSearchView::eventFilter(QObject* watched, QEvent* event) {
    // Every event of the application passes here: the type is looked at first.
    switch (event->type()) {
    case QEvent::Show:
        if (qobject_cast<QMenu*>(watched))
            criticalWindowOrViewDidChange();
        break;
    case QEvent::WindowDeactivate:
        // Our own pop-up taking the activation (some window managers give it anyway) is no
        // reason to close it.
        if (m_completionController && QApplication::activeWindow() == m_completionController->window())
            break;
        [[fallthrough]];
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
    case QEvent::WindowBlocked:
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::ScreenChangeInternal:
        // The type check makes the cast valid. Since the filter sits on the application, events of
        // unrelated widgets arrive too and are sorted out by the list.
        if (watched->isWidgetType() && m_observedWindows.contains(static_cast<QWidget*>(watched)))
            criticalWindowOrViewDidChange();
        break;
    default:
        break;
    }
    // Nothing is swallowed here; the events are just observed, and the base class decides their
    // fate.
    return QYTextView::eventFilter(watched, event);
}

void QYSearchView::resizeEvent(QResizeEvent* event) {
    QYTextView::resizeEvent(event);
    // The window's frame depends on the field's width, so an open list no longer fits after a
    // resize.
    criticalWindowOrViewDidChange();
}

// ===== Reporting =====

void QYSearchView::textDidChange() {
    // With the list open, typing narrows the list and the query waits until a token is inserted or
    // the window closes.
    if (!hasActiveSearchCompletionWindow())
        noteSearchQueryChangedWithDelay(true);
}

void QYSearchView::noteSearchQueryChangedWithDelay(bool delay) {
    // Stopped in both cases, so that a direct report is not followed by an outdated delayed one.
    m_reportTimer.stop();
    // Typing "abc" reports "a" at once, as length 1 skips the delay, while "ab" and "abc" restart
    // the timer and give one report. An emptied field also reports at once.
    if (!isEmpty() && delay && textLength() != 1)
        m_reportTimer.start();
    else
        sendSearchQueryDidChangeNotification();
}

void QYSearchView::sendSearchQueryDidChangeNotification() {
    // Returns before the query is remembered, so a client set later is not denied a query that
    // nobody has received.
    if (!m_clientDelegate)
        return;
    const SearchQuery query = searchQuery();
    if (query.isEqualToQuery(m_lastNotificationSearchQuery))
        return;
    // Remembered before the client is called: if the client changes the field from within that
    // call, the comparison already uses this query and an equal one is not sent again.
    m_lastNotificationSearchQuery = query;
    m_clientDelegate->searchViewSearchQueryDidChange(this);
}

// ===== Focus =====

void QYSearchView::focusInEvent(QFocusEvent* event) {
    // Coming back from another window or a menu does not start a new edit. The same two reasons
    // are left out in focusOutEvent, so the client sees no end of editing for them either.
    const bool editing =
        event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
    if (editing && m_clientDelegate)
        m_clientDelegate->searchViewTextDidBeginEditing(this);
    QYTextView::focusInEvent(event);
}

void QYSearchView::focusOutEvent(QFocusEvent* event) {
    // A window in the background or an open menu keeps the field's editing state.
    const bool resigning =
        event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
    if (resigning) {
        // Collapses the selection to its start, so no text or token stays marked once editing has
        // ended.
        setSelectedRange(TextRange{selectedRange().location, 0});
        // Closed before the client hears that editing ended, so a report set off by the closing
        // comes first.
        if (hasActiveSearchCompletionWindow())
            m_completionController->closeWindow();
        if (m_clientDelegate)
            m_clientDelegate->searchViewTextDidEndEditing(this);
    }
    QYTextView::focusOutEvent(event);
}

// ===== Clipboard, drops and menu =====

void QYSearchView::mouseMoveEvent(QMouseEvent* event) {
    // The text view starts its drags from here, asking for the selection's data on the way.
    m_mayStartDrag = true;
    QYTextView::mouseMoveEvent(event);
    // Reset as soon as the base class returns: an ordinary copy also asks
    // createMimeDataFromSelection and must leave the tokens out.
    m_mayStartDrag = false;
}

QMimeData* QYSearchView::createMimeDataForDrag() const {
    const QTextCursor cursor = textCursor();
    QString text;
    // Walks positions instead of taking the selected text, because tokenAtIndex needs the
    // position. "ab" followed by a token displayed as "Work" gives "abWork".
    for (int index = cursor.selectionStart(); index < cursor.selectionEnd(); ++index) {
        const QChar character = document()->characterAt(index);
        if (character != AttachmentCharacter)
            text.append(character == QChar::ParagraphSeparator ? QChar(u'\n') : character);
        else if (const QYSearchToken::Ptr token = tokenAtIndex(index))
            text.append(token->representedConstraint().constraintDisplayValue());
    }
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

QMimeData* QYSearchView::createMimeDataFromSelection() const {
    if (m_mayStartDrag)
        return createMimeDataForDrag();
    // Tokens stay behind: only the typed text is copied.
    QString text = textCursor().selectedText();
    text.remove(AttachmentCharacter);
    // Qt's selectedText marks block breaks with U+2029, which other programs would not show as a
    // line break.
    text.replace(QChar::ParagraphSeparator, u'\n');
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

bool QYSearchView::canInsertFromMimeData(const QMimeData* source) const {
    return source && source->hasText();
}

void QYSearchView::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText())
        return;
    QString text = source->text();
    // Line breaks turn into spaces to keep the field on one line; each character is replaced by
    // itself, so "\r\n" gives two spaces.
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    // Going on with empty text would delete the selection and put nothing in its place.
    if (text.isEmpty())
        return;
    insertText(text);
}

QMenu* QYSearchView::createSearchContextMenu(const QPoint& position) {
    QMenu* menu = createStandardContextMenu(position);
    // The items are told by their actions, not their titles, which a translation changes.
    static const QStringList kept{QStringLiteral("edit-copy"), QStringLiteral("edit-cut"),
                                  QStringLiteral("edit-paste")};
    // actions() answers a copy of the list, so removing from the menu inside the loop is fine.
    // Separators carry none of the kept names and go as well.
    for (QAction* action : menu->actions())
        if (!kept.contains(action->objectName()))
            menu->removeAction(action);
    return menu;
}

void QYSearchView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createSearchContextMenu(event->pos());
    // popup returns at once while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ===== Keys =====

Qt::KeyboardModifiers QYSearchView::currentEventModifiers() const {
    // While a key command runs, the modifiers of its event count; outside of one, as with a mouse
    // click, the current keyboard state is asked.
    if (m_currentModifiers)
        return *m_currentModifiers;
    return QGuiApplication::keyboardModifiers();
}

void QYSearchView::keyPressEvent(QKeyEvent* event) {
    // Clipboard and undo keys stay with the text view and are not turned into commands. Copying
    // and pasting come back through createMimeDataFromSelection and insertFromMimeData.
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Undo) ||
        event->matches(QKeySequence::Redo)) {
        QYTextView::keyPressEvent(event);
        return;
    }
    const QList<platform::TextCommand> commands = platform::textCommandsForKeyEvent(event);
    if (!commands.isEmpty()) {
        // Set just for the loop below: doCommandBySelector reads the event to recognise Option
        // with an arrow, and insertSearchConstraint reads the modifiers. Both are cleared
        // afterwards, since the event does not outlive this call.
        m_currentKeyEvent = event;
        m_currentModifiers = event->modifiers();
        m_keyPassedOn = false;
        // One key can stand for several commands, which run in the order given.
        for (const platform::TextCommand command : commands)
            doCommandBySelector(command);
        m_currentKeyEvent = nullptr;
        m_currentModifiers.reset();
        // A key the field has no use for goes on to the views and the window around it.
        event->setAccepted(!m_keyPassedOn);
        return;
    }
    const QString text = event->text();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Control characters such as Return are not printable and stay out. Alt is not excluded, so
    // characters typed with it still reach the field.
    if (!text.isEmpty() && text.at(0).isPrint() && !modifiers.testFlag(Qt::ControlModifier) &&
        !modifiers.testFlag(Qt::MetaModifier)) {
        insertText(text);
        event->accept();
        return;
    }
    // Shortcuts of the window and the menus.
    event->ignore();
}

void QYSearchView::inputMethodEvent(QInputMethodEvent* event) {
    // Composed text arrives committed; it is inserted like typed text.
    if (!event->commitString().isEmpty())
        insertText(event->commitString());
    // A composition in progress has no commit string; it is accepted without changing the text.
    event->accept();
}

// Has three answers: empty without a client, true if the client dealt with the command, false if
// it declined.
std::optional<bool> QYSearchView::askClient(platform::TextCommand command) {
    if (!m_clientDelegate)
        return std::nullopt;
    return m_clientDelegate->searchViewDoCommandBySelector(this, command);
}

void QYSearchView::useDelegateOrSuperImplementation(platform::TextCommand command) {
    // No client counts as declined, so the field then does its own work.
    if (askClient(command).value_or(false))
        return;
    performStandardCommand(command);
}

void QYSearchView::useDelegateImplementationOrIgnore(platform::TextCommand command) {
    // The answer is dropped because the field has nothing of its own to do for these commands.
    askClient(command);
}

// Decides who gets a command. Up, down and the paragraph and document moves go to the list while
// it is shown; otherwise they go to the client and, if it declines, to performStandardCommand.
void QYSearchView::doCommandBySelector(platform::TextCommand command) {
    using C = platform::TextCommand;
    const bool windowActive = hasActiveSearchCompletionWindow();
    // Null while the window is closed; the cases below use it just where windowActive holds.
    QYSearchCompletionTableView* table = windowActive ? m_completionController->tableView() : nullptr;
    const auto exactlyOptionWithKey = [this](int key) {
        // Matches Option alone, so Shift-Option-Down does not count. The mask leaves out the
        // keypad flag, which arrow keys can carry.
        return m_currentKeyEvent && m_currentKeyEvent->key() == key &&
               (m_currentKeyEvent->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                                  Qt::MetaModifier)) == Qt::AltModifier;
    };

    switch (command) {
    case C::MoveUp:
        windowActive ? table->highlightPreviousRow() : useDelegateOrSuperImplementation(command);
        break;
    case C::MoveDown:
        windowActive ? table->highlightNextRow() : useDelegateOrSuperImplementation(command);
        break;
    case C::MoveToBeginningOfParagraph:
        windowActive ? table->recedeHighlightBySection() : useDelegateOrSuperImplementation(command);
        break;
    case C::MoveToEndOfParagraph:
        windowActive ? table->advanceHighlightBySection() : useDelegateOrSuperImplementation(command);
        break;
    case C::MoveToBeginningOfDocument:
        windowActive ? table->moveToFirstRow() : useDelegateOrSuperImplementation(command);
        break;
    case C::MoveToEndOfDocument:
        windowActive ? table->moveToLastRow() : useDelegateOrSuperImplementation(command);
        break;
    case C::MoveForward:
        // Option-Down also moves by section; its first half is dropped.
        if (!exactlyOptionWithKey(Qt::Key_Down))
            performStandardCommand(command);
        break;
    // The same for Option-Up, whose section move comes as MoveToBeginningOfParagraph.
    case C::MoveBackward:
        if (!exactlyOptionWithKey(Qt::Key_Up))
            performStandardCommand(command);
        break;
    case C::MoveLeft:
        if (askClient(command).value_or(false))
            return;
        // The first press selects the token instead of stepping over it: with the caret at 3
        // behind a token at 2, the range is 2 to 3. The next press collapses the selection to 2.
        if (isInsertionPointRightAfterToken()) {
            const int position = textCursor().position();
            setSelectedRange(TextRange{position - 1, 1});
        } else {
            performStandardCommand(command);
        }
        break;
    case C::MoveRight:
        if (askClient(command).value_or(false))
            return;
        // Mirrors MoveLeft: with the caret at 3 before a token at 3, the range is 3 to 4, and the
        // next press puts the caret at 4.
        if (isInsertionPointRightBeforeToken()) {
            const int position = textCursor().position();
            setSelectedRange(TextRange{position, 1});
        } else {
            performStandardCommand(command);
        }
        break;
    case C::ScrollPageUp:
    case C::ScrollPageDown:
        useDelegateImplementationOrIgnore(command);
        break;
    case C::InsertTab:
    case C::InsertBacktab:
        if (askClient(command).value_or(false))
            return;
        // Called on QWidget directly, because the text edit's own version refuses to move the
        // focus while Tab does not change it.
        QWidget::focusNextPrevChild(command == C::InsertTab);
        break;
    case C::InsertTabIgnoringFieldEditor:
        useDelegateOrSuperImplementation(command);
        break;
    case C::InsertNewline:
    case C::InsertNewlineIgnoringFieldEditor:
        // No newline is ever inserted.
        if (windowActive)
            insertSearchConstraint(m_completionController->highlightedConstraint(), true);
        else
            useDelegateImplementationOrIgnore(command);
        break;
    case C::DeleteBackward:
        deleteBackward();
        break;
    case C::DeleteForward:
    case C::DeleteBackwardByDecomposingPreviousCharacter:
    case C::DeleteWordForward:
    case C::DeleteWordBackward:
    case C::DeleteToBeginningOfParagraph:
    case C::DeleteToEndOfParagraph:
    case C::DeleteToBeginningOfLine:
    case C::DeleteToEndOfLine:
        // Each of these can change the word at the caret, so an open list is narrowed again
        // afterwards.
        performStandardCommand(command);
        updateCompletionWindow();
        break;
    case C::Delete:
        clearContent();
        break;
    // Works as a switch: the same command opens the full list and closes it again.
    case C::Complete:
        if (windowActive)
            m_completionController->closeWindow();
        else
            searchCompletionWindowController()->showSearchCompletionWindowWithKeyword(QString());
        break;
    case C::CancelOperation:
        // Without the list, Escape is the window's: the panel around the field closes, say.
        if (windowActive)
            m_completionController->closeWindow();
        else
            m_keyPassedOn = true;
        break;
    default:
        // The plain editing and selection commands; anything else is ignored.
        performStandardCommand(command);
        break;
    }
}

void QYSearchView::deleteBackward() {
    const bool windowActive = hasActiveSearchCompletionWindow();
    if (isInsertionPointRightAfterToken()) {
        // The first press closes the list, or selects the token; the next one deletes it.
        if (windowActive) {
            m_completionController->closeWindow();
        } else {
            const int position = textCursor().position();
            setSelectedRange(TextRange{position - 1, 1});
        }
        return;
    }
    // At the very start there is nothing to delete, so the key closes the list instead.
    if (windowActive && selectedRange() == TextRange{0, 0}) {
        m_completionController->closeWindow();
        return;
    }
    // A token selected by the first press is now a plain selection, and is removed here like text.
    performStandardCommand(platform::TextCommand::DeleteBackward);
    updateCompletionWindow();
}

// Tries the tables and cases in turn and answers whether the command is known here, even if it
// changed nothing, as with a deletion at the start of the text.
bool QYSearchView::performStandardCommand(platform::TextCommand command) {
    using C = platform::TextCommand;
    using Op = QTextCursor::MoveOperation;
    // With extend set the anchor stays where it is, so the move grows or shrinks the selection.
    struct Move {
        C command;
        Op operation;
        bool extend;
    };
    // The field has one line, so moving up and moving to the start of the line, paragraph or
    // document all become Start, and their opposites End.
    static const Move moves[] = {
        {C::MoveForward, Op::Right, false},
        {C::MoveBackward, Op::Left, false},
        {C::MoveUp, Op::Start, false},
        {C::MoveDown, Op::End, false},
        {C::MoveWordForward, Op::NextWord, false},
        {C::MoveWordBackward, Op::PreviousWord, false},
        {C::MoveWordRight, Op::NextWord, false},
        {C::MoveWordLeft, Op::PreviousWord, false},
        {C::MoveToBeginningOfLine, Op::Start, false},
        {C::MoveToEndOfLine, Op::End, false},
        {C::MoveToLeftEndOfLine, Op::Start, false},
        {C::MoveToRightEndOfLine, Op::End, false},
        {C::MoveToBeginningOfParagraph, Op::Start, false},
        {C::MoveToEndOfParagraph, Op::End, false},
        {C::MoveToBeginningOfDocument, Op::Start, false},
        {C::MoveToEndOfDocument, Op::End, false},
        {C::MoveBackwardAndModifySelection, Op::Left, true},
        {C::MoveForwardAndModifySelection, Op::Right, true},
        {C::MoveLeftAndModifySelection, Op::Left, true},
        {C::MoveRightAndModifySelection, Op::Right, true},
        {C::MoveWordForwardAndModifySelection, Op::NextWord, true},
        {C::MoveWordBackwardAndModifySelection, Op::PreviousWord, true},
        {C::MoveWordRightAndModifySelection, Op::NextWord, true},
        {C::MoveWordLeftAndModifySelection, Op::PreviousWord, true},
        {C::MoveParagraphForwardAndModifySelection, Op::End, true},
        {C::MoveParagraphBackwardAndModifySelection, Op::Start, true},
        {C::MoveUpAndModifySelection, Op::Start, true},
        {C::MoveDownAndModifySelection, Op::End, true},
        {C::MoveToBeginningOfLineAndModifySelection, Op::Start, true},
        {C::MoveToEndOfLineAndModifySelection, Op::End, true},
        {C::MoveToLeftEndOfLineAndModifySelection, Op::Start, true},
        {C::MoveToRightEndOfLineAndModifySelection, Op::End, true},
        {C::MoveToBeginningOfParagraphAndModifySelection, Op::Start, true},
        {C::MoveToEndOfParagraphAndModifySelection, Op::End, true},
        {C::MoveToBeginningOfDocumentAndModifySelection, Op::Start, true},
        {C::MoveToEndOfDocumentAndModifySelection, Op::End, true},
    };
    // This is a copy of the view's cursor; moves show up once setTextCursor hands it back.
    QTextCursor cursor = textCursor();
    for (const Move& move : moves) {
        if (command != move.command)
            continue;
        cursor.movePosition(move.operation, move.extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        setTextCursor(cursor);
        ensureCursorVisible();
        return true;
    }
    // Kept out of the table because a selection collapses without a further step: with 2 to 5
    // selected, left goes to 2 and right to 5.
    if (command == C::MoveLeft || command == C::MoveRight) {
        const bool left = command == C::MoveLeft;
        if (cursor.hasSelection())
            cursor.setPosition(left ? cursor.selectionStart() : cursor.selectionEnd());
        else
            cursor.movePosition(left ? Op::Left : Op::Right);
        setTextCursor(cursor);
        ensureCursorVisible();
        return true;
    }
    if (command == C::SelectAll || command == C::SelectLine) {
        cursor.select(QTextCursor::Document);
        setTextCursor(cursor);
        return true;
    }
    if (command == C::SelectWord) {
        cursor.select(QTextCursor::WordUnderCursor);
        setTextCursor(cursor);
        return true;
    }
    // Pairs a deletion with the move that covers what it removes when nothing is selected.
    struct Deletion {
        C command;
        Op operation;
    };
    static const Deletion deletions[] = {
        {C::DeleteBackward, Op::Left},
        {C::DeleteBackwardByDecomposingPreviousCharacter, Op::Left},
        {C::DeleteForward, Op::Right},
        {C::DeleteWordBackward, Op::PreviousWord},
        {C::DeleteWordForward, Op::NextWord},
        {C::DeleteToBeginningOfLine, Op::Start},
        {C::DeleteToBeginningOfParagraph, Op::Start},
        {C::DeleteToEndOfLine, Op::End},
        {C::DeleteToEndOfParagraph, Op::End},
    };
    for (const Deletion& deletion : deletions) {
        if (command != deletion.command)
            continue;
        // An existing selection is removed as it stands, whichever deletion was asked for.
        // Otherwise the move selects first: in "ab cd" with the caret at the end,
        // DeleteWordBackward selects 3 to 5.
        if (!cursor.hasSelection())
            cursor.movePosition(deletion.operation, QTextCursor::KeepAnchor);
        const TextRange range{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
        // The range is empty when the move had nowhere to go, such as Left at position 0.
        if (range.length > 0 && shouldChangeText(range, QString())) {
            cursor.removeSelectedText();
            setTextCursor(cursor);
        }
        return true;
    }
    if (command == C::InsertTabIgnoringFieldEditor) {
        // The tab also ends the word being completed, since isCompletionBoundary counts it as a
        // boundary.
        insertText(QStringLiteral("\t"));
        return true;
    }
    if (command == C::UppercaseWord || command == C::LowercaseWord || command == C::CapitalizeWord) {
        if (!cursor.hasSelection())
            cursor.select(QTextCursor::WordUnderCursor);
        QString text = cursor.selectedText();
        // Tokens are not words: a range holding one is left alone.
        if (text.isEmpty() || text.contains(AttachmentCharacter))
            return true;
        // Capitalizing raises a character that follows no letter or digit and lowers the others:
        // "foo bAR" becomes "Foo Bar".
        if (command == C::UppercaseWord)
            text = text.toUpper();
        else if (command == C::LowercaseWord)
            text = text.toLower();
        else
            for (qsizetype i = 0; i < text.size(); ++i)
                text[i] = (i == 0 || !text.at(i - 1).isLetterOrNumber()) ? text.at(i).toUpper()
                                                                         : text.at(i).toLower();
        // The range comes from the local cursor, which may hold a word the view has not selected.
        // It measures the old text, so a result of another length, as when "ß" becomes "SS", still
        // replaces exactly that word.
        insertText(text, TextRange{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()});
        return true;
    }
    if (command == C::Transpose) {
        const int position = cursor.position();
        const QString text = fieldText();
        // A swap needs a character on both sides of the caret and neither may be a token; in other
        // cases the command counts as done without a change.
        if (cursor.hasSelection() || position == 0 || position >= text.size() ||
            text.at(position - 1) == AttachmentCharacter || text.at(position) == AttachmentCharacter)
            return true;
        // With the caret between the letters of "ab", position is 1 and the range 0 to 2 becomes
        // "ba"; the caret ends up behind both.
        insertText(QString(text.at(position)) + text.at(position - 1), TextRange{position - 1, 2});
        return true;
    }
    // Cancel, change case of letter, transpose words and the rest do nothing here.
    return false;
}
