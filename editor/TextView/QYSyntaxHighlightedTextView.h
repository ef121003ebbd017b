#pragma once

#include "editor/Highlighting/SyntaxHighlighter.h"
#include "editor/Highlighting/SyntaxHighlightingTarget.h"
#include "editor/TextView/QYTextView.h"
#include "library/QYLanguage.h"
#include "platform/foundation/UserDefaults.h"

#include <QFont>
#include <QPointer>

#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class OperationQueue;
}
class LinkCheckingOperation;
struct LinkCheckingResult;
class QYLayoutManager;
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
class QYSyntaxHighlightedTextView : public QYTextView, public SyntaxHighlightingTarget {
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
    bool doCommandBySelector(const QString& selector);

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
    // The links last applied: ranges with their URLs.
    QList<std::pair<platform::Range, QUrl>> linkRanges() const { return m_linkRanges; }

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

    QPointer<ZRALineNumberView> m_lineNumberView;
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
    QList<std::pair<platform::Range, QUrl>> m_linkRanges;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
