#pragma once

#include "editor/TextView/QYTextView.h"
#include "platform/appkit/TextCommand.h"
#include "search/SearchQuery.h"
#include "search/UI/QYSearchToken.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

class QMenu;
class QYSearchCompletionWindowController;
class QYSearchTokenAttachmentHandler;
class QYSearchViewDelegate;

// The token search field: one line of plain keyword text mixed with filter tokens (a folder, a
// tag or a language), each token a single U+FFFC carrying its QYSearchToken. It turns its
// content into a SearchQuery and reports changes to its client, typed text 0.3 s after the last
// edit. Typing "in:" opens the completion window of filters; while it is open the arrows, Return
// and Escape drive its list and the word typed narrows it.
//
// Only tokens picked from the completion window (or set by the program) become tokens: typed,
// pasted and dropped text is always keyword text.
//
// Main thread.
class QYSearchView : public QYTextView {
    Q_OBJECT
public:
    // A range of the field's text (UTF-16 offsets).
    struct TextRange {
        int location = 0;
        int length = 0;
        int end() const { return location + length; }
        friend bool operator==(const TextRange&, const TextRange&) = default;
    };

    static constexpr std::chrono::milliseconds ReportDelay{300};
    static constexpr int FontSize = 14;

    explicit QYSearchView(QWidget* parent = nullptr);
    ~QYSearchView() override;

    // --- Content ---
    // The text without the tokens; nothing trimmed.
    QString searchKeyword() const;
    // One constraint per token, in text order.
    QList<QYSearchConstraint> searchConstraints() const;
    SearchQuery searchQuery() const;
    // No characters at all (a field holding only tokens is not empty).
    bool isEmpty() const;
    int textLength() const;
    QYSearchToken::Ptr tokenAtIndex(int index) const;

    void setSearchQuery(const SearchQuery& query);
    // Replaces the content by one token per constraint followed by the keyword; reports nothing
    // itself.
    void setSearchConstraints(const QList<QYSearchConstraint>& constraints, const QString& keyword);
    // Typed or pasted text, over `replacementRange` or the selection. Never makes a token.
    void insertText(const QString& text, std::optional<TextRange> replacementRange = std::nullopt);
    // Makes a token of the constraint, inserts it, counts the use, and closes the completion window
    // unless Option (Alt) is held.
    void insertSearchConstraint(const std::optional<QYSearchConstraint>& constraint,
                                bool replaceAutocompleteRange);
    void insertSearchConstraintWithModifiers(const QYSearchConstraint& constraint,
                                             bool replaceAutocompleteRange, Qt::KeyboardModifiers modifiers);
    // One undoable step "Insert Search Filter"; reports the query at once.
    void insertSearchToken(const QYSearchToken::Ptr& token, bool replaceAutocompleteRange);
    // Removes everything as one undoable step "Clear Search".
    void clearContent();
    // The name of the last undoable step the field made.
    QString undoActionName() const { return m_undoActionName; }
    // Whether the text may be changed (not while the field is read-only).
    virtual bool shouldChangeText(const TextRange& range, const QString& replacement) const;

    // --- Completion ---
    bool hasActiveSearchCompletionWindow() const;
    // The quick-access panel asks this; the field never sets it.
    bool hasActiveFilterWindow() const { return false; }
    void showFilterWindow();
    void updateCompletionWindow();
    // Made on the first call.
    QYSearchCompletionWindowController* searchCompletionWindowController();
    bool hasSearchCompletionWindowController() const { return m_completionController != nullptr; }
    bool isInsertionPointRightAfterToken() const;
    bool isInsertionPointRightBeforeToken() const;
    // Everything typed since the last space, tab or token up to the insertion point.
    TextRange rangeForUserCompletion() const;
    bool userCompletionRangeHasAttachments() const;

    // --- Reporting ---
    QYSearchViewDelegate* clientDelegate() const { return m_clientDelegate; }
    void setClientDelegate(QYSearchViewDelegate* delegate) { m_clientDelegate = delegate; }
    SearchQuery lastNotificationSearchQuery() const { return m_lastNotificationSearchQuery; }
    void noteSearchQueryChangedWithDelay(bool delay);
    bool hasPendingSearchQueryReport() const { return m_reportTimer.isActive(); }

    // --- Commands ---
    // A key-bound command (platform::textCommandsForKeyEvent names those of a key press; the
    // clipboard and undo shortcuts are the text view's own).
    void doCommandBySelector(platform::TextCommand command);
    // What a drag of the selection carries: the text, each token as its display value (a copy
    // leaves tokens out instead).
    QMimeData* createMimeDataForDrag() const;
    // The context menu: Copy, Cut and Paste only.
    QMenu* createSearchContextMenu(const QPoint& position);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString fieldText() const;
    QString textInRange(const TextRange& range) const;
    TextRange selectedRange() const;
    void setSelectedRange(const TextRange& range);
    void replaceRange(const TextRange& range, const QString& text, const QTextCharFormat& format);
    void textDidChange();
    void sendSearchQueryDidChangeNotification();
    void searchCompletionWindowWillClose();
    void criticalWindowOrViewDidChange();
    Qt::KeyboardModifiers currentEventModifiers() const;

    // The client's answer to a command: nullopt when it takes no commands.
    std::optional<bool> askClient(platform::TextCommand command);
    void useDelegateOrSuperImplementation(platform::TextCommand command);
    void useDelegateImplementationOrIgnore(platform::TextCommand command);
    bool performStandardCommand(platform::TextCommand command);
    void deleteBackward();

    QYSearchViewDelegate* m_clientDelegate = nullptr;
    QYSearchCompletionWindowController* m_completionController = nullptr;
    QYSearchTokenAttachmentHandler* m_tokenHandler;
    SearchQuery m_lastNotificationSearchQuery;
    QTimer m_reportTimer;
    QString m_undoActionName;
    // The key event being handled, for the commands that look at it.
    const QKeyEvent* m_currentKeyEvent = nullptr;
    // Set by a command of that event that leaves the key to the widgets around the field.
    bool m_keyPassedOn = false;
    // Set while the text view may start a drag of the selection.
    bool m_mayStartDrag = false;
    std::optional<Qt::KeyboardModifiers> m_currentModifiers;
    QList<QPointer<QWidget>> m_observedWindows;
};
