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

constexpr QChar AttachmentCharacter(0xFFFC);

// Puts each token on the line the way its cell asks: the box centred on the field's text, part of
// it below the baseline.
class SearchFieldDocumentLayout : public QPlainTextDocumentLayout {
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

protected:
    void resizeInlineObject(QTextInlineObject item, int position, const QTextFormat& format) override {
        QPlainTextDocumentLayout::resizeInlineObject(item, position, format);
        const QYSearchToken::Ptr token = QYSearchToken::tokenFromFormat(format);
        if (!token)
            return;
        const qreal height = item.height();
        const qreal descent = std::clamp(-token->cell().cellBaselineOffset().y(), 0.0, height);
        item.setAscent(height - descent);
        item.setDescent(descent);
    }
};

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
    document->setDocumentLayout(layout);
    setDocument(document);
    m_tokenHandler = new QYSearchTokenAttachmentHandler(this);
    layout->registerHandler(QYSearchToken::ObjectType, m_tokenHandler);

    // Plain text on one line that grows sideways; nothing is substituted or checked.
    QFont font = QApplication::font();
    font.setPixelSize(FontSize);
    setFont(font);
    document->setDefaultFont(font);
    document->setDocumentMargin(2);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setBackgroundVisible(false);
    setTabChangesFocus(false);
    setCenterOnScroll(false);
    setAcceptDrops(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);

    m_reportTimer.setSingleShot(true);
    m_reportTimer.setInterval(ReportDelay);
    connect(&m_reportTimer, &QTimer::timeout, this, [this] { sendSearchQueryDidChangeNotification(); });
    connect(this, &QPlainTextEdit::textChanged, this, [this] { textDidChange(); });
}

QYSearchView::~QYSearchView() {
    if (qApp)
        qApp->removeEventFilter(this);
    // The controller's window reports its closing to us; not any more.
    if (m_completionController)
        m_completionController->window()->disconnect(this);
}

// ===== Content =====

QString QYSearchView::fieldText() const {
    QString text;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        if (block != document()->firstBlock())
            text.append(u'\n');
        text.append(block.text());
    }
    return text;
}

int QYSearchView::textLength() const {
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
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void QYSearchView::setSelectedRange(const TextRange& range) {
    QTextCursor cursor = textCursor();
    cursor.setPosition(range.location);
    cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

bool QYSearchView::shouldChangeText(const TextRange& range, const QString& replacement) const {
    Q_UNUSED(range);
    Q_UNUSED(replacement);
    return !isReadOnly();
}

void QYSearchView::replaceRange(const TextRange& range, const QString& text, const QTextCharFormat& format) {
    QTextCursor cursor = textCursor();
    const int length = textLength();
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
    const TextRange range = replacementRange.value_or(selectedRange());
    if (shouldChangeText(range, plain))
        replaceRange(range, plain, QTextCharFormat());
    updateCompletionWindow();
}

void QYSearchView::setSearchQuery(const SearchQuery& query) {
    setSearchConstraints(query.constraints(), query.string());
}

void QYSearchView::setSearchConstraints(const QList<QYSearchConstraint>& constraints,
                                        const QString& keyword) {
    QString characters(constraints.size(), AttachmentCharacter);
    const TextRange whole{0, textLength()};
    if (shouldChangeText(whole, characters)) {
        QTextCursor cursor = textCursor();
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
    insertText(keyword, TextRange{textLength(), 0});
}

void QYSearchView::insertSearchConstraint(const std::optional<QYSearchConstraint>& constraint,
                                          bool replaceAutocompleteRange) {
    if (!constraint)
        return;
    insertSearchConstraintWithModifiers(*constraint, replaceAutocompleteRange, currentEventModifiers());
}

void QYSearchView::insertSearchConstraintWithModifiers(const QYSearchConstraint& constraint,
                                                       bool replaceAutocompleteRange,
                                                       Qt::KeyboardModifiers modifiers) {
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
    updateCompletionWindow();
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
    textDidChange();
}

// ===== Completion =====

QYSearchCompletionWindowController* QYSearchView::searchCompletionWindowController() {
    if (m_completionController)
        return m_completionController;
    m_completionController = new QYSearchCompletionWindowController(this);
    connect(m_completionController->window(), &QYSearchCompletionWindow::windowWillClose, this,
            [this] { searchCompletionWindowWillClose(); });
    // The window hangs below the field: whatever moves the field or covers it closes the window.
    QList<QWidget*> windows{window()};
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
        window()->activateWindow();
        setFocus(Qt::OtherFocusReason);
    }
    if (!hasActiveSearchCompletionWindow())
        searchCompletionWindowController()->showSearchCompletionWindowWithKeyword(QString());
}

QYSearchView::TextRange QYSearchView::rangeForUserCompletion() const {
    const QString text = fieldText();
    const TextRange selection = selectedRange();
    // The standard range: the partial word ending at the insertion point.
    int start = selection.location;
    while (start > 0 && isWordCharacter(text.at(start - 1)))
        --start;
    TextRange range{start, selection.end() - start};
    if (range.location == 0)
        return range;
    // Widened to everything typed since the last space, tab or token, so that "in:" and
    // "c++" count as one word.
    while (range.location > 0 && !isCompletionBoundary(text.at(range.location - 1))) {
        --range.location;
        ++range.length;
    }
    return range;
}

bool QYSearchView::userCompletionRangeHasAttachments() const {
    return textInRange(rangeForUserCompletion()).contains(AttachmentCharacter);
}

bool QYSearchView::isInsertionPointRightAfterToken() const {
    const QTextCursor cursor = textCursor();
    return !cursor.hasSelection() && cursor.position() > 0 &&
           document()->characterAt(cursor.position() - 1) == AttachmentCharacter;
}

bool QYSearchView::isInsertionPointRightBeforeToken() const {
    const QTextCursor cursor = textCursor();
    return !cursor.hasSelection() && cursor.position() < textLength() &&
           document()->characterAt(cursor.position()) == AttachmentCharacter;
}

void QYSearchView::updateCompletionWindow() {
    const TextRange range = rangeForUserCompletion();
    const QString word = textInRange(range);
    if (word == QLatin1String("in:") && !hasActiveSearchCompletionWindow()) {
        searchCompletionWindowController()->showSearchCompletionWindowWithKeyword(QString());
        if (shouldChangeText(range, QString()))
            replaceRange(range, QString(), QTextCharFormat());
        noteSearchQueryChangedWithDelay(false);
    } else if (hasActiveSearchCompletionWindow()) {
        m_completionController->showSearchCompletionWindowWithKeyword(
            userCompletionRangeHasAttachments() ? QString() : word);
    }
}

void QYSearchView::searchCompletionWindowWillClose() {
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
        if (watched->isWidgetType() && m_observedWindows.contains(static_cast<QWidget*>(watched)))
            criticalWindowOrViewDidChange();
        break;
    default:
        break;
    }
    return QYTextView::eventFilter(watched, event);
}

void QYSearchView::resizeEvent(QResizeEvent* event) {
    QYTextView::resizeEvent(event);
    criticalWindowOrViewDidChange();
}

// ===== Reporting =====

void QYSearchView::textDidChange() {
    if (!hasActiveSearchCompletionWindow())
        noteSearchQueryChangedWithDelay(true);
}

void QYSearchView::noteSearchQueryChangedWithDelay(bool delay) {
    m_reportTimer.stop();
    if (!isEmpty() && delay && textLength() != 1)
        m_reportTimer.start();
    else
        sendSearchQueryDidChangeNotification();
}

void QYSearchView::sendSearchQueryDidChangeNotification() {
    if (!m_clientDelegate)
        return;
    const SearchQuery query = searchQuery();
    if (query.isEqualToQuery(m_lastNotificationSearchQuery))
        return;
    m_lastNotificationSearchQuery = query;
    m_clientDelegate->searchViewSearchQueryDidChange(this);
}

// ===== Focus =====

void QYSearchView::focusInEvent(QFocusEvent* event) {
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
        setSelectedRange(TextRange{selectedRange().location, 0});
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
    m_mayStartDrag = false;
}

QMimeData* QYSearchView::createMimeDataForDrag() const {
    const QTextCursor cursor = textCursor();
    QString text;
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
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    if (text.isEmpty())
        return;
    insertText(text);
}

QMenu* QYSearchView::createSearchContextMenu(const QPoint& position) {
    QMenu* menu = createStandardContextMenu(position);
    // The items are told by their actions, not their titles, which a translation changes.
    static const QStringList kept{QStringLiteral("edit-copy"), QStringLiteral("edit-cut"),
                                  QStringLiteral("edit-paste")};
    for (QAction* action : menu->actions())
        if (!kept.contains(action->objectName()))
            menu->removeAction(action);
    return menu;
}

void QYSearchView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createSearchContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ===== Keys =====

QStringList QYSearchView::commandsForKeyEvent(const QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    // Command is Ctrl here, Option is Alt.
    const bool command = modifiers.testFlag(Qt::ControlModifier);
    const bool option = modifiers.testFlag(Qt::AltModifier);
    const auto pick = [&](const char* plain, const char* withShift) {
        return QStringList{QString::fromLatin1(shift ? withShift : plain)};
    };
    switch (event->key()) {
    case Qt::Key_Up:
        if (command)
            return pick("moveToBeginningOfDocument:", "moveToBeginningOfDocumentAndModifySelection:");
        if (option)
            return shift ? QStringList{QStringLiteral("moveParagraphBackwardAndModifySelection:")}
                         : QStringList{QStringLiteral("moveBackward:"),
                                       QStringLiteral("moveToBeginningOfParagraph:")};
        return pick("moveUp:", "moveUpAndModifySelection:");
    case Qt::Key_Down:
        if (command)
            return pick("moveToEndOfDocument:", "moveToEndOfDocumentAndModifySelection:");
        if (option)
            return shift
                       ? QStringList{QStringLiteral("moveParagraphForwardAndModifySelection:")}
                       : QStringList{QStringLiteral("moveForward:"), QStringLiteral("moveToEndOfParagraph:")};
        return pick("moveDown:", "moveDownAndModifySelection:");
    case Qt::Key_Left:
        if (command)
            return pick("moveToLeftEndOfLine:", "moveToLeftEndOfLineAndModifySelection:");
        if (option)
            return pick("moveWordLeft:", "moveWordLeftAndModifySelection:");
        return pick("moveLeft:", "moveLeftAndModifySelection:");
    case Qt::Key_Right:
        if (command)
            return pick("moveToRightEndOfLine:", "moveToRightEndOfLineAndModifySelection:");
        if (option)
            return pick("moveWordRight:", "moveWordRightAndModifySelection:");
        return pick("moveRight:", "moveRightAndModifySelection:");
    case Qt::Key_Home:
        return pick("moveToBeginningOfLine:", "moveToBeginningOfLineAndModifySelection:");
    case Qt::Key_End:
        return pick("moveToEndOfLine:", "moveToEndOfLineAndModifySelection:");
    case Qt::Key_PageUp:
        return {QStringLiteral("scrollPageUp:")};
    case Qt::Key_PageDown:
        return {QStringLiteral("scrollPageDown:")};
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return {QString::fromLatin1(option ? "insertNewlineIgnoringFieldEditor:" : "insertNewline:")};
    case Qt::Key_Tab:
        if (command)
            return {};
        return {QString::fromLatin1(option  ? "insertTabIgnoringFieldEditor:"
                                    : shift ? "insertBacktab:"
                                            : "insertTab:")};
    case Qt::Key_Backtab:
        return {QStringLiteral("insertBacktab:")};
    case Qt::Key_Backspace:
        if (command)
            return {QStringLiteral("deleteToBeginningOfLine:")};
        if (option)
            return {QStringLiteral("deleteWordBackward:")};
        return {QStringLiteral("deleteBackward:")};
    case Qt::Key_Delete:
        if (command)
            return {QStringLiteral("deleteToEndOfLine:")};
        if (option)
            return {QStringLiteral("deleteWordForward:")};
        return {QStringLiteral("deleteForward:")};
    case Qt::Key_Escape:
        return {QString::fromLatin1(option ? "complete:" : "cancelOperation:")};
    case Qt::Key_F5:
        return {QStringLiteral("complete:")};
    case Qt::Key_A:
        if (command && !shift && !option)
            return {QStringLiteral("selectAll:")};
        return {};
    default:
        return {};
    }
}

Qt::KeyboardModifiers QYSearchView::currentEventModifiers() const {
    if (m_currentModifiers)
        return *m_currentModifiers;
    return QGuiApplication::keyboardModifiers();
}

void QYSearchView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Undo) ||
        event->matches(QKeySequence::Redo)) {
        QYTextView::keyPressEvent(event);
        return;
    }
    const QStringList commands = commandsForKeyEvent(event);
    if (!commands.isEmpty()) {
        m_currentKeyEvent = event;
        m_currentModifiers = event->modifiers();
        for (const QString& command : commands)
            doCommandBySelector(command);
        m_currentKeyEvent = nullptr;
        m_currentModifiers.reset();
        event->accept();
        return;
    }
    const QString text = event->text();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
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
    event->accept();
}

std::optional<bool> QYSearchView::askClient(const QString& selector) {
    if (!m_clientDelegate)
        return std::nullopt;
    return m_clientDelegate->searchViewDoCommandBySelector(this, selector);
}

void QYSearchView::useDelegateOrSuperImplementation(const QString& selector) {
    if (askClient(selector).value_or(false))
        return;
    performStandardCommand(selector);
}

void QYSearchView::useDelegateImplementationOrIgnore(const QString& selector) {
    askClient(selector);
}

void QYSearchView::doCommandBySelector(const QString& selector) {
    const bool windowActive = hasActiveSearchCompletionWindow();
    QYSearchCompletionTableView* table = windowActive ? m_completionController->tableView() : nullptr;
    const auto exactlyOptionWithKey = [this](int key) {
        return m_currentKeyEvent && m_currentKeyEvent->key() == key &&
               (m_currentKeyEvent->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                                  Qt::MetaModifier)) == Qt::AltModifier;
    };

    if (selector == QLatin1String("moveUp:")) {
        windowActive ? table->highlightPreviousRow() : useDelegateOrSuperImplementation(selector);
    } else if (selector == QLatin1String("moveDown:")) {
        windowActive ? table->highlightNextRow() : useDelegateOrSuperImplementation(selector);
    } else if (selector == QLatin1String("moveToBeginningOfParagraph:")) {
        windowActive ? table->recedeHighlightBySection() : useDelegateOrSuperImplementation(selector);
    } else if (selector == QLatin1String("moveToEndOfParagraph:")) {
        windowActive ? table->advanceHighlightBySection() : useDelegateOrSuperImplementation(selector);
    } else if (selector == QLatin1String("moveToBeginningOfDocument:")) {
        windowActive ? table->moveToFirstRow() : useDelegateOrSuperImplementation(selector);
    } else if (selector == QLatin1String("moveToEndOfDocument:")) {
        windowActive ? table->moveToLastRow() : useDelegateOrSuperImplementation(selector);
    } else if (selector == QLatin1String("moveForward:")) {
        // Option-Down also moves by section; its first half is dropped.
        if (!exactlyOptionWithKey(Qt::Key_Down))
            performStandardCommand(selector);
    } else if (selector == QLatin1String("moveBackward:")) {
        if (!exactlyOptionWithKey(Qt::Key_Up))
            performStandardCommand(selector);
    } else if (selector == QLatin1String("moveLeft:")) {
        if (askClient(selector).value_or(false))
            return;
        if (isInsertionPointRightAfterToken()) {
            const int position = textCursor().position();
            setSelectedRange(TextRange{position - 1, 1});
        } else {
            performStandardCommand(selector);
        }
    } else if (selector == QLatin1String("moveRight:")) {
        if (askClient(selector).value_or(false))
            return;
        if (isInsertionPointRightBeforeToken()) {
            const int position = textCursor().position();
            setSelectedRange(TextRange{position, 1});
        } else {
            performStandardCommand(selector);
        }
    } else if (selector == QLatin1String("scrollPageUp:") || selector == QLatin1String("scrollPageDown:")) {
        useDelegateImplementationOrIgnore(selector);
    } else if (selector == QLatin1String("insertTab:") || selector == QLatin1String("insertBacktab:")) {
        if (askClient(selector).value_or(false))
            return;
        QWidget::focusNextPrevChild(selector == QLatin1String("insertTab:"));
    } else if (selector == QLatin1String("insertTabIgnoringFieldEditor:")) {
        useDelegateOrSuperImplementation(selector);
    } else if (selector == QLatin1String("insertNewline:") ||
               selector == QLatin1String("insertNewlineIgnoringFieldEditor:")) {
        // No newline is ever inserted.
        if (windowActive)
            insertSearchConstraint(m_completionController->highlightedConstraint(), true);
        else
            useDelegateImplementationOrIgnore(selector);
    } else if (selector == QLatin1String("deleteBackward:")) {
        deleteBackward();
    } else if (selector == QLatin1String("deleteForward:") ||
               selector == QLatin1String("deleteBackwardByDecomposingPreviousCharacter:") ||
               selector == QLatin1String("deleteWordForward:") ||
               selector == QLatin1String("deleteWordBackward:") ||
               selector == QLatin1String("deleteToBeginningOfParagraph:") ||
               selector == QLatin1String("deleteToEndOfParagraph:") ||
               selector == QLatin1String("deleteToBeginningOfLine:") ||
               selector == QLatin1String("deleteToEndOfLine:")) {
        performStandardCommand(selector);
        updateCompletionWindow();
    } else if (selector == QLatin1String("delete:")) {
        clearContent();
    } else if (selector == QLatin1String("complete:")) {
        if (windowActive)
            m_completionController->closeWindow();
        else
            searchCompletionWindowController()->showSearchCompletionWindowWithKeyword(QString());
    } else if (selector == QLatin1String("cancelOperation:")) {
        if (windowActive)
            m_completionController->closeWindow();
        else
            performStandardCommand(selector);
    } else {
        // The plain editing and selection commands; anything else is ignored.
        performStandardCommand(selector);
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
    if (windowActive && selectedRange() == TextRange{0, 0}) {
        m_completionController->closeWindow();
        return;
    }
    performStandardCommand(QStringLiteral("deleteBackward:"));
    updateCompletionWindow();
}

bool QYSearchView::performStandardCommand(const QString& selector) {
    using Op = QTextCursor::MoveOperation;
    struct Move {
        const char* selector;
        Op operation;
        bool extend;
    };
    static const Move moves[] = {
        {"moveForward:", Op::Right, false},
        {"moveBackward:", Op::Left, false},
        {"moveUp:", Op::Start, false},
        {"moveDown:", Op::End, false},
        {"moveWordForward:", Op::NextWord, false},
        {"moveWordBackward:", Op::PreviousWord, false},
        {"moveWordRight:", Op::NextWord, false},
        {"moveWordLeft:", Op::PreviousWord, false},
        {"moveToBeginningOfLine:", Op::Start, false},
        {"moveToEndOfLine:", Op::End, false},
        {"moveToLeftEndOfLine:", Op::Start, false},
        {"moveToRightEndOfLine:", Op::End, false},
        {"moveToBeginningOfParagraph:", Op::Start, false},
        {"moveToEndOfParagraph:", Op::End, false},
        {"moveToBeginningOfDocument:", Op::Start, false},
        {"moveToEndOfDocument:", Op::End, false},
        {"moveBackwardAndModifySelection:", Op::Left, true},
        {"moveForwardAndModifySelection:", Op::Right, true},
        {"moveLeftAndModifySelection:", Op::Left, true},
        {"moveRightAndModifySelection:", Op::Right, true},
        {"moveWordForwardAndModifySelection:", Op::NextWord, true},
        {"moveWordBackwardAndModifySelection:", Op::PreviousWord, true},
        {"moveWordRightAndModifySelection:", Op::NextWord, true},
        {"moveWordLeftAndModifySelection:", Op::PreviousWord, true},
        {"moveParagraphForwardAndModifySelection:", Op::End, true},
        {"moveParagraphBackwardAndModifySelection:", Op::Start, true},
        {"moveUpAndModifySelection:", Op::Start, true},
        {"moveDownAndModifySelection:", Op::End, true},
        {"moveToBeginningOfLineAndModifySelection:", Op::Start, true},
        {"moveToEndOfLineAndModifySelection:", Op::End, true},
        {"moveToLeftEndOfLineAndModifySelection:", Op::Start, true},
        {"moveToRightEndOfLineAndModifySelection:", Op::End, true},
        {"moveToBeginningOfParagraphAndModifySelection:", Op::Start, true},
        {"moveToEndOfParagraphAndModifySelection:", Op::End, true},
        {"moveToBeginningOfDocumentAndModifySelection:", Op::Start, true},
        {"moveToEndOfDocumentAndModifySelection:", Op::End, true},
    };
    QTextCursor cursor = textCursor();
    for (const Move& move : moves) {
        if (selector != QLatin1String(move.selector))
            continue;
        cursor.movePosition(move.operation, move.extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        setTextCursor(cursor);
        ensureCursorVisible();
        return true;
    }
    if (selector == QLatin1String("moveLeft:") || selector == QLatin1String("moveRight:")) {
        const bool left = selector == QLatin1String("moveLeft:");
        if (cursor.hasSelection())
            cursor.setPosition(left ? cursor.selectionStart() : cursor.selectionEnd());
        else
            cursor.movePosition(left ? Op::Left : Op::Right);
        setTextCursor(cursor);
        ensureCursorVisible();
        return true;
    }
    if (selector == QLatin1String("selectAll:") || selector == QLatin1String("selectLine:")) {
        cursor.select(QTextCursor::Document);
        setTextCursor(cursor);
        return true;
    }
    if (selector == QLatin1String("selectWord:")) {
        cursor.select(QTextCursor::WordUnderCursor);
        setTextCursor(cursor);
        return true;
    }
    struct Deletion {
        const char* selector;
        Op operation;
    };
    static const Deletion deletions[] = {
        {"deleteBackward:", Op::Left},
        {"deleteBackwardByDecomposingPreviousCharacter:", Op::Left},
        {"deleteForward:", Op::Right},
        {"deleteWordBackward:", Op::PreviousWord},
        {"deleteWordForward:", Op::NextWord},
        {"deleteToBeginningOfLine:", Op::Start},
        {"deleteToBeginningOfParagraph:", Op::Start},
        {"deleteToEndOfLine:", Op::End},
        {"deleteToEndOfParagraph:", Op::End},
    };
    for (const Deletion& deletion : deletions) {
        if (selector != QLatin1String(deletion.selector))
            continue;
        if (!cursor.hasSelection())
            cursor.movePosition(deletion.operation, QTextCursor::KeepAnchor);
        const TextRange range{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
        if (range.length > 0 && shouldChangeText(range, QString())) {
            cursor.removeSelectedText();
            setTextCursor(cursor);
        }
        return true;
    }
    if (selector == QLatin1String("insertTabIgnoringFieldEditor:")) {
        insertText(QStringLiteral("\t"));
        return true;
    }
    if (selector == QLatin1String("uppercaseWord:") || selector == QLatin1String("lowercaseWord:") ||
        selector == QLatin1String("capitalizeWord:")) {
        if (!cursor.hasSelection())
            cursor.select(QTextCursor::WordUnderCursor);
        QString text = cursor.selectedText();
        // Tokens are not words: a range holding one is left alone.
        if (text.isEmpty() || text.contains(AttachmentCharacter))
            return true;
        if (selector == QLatin1String("uppercaseWord:"))
            text = text.toUpper();
        else if (selector == QLatin1String("lowercaseWord:"))
            text = text.toLower();
        else
            for (qsizetype i = 0; i < text.size(); ++i)
                text[i] = (i == 0 || !text.at(i - 1).isLetterOrNumber()) ? text.at(i).toUpper()
                                                                         : text.at(i).toLower();
        insertText(text, TextRange{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()});
        return true;
    }
    if (selector == QLatin1String("transpose:")) {
        const int position = cursor.position();
        const QString text = fieldText();
        if (cursor.hasSelection() || position == 0 || position >= text.size() ||
            text.at(position - 1) == AttachmentCharacter || text.at(position) == AttachmentCharacter)
            return true;
        insertText(QString(text.at(position)) + text.at(position - 1), TextRange{position - 1, 2});
        return true;
    }
    // cancelOperation:, changeCaseOfLetter:, transposeWords: and unknown commands do nothing here.
    return false;
}
