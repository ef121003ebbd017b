#pragma once

#include "platform/appkit/CommandResponder.h"
#include "platform/appkit/TextCommand.h"

#include "editor/Highlighting/SyntaxHighlighter.h"
#include "editor/Highlighting/SyntaxHighlightingTarget.h"
#include "editor/TextView/QYTextView.h"
#include "library/QYLanguage.h"
#include "platform/foundation/UserDefaults.h"

#include <QFont>
#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class OperationQueue;
class TextFinder;
}
class LinkCheckingOperation;
struct LinkCheckingResult;
class QAction;
class QMenu;
class QMimeData;
class QYLayoutManager;
class QYMarkdownAddLinkWindowController;
class QYMarkdownAddTableWindowController;
class QYSyntaxHighlightedTextViewDelegate;
class QYTextContainer;
class TextDocumentHighlightingTarget;
class ZRALineNumberView;

// Where an editor view is used; it decides which parts of the text system it gets and how it
// wraps.
enum QYTextViewRole : unsigned {
    QYTextViewRoleSnippetEditor = 0,
    QYTextViewRoleAssistant = 1,
    QYTextViewRolePreview = 2,
    QYTextViewRoleMarkdownCSS = 3,
    QYTextViewRolePrinting = 4,
};

// The code editor of the program, used in five places (see QYTextViewRole). A caller makes the
// view, prepares it once with prepareEditor(), then loads content with loadContent() each time it
// shows another fragment.
//
// The text is a QTextDocument shown by the plain-text widget. Each loaded content identifier
// keeps its own document, so its undo history survives switching away and back (at most 50 are
// kept); content loaded without an identifier gets a fresh document that is never kept. The
// syntax colours are formats of the documents' block layouts: never part of the text, its undo
// history or its saved form.
//
// The view lays its lines out with QYLayoutManager (fixed line height, centred baseline, wrap
// indent) and paints the current-line band and the invisible-character marks beneath the text
// itself. It follows the editor settings of the user defaults while it lives and re-colours when
// the theme changes.
class QYSyntaxHighlightedTextView : public QYTextView,
                                    public SyntaxHighlightingTarget,
                                    public platform::CommandResponder {
    Q_OBJECT
public:
    static constexpr int undoManagerCacheLimit = 50;

    explicit QYSyntaxHighlightedTextView(QWidget* parent = nullptr);
    ~QYSyntaxHighlightedTextView() override;

    // One-time set-up, right after the view exists and before any content is loaded. The
    // highlighter options are the application's unless given (tests give their own lexer).
    void prepareEditor(QYSyntaxHighlightedTextViewDelegate* clientDelegate, unsigned role,
                       SyntaxHighlighter::Options highlighterOptions = SyntaxHighlighter::Options());

    // Replaces the whole content; the mode is its language.
    void loadContent(const QString& content, const QYLanguage::Ptr& mode,
                     const std::optional<QString>& cacheIdentifier,
                     const std::optional<QString>& undoManagerIdentifier);
    void loadContent(const QString& content, const QYLanguage::Ptr& mode,
                     const std::optional<QString>& cacheIdentifier) {
        loadContent(content, mode, cacheIdentifier, std::nullopt);
    }

    void invalidateAllUndoManagers();
    void invalidateUndoManagerWithIdentifier(const QString& identifier);
    // The identifiers whose histories are kept, most recently used first.
    QStringList cachedUndoManagerIdentifiers() const;

    void reloadTheme();

    QYLanguage::Ptr language() const;
    void setLanguage(const QYLanguage::Ptr& language);
    QYSyntaxHighlightedTextViewDelegate* clientDelegate() const { return m_clientDelegate; }
    unsigned textViewRole() const { return m_textViewRole; }
    bool shouldSendTextDidChangeNotification() const { return m_shouldSendTextDidChangeNotification; }
    bool disableLeftArrowKey() const { return m_textViewRole == QYTextViewRolePreview; }
    QFont baseFont() const { return m_baseFont; }
    SyntaxHighlighter* highlighter() const { return m_highlighter.get(); }
    QYLayoutManager* layoutManager() const;
    QYTextContainer* textContainer() const { return m_textContainer; }
    platform::OperationQueue* textCheckingQueue() const { return m_textCheckingQueue.get(); }

    // Whether the key-bound command was handled by the client delegate.
    bool doCommandBySelector(platform::TextCommand command);

    // ---- Line numbers ----
    ZRALineNumberView* lineNumberView() const;
    void addLineNumber();
    void setUpLineNumberViewTheme();
    void updateLineNumberViewFontSizeIfNeeded();
    void hideLineNumber();
    void unhideLineNumber();

    // ---- Wrapping, paragraph style, band and links ----
    void setWrap(bool wrap);
    bool isWrapping() const;
    // The width lines are laid out in, and the widest the view's text area may be.
    double textContainerWidth() const;
    double maximumViewWidth() const;
    void updateParagraphStyle();
    double lineHeight() const;
    bool highlightsCurrentLine() const;
    std::optional<QList<QRectF>> cachedLineHighlightRects() const { return m_cachedLineHighlightRects; }
    // The bands of the lines that hold the selection, in viewport coordinates.
    QList<QRectF> currentLineHighlightRects() const;
    void invalidateLineHighlightDisplay();
    void checkLinkInDocument();
    void applyLinkCheckingResult(const LinkCheckingResult& result);

    // ---- Typing ----
    // Where an insertion goes when it names no range: in place of the selection.
    static constexpr qsizetype NotFound = -1;

    void setClientDelegate(QYSyntaxHighlightedTextViewDelegate* clientDelegate) {
        m_clientDelegate = clientDelegate;
    }
    void setTextViewRole(unsigned role) { m_textViewRole = role; }
    platform::Range selectedRange() const;
    void setSelectedRange(platform::Range range);

    // Every insertion of text, typed or not: carriage returns and U+FFFC never enter the text.
    // A single typed character pairs brackets and quotes.
    void insertText(const QString& text, platform::Range replacementRange = {NotFound, 0});
    void insertNewline();
    void deleteBackward();
    void insertTab();
    // False when the key is left to the text view's standard handling (outside the fragment
    // editor, with no lines selected).
    bool insertBacktab();
    void moveLeft();
    void moveRight();
    // Spaces up to the next tab stop, or a tab when the indent method is "Tabs".
    void insertSmartTab();
    void autocompletingInsertLeftBracket(QChar bracket, platform::Range replacementRange,
                                         platform::Range actualReplacementRange);
    void autocompletingInsertRightBracket(QChar bracket, platform::Range replacementRange,
                                          platform::Range actualReplacementRange, QChar charAfterCursor);
    // Briefly marks the bracket matching the one at the index; false when there is none.
    bool showLeftBracketIndicatorForRightBracketAtIndex(qsizetype index);
    bool showRightBracketIndicatorForLeftBracketAtIndex(qsizetype index);
    // The bracket marked now, while the mark shows.
    std::optional<qsizetype> bracketIndicatorIndex() const { return m_bracketIndicatorIndex; }
    bool isSelectingMultipleLines() const;

    // Whether the user may change these ranges to these strings (never in a read-only view).
    bool shouldChangeTextInRanges(const QList<platform::Range>& ranges, const QStringList& strings) const;
    bool shouldChangeTextInRange(platform::Range range, const QString& string) const {
        return shouldChangeTextInRanges({range}, {string});
    }
    // The names of the steps Undo and Redo would take now ("Shift Left"); empty for typing.
    QString undoActionName() const;
    QString redoActionName() const;
    // Names the undo step that the next edit of the current document makes.
    void setActionName(const QString& name);

    // What a command does where the user should hear that nothing happened; tests count.
    void setBeepHandler(std::function<void()> beep) { m_beep = std::move(beep); }
    using AnalyticsTracker = std::function<void(const QString& event, const QString& description,
                                                const QMap<QString, QString>& properties)>;
    void setAnalyticsTracker(AnalyticsTracker tracker) { m_track = std::move(tracker); }

    // ---- Indentation and whitespace commands ----
    void shiftLeft(QObject* sender = nullptr);
    void shiftRight(QObject* sender = nullptr);
    void convertIndentationToSpaces(QObject* sender = nullptr);
    void convertIndentationToTabs(QObject* sender = nullptr);
    void stripTrailingWhitespace(QObject* sender = nullptr);
    void duplicateSelectedLines(QObject* sender = nullptr);
    void shiftTextAndAlignToGrid(bool alignToGrid, bool toLeft, const QString& actionName);

    // ---- Comment and Markdown commands ----
    void toggleComment(QObject* sender = nullptr);
    bool canToggleComment() const;
    // The sender's integer property "tag" chooses the command.
    void performMarkdownFormatAction(QObject* sender);
    // The sender's data (or property "representedObject") is the language's identifier.
    void insertMarkdownCodeBlock(QObject* sender);
    void markdownInsertLink();
    void markdownInsertImage();
    void markdownInsertFootnote();
    void markdownInsertTable();
    void markdownInsertTableOfContent();
    void markdownInsertHorizontalRule();
    void markdownInsertMathJax();
    void performMarkdownInsertLinkWithURLString(const QString& url, const QString& linkText,
                                                const QString& title, const QString& identifier,
                                                bool usesReferenceStyle);
    void performMarkdownInsertImageWithURLString(const QString& url, const QString& title,
                                                 const QString& altText, const QString& identifier,
                                                 bool usesReferenceStyle);
    void performMarkdownInsertFootnote(const QString& text, const QString& identifier);
    void insertMarkdownTableWithRows(qsizetype rows, qsizetype columns);
    void insertLink(const QString& text, const QString& reference, const QString& actionName);
    // Inserts the block on lines of its own in place of the selection; gives where it starts.
    qsizetype insertStringEnsuringEmptyLinesBeforeAndAfter(const QString& block);
    void toggleSelectionPrefix(const QString& prefix, const QString& suffix, int granularityForEmptySelection,
                               bool extendsMultiLineSelection, const QString& actionName);
    void toggleLinePrefixForSelectionWithPrefix(const QString& prefix, const QString& actionName);
    void toggleLinePrefixForSelectionWithPattern(const QString& pattern, const QString& prefix,
                                                 const QString& actionName);
    void toggleLinePrefixForSelectionWithEquivalancePattern(const QString& pattern,
                                                            const std::optional<QString>& alternatePattern,
                                                            const QString& prefix, const QString& actionName);
    void toggleHeaderForSelectionWithHeaderLevel(int level);
    QYMarkdownAddLinkWindowController* markdownAddLinkWindowController();
    QYMarkdownAddTableWindowController* markdownAddTableWindowController();

    // ---- Copy, paste and code formatting ----
    // Copies the selection with its colours (RTF, HTML) and as plain text; beeps when nothing is
    // selected.
    void copy(QObject* sender = nullptr);
    // Offers pasted files and images to the client delegate, then formats pasted code when the
    // user asked for that ("QYAutomaticFormatWhenPasting"), else pastes as it is.
    void paste(QObject* sender = nullptr);
    // Pastes the text as it is: no attachment offer, no formatting.
    void pasteAndPreserveFormatting(QObject* sender = nullptr);
    // The plain paste, then the empty-view report to the client delegate.
    void performPaste(QObject* sender, bool preserveFormatting);
    // Formats the whole text with the language's formatter; one undo step "Format Code".
    void formatCode(QObject* sender = nullptr);
    // What a copy of the range puts on the clipboard.
    QMimeData* styledMimeData(platform::Range range) const;

    // ---- Find ----
    // The find bar machinery; the bar opens when the view's frame is a find-bar scroll view.
    platform::TextFinder* textFinder() const { return m_textFinder; }
    // The find commands; the sender's integer property "tag" names the command (Find… when
    // absent), as platform::TextFinder::Action numbers them.
    void performFindPanelAction(QObject* sender = nullptr);

    // ---- Menus ----
    // The rules of the menu items the editor performs, by the item's command; an item without a
    // command is enabled.
    bool validateMenuItem(QAction* action) const;
    // On the command chain the editor performs the editing, find, comment, format, indentation
    // and Markdown commands.
    bool respondsToCommand(platform::CommandId command) const override;
    bool validateCommand(platform::CommandId command, QAction* item) override;
    void performCommand(platform::CommandId command, QAction* sender) override;
    bool canPerformCommand(platform::CommandId command, const QAction* item) const;
    // The standard context menu made into the editor's: unwanted submenus out, the code-block
    // submenu and the Markdown formatting commands in for Markdown fragments.
    QMenu* textViewMenu(QMenu* menu) const;

    // ---- SyntaxHighlightingTarget ----
    QString string() const override;
    QString languageIdentifier() const override;
    std::optional<QString> cacheIdentifier() const override { return m_cacheIdentifier; }
    std::optional<platform::Range> visibleCharacterRange() const override;
    void apply(const QList<HighlightToken>& tokens, platform::Range affectedRange) override;
    void invalidateTheme() override;
    void beginEditingTemporaryAttributes() override;
    void endEditingTemporaryAttributes() override;
    void updateTemporaryAttributes(const QList<HighlightToken>& tokens, platform::Range affectedRange,
                                   const QString& key) override;
    void addTemporaryAttribute(const QList<platform::Range>& ranges, const QString& key,
                               const QString& value) override;
    std::optional<platform::Range> temporaryAttributeRange(const QString& key,
                                                           qsizetype index) const override;

    // The colouring of the document on screen (tests read colours back from it).
    TextDocumentHighlightingTarget* colouring() const { return m_colouring; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    Qt::CursorShape linkCursorShape() const override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct CachedDocument {
        QString identifier;
        QTextDocument* document = nullptr;
    };

    QTextDocument* makeDocument();
    void configureDocument(QTextDocument* document);
    void installDocument(QTextDocument* document);
    void releaseDocument(QTextDocument* document);
    void observeUserDefaults();
    void userDefaultsDidChange(const QString& key);
    void textDidChange();
    void selectionDidChange();
    void updateRulerGeometry();
    void drawInvisibles(QPainter& painter, const QRect& dirtyRect);
    void moveWord(bool forward, bool select);
    // The key-bound commands the editor performs itself; false for the others, which the
    // underlying text widget handles as the key it came from.
    bool handleCommand(platform::TextCommand command);
    void beep();
    void track(const QString& event, const QString& description,
               const QMap<QString, QString>& properties = {});
    // Inserts the text at the range (the selection for NotFound) and leaves the caret after it.
    void replaceCharacters(platform::Range range, const QString& text);
    void standardMove(bool left);
    void standardDeleteBackward();
    void showBracketIndicator(qsizetype index);
    void moveFocusToSnippetList();
    // The shared replace step of the whole-text commands.
    bool applyReplacements(const QList<platform::Range>& ranges, const QStringList& strings,
                           const QString& actionName);
    void applyEdit(platform::Range range, const QString& string, platform::Range selection,
                   const QString& actionName);
    // Replaces the ranges of the unchanged text in order, each by only what differs.
    void replaceRangesInOrder(const QString& text, const QList<platform::Range>& ranges,
                              const QStringList& strings);
    void toggleLinePrefixForSelectionWithRegex(const QRegularExpression& regex,
                                               const std::optional<QRegularExpression>& alternate,
                                               const QString& prefix, const QString& actionName);
    void reportSelection();
    void showCodeFormatterMessage(const QString& message);
    void updateExtraSelections();

    QPointer<ZRALineNumberView> m_lineNumberView;
    platform::TextFinder* m_textFinder = nullptr;
    std::unique_ptr<SyntaxHighlighter> m_highlighter;
    std::optional<QList<QRectF>> m_cachedLineHighlightRects;
    std::list<CachedDocument> m_undoManagerCache; // most recently used first
    QTextDocument* m_currentDocument = nullptr;   // owned; cached or not
    TextDocumentHighlightingTarget* m_colouring = nullptr;
    bool m_shouldSendTextDidChangeNotification = false;
    bool m_loading = false;
    QFont m_baseFont;
    std::unique_ptr<platform::OperationQueue> m_textCheckingQueue;
    QYLanguage::Ptr m_language;
    std::optional<QString> m_cacheIdentifier;
    QYSyntaxHighlightedTextViewDelegate* m_clientDelegate = nullptr;
    unsigned m_textViewRole = 0;
    bool m_prepared = false;
    bool m_wrap = true;
    QYTextContainer* m_textContainer = nullptr;
    std::vector<platform::UserDefaults::Observation> m_observations;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::optional<qsizetype> m_bracketIndicatorIndex;
    QTimer m_bracketIndicatorTimer;
    QTimer m_linkCheckTimer;
    std::function<void()> m_beep;
    AnalyticsTracker m_track;
    QYMarkdownAddLinkWindowController* m_markdownAddLinkWindowController = nullptr;
    QYMarkdownAddTableWindowController* m_markdownAddTableWindowController = nullptr;
    std::pair<qsizetype, qsizetype> m_reportedSelection{-1, -1};
};
