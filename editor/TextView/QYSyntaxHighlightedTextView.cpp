/*
 * A code-editing view over the plain-text widget that ties together documents, layout, colouring,
 * links, line numbers and keys. prepareEditor must run first: it builds the first document and the
 * highlighter and connects the signals, and loadContent does nothing before it. loadContent swaps
 * documents through a most-recently-used list that keeps their undo histories, with m_loading
 * raised so that a swap is not reported as an edit. installDocument changes the current document
 * and its colouring together. Edits, scrolling, resizing and settings drop the cached current-line
 * band, which the next paint computes again.
 */
#include "editor/TextView/QYSyntaxHighlightedTextView.h"

#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "editor/Highlighting/TextDocumentHighlightingTarget.h"
#include "editor/LinkChecking/LinkCheckingOperation.h"
#include "editor/TextView/InvisibleCharacter.h"
#include "editor/TextView/QYLayoutManager.h"
#include "editor/TextView/QYSyntaxHighlightedTextViewDelegate.h"
#include "editor/TextView/QYTextContainer.h"
#include "editor/TextView/QYTextStorage.h"
#include "editor/TextView/QYThemeCompliantScroller.h"
#include "platform/appkit/TextFinder.h"
#include "editor/TextView/TextViewAdditions.h"
#include "editor/TextView/UndoActionNames.h"
#include "editor/TextView/ZRALineNumberView.h"
#include "platform/foundation/OperationQueue.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <cfloat>
#include <map>

using platform::Range;

namespace {

// The settings the view follows while it lives.
const QStringList& observedKeys() {
    // Built once and shared by all views. A key added here also needs a branch in
    // userDefaultsDidChange, or its changes end in the warning there.
    static const QStringList keys{
        UserDefaultsKey::editorFont,
        UserDefaultsKey::editorLineHeightMultiple,
        UserDefaultsKey::tabSize,
        UserDefaultsKey::useSoftWrap,
        UserDefaultsKey::showInvisibles,
        UserDefaultsKey::wrapIndentSize,
        UserDefaultsKey::enableWrapIndent,
        UserDefaultsKey::automaticLinkDetection,
        UserDefaultsKey::highlightCurrentLine,
    };
    return keys;
}

QColor themeColor(const ThemeColor& color) {
    return color.toQColor();
}

} // namespace

QYSyntaxHighlightedTextView::QYSyntaxHighlightedTextView(QWidget* parent) : QYTextView(parent) {
    // The scroll bars are replaced before prepareEditor connects to their valueChanged signals.
    // Replacing them later would delete the connected ones and lose those connections.
    setVerticalScrollBar(new QYThemeCompliantScroller(Qt::Vertical, this));
    setHorizontalScrollBar(new QYThemeCompliantScroller(Qt::Horizontal, this));
    setFrameShape(QFrame::NoFrame);
}

QYSyntaxHighlightedTextView::~QYSyntaxHighlightedTextView() {
    // The highlighter reads this view as it goes; the link checks must not call back into it.
    m_alive.reset();
    // Resetting m_alive has already expired the weak pointers held by the completion blocks, so a
    // check that finishes from here on stops before it posts anything.
    if (m_textCheckingQueue)
        m_textCheckingQueue->cancelAllOperations();
    m_highlighter.reset();
    // The observers capture this view as a plain pointer, so they have to go before the members
    // they use.
    m_observations.clear();
    m_clientDelegate = nullptr;
    // Deleted here, while the members of this class still exist. The pointer may be null, which
    // delete accepts.
    delete m_lineNumberView;
}

// ---- Set-up ----

void QYSyntaxHighlightedTextView::prepareEditor(QYSyntaxHighlightedTextViewDelegate* clientDelegate,
                                                unsigned role,
                                                SyntaxHighlighter::Options highlighterOptions) {
    // The set-up runs once. A second call changes nothing, not even the role or the delegate.
    if (m_prepared)
        return;
    m_prepared = true;
    // The role, the base font and the text container are set before makeDocument runs, because it
    // reads all three: the role picks the class of the document, the font sets its tab stops and
    // the container goes into its layout.
    m_textViewRole = role;
    m_baseFont = editorFont(QYUserDefaults::standardUserDefaults().editorFont());
    m_textContainer = new QYTextContainer(this);
    // Without wrapping there is no width to track, and the layout manager then falls back to the
    // width of its frame.
    m_textContainer->setWidthTracker([this]() -> std::optional<double> {
        return m_wrap ? std::optional(double(viewport()->width())) : std::nullopt;
    });
    m_clientDelegate = clientDelegate;
    installDocument(makeDocument());
    // The highlighter works on this view as its target, so it is made once a document and its
    // colouring are in place to answer it.
    m_highlighter = std::make_unique<SyntaxHighlighter>(*this, std::move(highlighterOptions));
    m_shouldSendTextDidChangeNotification = true;

    m_textCheckingQueue =
        std::make_unique<platform::OperationQueue>(QStringLiteral("com.Quillery.text-checking"));
    m_textCheckingQueue->setQualityOfService(platform::QualityOfService::Utility);
    // One check at a time: a newer check waits for the cancelled one before it to finish.
    m_textCheckingQueue->setMaxConcurrentOperationCount(1);
    // Each edit starts the timer again, so a check runs only after half a second without edits.
    // Edits at 0, 200 and 400 ms lead to one check at about 900 ms.
    m_linkCheckTimer.setSingleShot(true);
    m_linkCheckTimer.setInterval(500);
    connect(&m_linkCheckTimer, &QTimer::timeout, this, &QYSyntaxHighlightedTextView::checkLinkInDocument);

    // The find bar replaces through the editor's own edits: one named undo step, never in a
    // read-only view.
    m_textFinder = new platform::TextFinder(this);
    m_textFinder->setBeepHandler([this] { beep(); });
    m_textFinder->setReplaceHandler(
        [this](const std::vector<platform::Range>& ranges, const QString& replacement, const QString& actionName) {
            const QList<platform::Range> list(ranges.begin(), ranges.end());
            // applyReplacements takes one string for each range, so the same replacement is
            // repeated: three matches give a list of three equal strings.
            QStringList strings;
            strings.reserve(list.size());
            for (qsizetype i = 0; i < list.size(); ++i)
                strings.append(replacement);
            return applyReplacements(list, strings, actionName);
        });

    // Connected after the first document went in, so installing it reports neither a text change
    // nor a selection.
    connect(this, &QPlainTextEdit::textChanged, this, &QYSyntaxHighlightedTextView::textDidChange);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this,
            &QYSyntaxHighlightedTextView::selectionDidChange);
    // Both signals are needed. Moving a bare caret emits only cursorPositionChanged, while
    // dropping a selection around a caret that stays put emits only selectionChanged.
    connect(this, &QPlainTextEdit::selectionChanged, this, &QYSyntaxHighlightedTextView::selectionDidChange);
    // Bands are kept in viewport coordinates; scrolling moves them.
    // Long lines show their colours around the part in view, which scrolling moves.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        m_cachedLineHighlightRects.reset();
        if (m_colouring)
            m_colouring->visibleRangeDidChange();
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { m_cachedLineHighlightRects.reset(); });

    if (role == QYTextViewRoleSnippetEditor)
        addLineNumber();
    // The pointer turns into a hand over links.
    viewport()->setMouseTracking(true);

    // Previews never wrap, the Markdown CSS and printing roles always do, and the other roles
    // start with the user's setting.
    const bool wrap = role == QYTextViewRolePreview ? false
                      : role == QYTextViewRoleMarkdownCSS || role == QYTextViewRolePrinting
                          ? true
                          : QYUserDefaults::standardUserDefaults().useSoftWrap();
    setWrap(wrap);

    setFont(m_baseFont);
    updateParagraphStyle();
    reloadTheme();

    // Observing starts at the end of the set-up because userDefaultsDidChange uses the highlighter
    // and the checking queue without testing them for null.
    observeUserDefaults();
    connect(&Theme::themeManager(), &ThemeManager::ApplicationThemeDidChangeNotification, this,
            &QYSyntaxHighlightedTextView::reloadTheme);
}

QTextDocument* QYSyntaxHighlightedTextView::makeDocument() {
    // The class chosen here matters later: keyPressEvent and mouseDoubleClickEvent use the
    // editor's own word rules only when the document is a QYTextStorage. The view is the parent,
    // so a document that is never released goes away with the view.
    QTextDocument* document =
        m_textViewRole == QYTextViewRoleMarkdownCSS ? new QTextDocument(this) : new QYTextStorage(this);
    auto* layout = new QYLayoutManager(document);
    layout->setTextContainer(m_textContainer);
    // The layout has to be in place before configureDocument, which looks it up through the
    // document to set the line height.
    document->setDocumentLayout(layout);
    configureDocument(document);
    new UndoActionNames(document);
    // Links are a layer beside the text: an edit moves the links after it and drops those it
    // touches.
    connect(document, &QTextDocument::contentsChange, this,
            [this, document](int position, int removed, int added) {
                // Cached documents keep this connection while they are off screen, but
                // m_linkRanges describes the text on screen alone, so their changes are ignored.
                if (document != m_currentDocument || m_linkRanges.isEmpty())
                    return;
                QList<std::pair<Range, QUrl>> kept;
                for (const auto& [range, url] : std::as_const(m_linkRanges)) {
                    // Take an edit at 10 that removes 2 characters and adds 5. A link ending at 10
                    // or before stays, one starting at 12 or later moves by 3, so 20 becomes 23,
                    // and a link that overlaps 10 to 12 is dropped. An insertion inside a link
                    // drops it too, while one right at its start moves it along.
                    if (range.end() <= position)
                        kept.append({range, url});
                    else if (range.location >= position + removed)
                        kept.append({Range{range.location + added - removed, range.length}, url});
                }
                m_linkRanges = kept;
                updateExtraSelections();
            });
    // The colouring needs the layout in place first: the document reports edits through it.
    auto* colouring = new TextDocumentHighlightingTarget(document, document);
    // The view can measure only the document it shows, so the colouring of any other document gets
    // no visible range.
    colouring->setVisibleCharacterRangeProvider([this, document]() -> std::optional<Range> {
        return document == m_currentDocument ? visibleCharacterRange() : std::nullopt;
    });
    // Edits processed in a document that is not on screen must not be announced as edits of this
    // view.
    colouring->addEditingObserver([this, colouring](const Editing& editing) {
        if (colouring == m_colouring)
            notifyDidProcessEditing(editing);
    });
    return document;
}

void QYSyntaxHighlightedTextView::configureDocument(QTextDocument* document) {
    // Called for a new document, again when a document goes on screen and whenever the font, tab
    // size or line height changes, so it must be repeatable and must leave the text alone.
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    document->setDefaultFont(m_baseFont);
    QTextOption option = document->defaultTextOption();
    // With a tab size of 4 and a space 8 units wide, tabs stop at 32, 64 and so on. A tab size of
    // 0 or less counts as 1, which keeps the distance above zero.
    const double space = QFontMetricsF(m_baseFont).horizontalAdvance(u' ');
    // Every tab advances to the next multiple of the tab size in spaces.
    option.setTabStopDistance(double(std::max<qint64>(defaults.tabSize(), 1)) * space);
    // Explicit tab positions would take precedence over the distance set above, so the list is
    // emptied.
    option.setTabs({});
    option.setWrapMode(m_wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    document->setDefaultTextOption(option);
    if (auto* layout = qobject_cast<QYLayoutManager*>(document->documentLayout())) {
        // The multiple is at least 1 here. At 0 the layout manager would stand aside, and lines
        // would take the base layout's heights.
        layout->setLineHeightMultiple(std::max(defaults.editorLineHeightMultiple(), 1.0));
        // Must follow the new multiple, since it computes the line height from it. It also drops
        // the existing layout, so the new tab stops take effect.
        layout->recalculateLineHeight();
    }
}

void QYSyntaxHighlightedTextView::installDocument(QTextDocument* document) {
    QTextDocument* previous = m_currentDocument;
    if (previous == document)
        return;
    m_currentDocument = document;
    // The colouring is a child of its document and is found through it, so m_colouring always
    // belongs to the document just made current.
    m_colouring = document->findChild<TextDocumentHighlightingTarget*>();
    const bool wasLoading = m_loading;
    // A textChanged emitted while the widget changes documents must not reach the delegate or
    // start the link timer. The former value is put back instead of false, because loadContent
    // calls this with the flag already raised and still needs it.
    m_loading = true;
    setDocument(document);
    m_loading = wasLoading;
    // A cached document may have last been configured under other settings, so wrapping, font, tab
    // stops and line height are applied again before it is shown.
    setLineWrapMode(m_wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    configureDocument(document);
    m_cachedLineHighlightRects.reset();
    if (m_lineNumberView)
        m_lineNumberView->setClientDocument(document);
    if (previous) {
        // A document in the cache is kept for its undo history. One that is not, such as a
        // document evicted while it was on screen, has no further use once it leaves the view.
        const bool cached =
            std::any_of(m_undoManagerCache.begin(), m_undoManagerCache.end(),
                        [previous](const CachedDocument& entry) { return entry.document == previous; });
        if (!cached)
            releaseDocument(previous);
    }
}

void QYSyntaxHighlightedTextView::releaseDocument(QTextDocument* document) {
    // The document on screen is never deleted here; installDocument releases it when another takes
    // its place. deleteLater waits for the event loop, so a document can be released while one of
    // its own signals is still being delivered.
    if (document && document != m_currentDocument)
        document->deleteLater();
}

QYLayoutManager* QYSyntaxHighlightedTextView::layoutManager() const {
    return m_currentDocument ? qobject_cast<QYLayoutManager*>(m_currentDocument->documentLayout()) : nullptr;
}

// ---- Loading ----

void QYSyntaxHighlightedTextView::loadContent(const QString& content, const QYLanguage::Ptr& mode,
                                              const std::optional<QString>& cacheIdentifier,
                                              const std::optional<QString>& undoManagerIdentifier) {
    // Before prepareEditor there is no highlighter or document to load into.
    if (!m_prepared)
        return;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);

    // From here to the matching lines at the end, changes are not reported as edits and the
    // highlighter does not work on a half-loaded text. An early return in between would leave both
    // states switched on.
    m_loading = true;
    m_highlighter->setIsSuspended(true);

    // A cached history is used only while its document still holds the text being loaded: an
    // undo must never replay edits on a text they were not made on.
    QTextDocument* document = nullptr;
    // Marks a document made by this call. It is empty, so it can go into the view before its text
    // does.
    bool fresh = false;
    if (undoManagerIdentifier) {
        const auto found = std::find_if(
            m_undoManagerCache.begin(), m_undoManagerCache.end(),
            [&](const CachedDocument& entry) { return entry.identifier == *undoManagerIdentifier; });
        if (found != m_undoManagerCache.end()) {
            document = found->document;
            // A hit moves to the front, which keeps the list in order of last use with the next
            // candidate for eviction at the back. Splicing moves the node without invalidating the
            // iterator.
            m_undoManagerCache.splice(m_undoManagerCache.begin(), m_undoManagerCache, found);
        } else {
            document = makeDocument();
            fresh = true;
            m_undoManagerCache.push_front(CachedDocument{*undoManagerIdentifier, document});
            while (qsizetype(m_undoManagerCache.size()) > undoManagerCacheLimit) {
                // The evicted document may be the one on screen. releaseDocument then leaves it
                // alone, and the installDocument call below releases it, as the cache no longer
                // holds it.
                QTextDocument* evicted = m_undoManagerCache.back().document;
                m_undoManagerCache.pop_back();
                releaseDocument(evicted);
            }
        }
    } else {
        document = makeDocument();
        fresh = true;
    }
    auto* colouring = document->findChild<TextDocumentHighlightingTarget*>();
    // A cached document that still holds this exact content skips the replacement and so keeps its
    // undo steps. One whose text differs is filled again and starts with an empty history.
    if (!colouring || colouring->string() != content || document->isEmpty() != content.isEmpty()) {
        // A new document goes into the view while it is still empty: the view's set-up (font,
        // tab stops, wrapping, width) then has no blocks to walk, and the text's blocks get their
        // layouts only as they are shown.
        if (fresh)
            installDocument(document);
        // Also empties the document's undo history.
        auto* layout = qobject_cast<QYLayoutManager*>(document->documentLayout());
        // The flag lets the layout skip the blocks between the first and the last, which is right
        // only while the whole text is being replaced. It therefore spans just the replacement and
        // is cleared before any ordinary edit can come.
        if (layout)
            layout->setReplacingWholeText(true);
        if (colouring)
            colouring->setDocumentText(content);
        else
            document->setPlainText(content);
        if (layout)
            layout->setReplacingWholeText(false);
    }
    // Comes after the replacement, which may itself have marked the document as modified.
    document->setModified(false);
    // This call brings a cached document on screen. For a fresh one that is already installed it
    // returns at once.
    installDocument(document);

    setLanguage(mode);
    // The caret goes to the start even in a cached document, whose last caret is not restored.
    QTextCursor cursor(document);
    cursor.setPosition(0);
    setTextCursor(cursor);
    m_cacheIdentifier = cacheIdentifier;
    // These links belong to the text shown before. Left in place, they would be drawn over
    // unrelated characters of the new one until the next check.
    m_linkRanges.clear();
    m_bracketIndicatorIndex.reset();
    updateExtraSelections();
    m_linkCheckTimer.stop();
    m_cachedLineHighlightRects.reset();

    m_highlighter->setIsSuspended(false);
    // The request made by setLanguage came while the highlighter was suspended, so highlighting is
    // asked for again now that text, language and document agree.
    m_highlighter->invalidateHighlight();
    m_loading = false;
    // The caret of the new text is reported like any other caret move.
    m_reportedSelection = {-1, -1};
    reportSelection();

    // A loaded text is checked at once. The timer is for typing, and m_loading kept it from
    // starting during the load.
    if (QYUserDefaults::standardUserDefaults().automaticLinkDetection())
        checkLinkInDocument();
    viewport()->update();
    if (m_lineNumberView)
        m_lineNumberView->update();
}

void QYSyntaxHighlightedTextView::invalidateAllUndoManagers() {
    // releaseDocument skips the document on screen, which thus outlives the cleared list. The next
    // installDocument finds it uncached and releases it then.
    for (const CachedDocument& entry : m_undoManagerCache)
        releaseDocument(entry.document);
    m_undoManagerCache.clear();
    // The document on screen stays, with a fresh history, and is no longer kept for anyone.
    if (m_currentDocument)
        m_currentDocument->clearUndoRedoStacks();
}

void QYSyntaxHighlightedTextView::invalidateUndoManagerWithIdentifier(const QString& identifier) {
    const auto found =
        std::find_if(m_undoManagerCache.begin(), m_undoManagerCache.end(),
                     [&](const CachedDocument& entry) { return entry.identifier == identifier; });
    if (found == m_undoManagerCache.end())
        return;
    // Taken out of the entry first, because erasing makes the iterator invalid.
    QTextDocument* document = found->document;
    m_undoManagerCache.erase(found);
    if (document == m_currentDocument)
        document->clearUndoRedoStacks();
    else
        releaseDocument(document);
}

QStringList QYSyntaxHighlightedTextView::cachedUndoManagerIdentifiers() const {
    // The most recently used identifier comes first, following the order of the cache.
    QStringList identifiers;
    for (const CachedDocument& entry : m_undoManagerCache)
        identifiers.append(entry.identifier);
    return identifiers;
}

QYLanguage::Ptr QYSyntaxHighlightedTextView::language() const {
    return m_language ? m_language : QYLanguage::plainTextLanguage();
}

void QYSyntaxHighlightedTextView::setLanguage(const QYLanguage::Ptr& language) {
    m_language = language;
    if (m_highlighter)
        m_highlighter->invalidateHighlight();
}

// ---- Theme and settings ----

void QYSyntaxHighlightedTextView::reloadTheme() {
    const std::shared_ptr<Theme> theme = Theme::current();
    QPalette colours = palette();
    const QColor foreground = themeColor(theme->foregroundColor());
    colours.setColor(QPalette::Text, foreground);
    colours.setColor(QPalette::Base, themeColor(theme->backgroundColor()));
    // A theme may leave out either colour of selected text. The background then comes from its
    // general selection colour, and the text keeps the normal foreground.
    const ThemeTextAttributes selected = theme->selectedTextAttributes();
    colours.setColor(QPalette::Highlight, selected.backgroundColor
                                              ? themeColor(*selected.backgroundColor)
                                              : themeColor(theme->selectedTextBackgroundColor()));
    colours.setColor(QPalette::HighlightedText,
                     selected.foregroundColor ? themeColor(*selected.foregroundColor) : foreground);
    setPalette(colours);
    viewport()->setPalette(colours);
    setUpLineNumberViewTheme();
    updateExtraSelections();
    if (m_lineNumberView)
        m_lineNumberView->update();
    // The palette colours plain text only. The colours of tokens come from the highlighting, which
    // has to be told separately.
    if (m_highlighter)
        m_highlighter->invalidateTheme();
    verticalScrollBar()->update();
    horizontalScrollBar()->update();
    viewport()->update();
}

void QYSyntaxHighlightedTextView::observeUserDefaults() {
    platform::UserDefaults& store = QYUserDefaults::standardUserDefaults().userDefaults();
    // Each observation holds a callback into this view and lasts as long as its entry in
    // m_observations.
    for (const QString& key : observedKeys())
        m_observations.push_back(
            store.addObserver(key, [this](const QString& changed) { userDefaultsDidChange(changed); }));
}

void QYSyntaxHighlightedTextView::userDefaultsDidChange(const QString& key) {
    QYUserDefaults& defaults = QYUserDefaults::standardUserDefaults();
    // Both settings are part of what configureDocument applies, so they share one path.
    if (key == UserDefaultsKey::tabSize || key == UserDefaultsKey::editorLineHeightMultiple) {
        m_cachedLineHighlightRects.reset();
        updateParagraphStyle();
        m_highlighter->invalidateTheme();
    } else if (key == UserDefaultsKey::useSoftWrap) {
        // The preview, Markdown CSS and printing roles have a fixed wrapping, which this setting
        // must not override.
        if (m_textViewRole == QYTextViewRoleSnippetEditor) {
            setWrap(defaults.useSoftWrap());
            if (m_lineNumberView)
                m_lineNumberView->update();
        }
    } else if (key == UserDefaultsKey::editorFont) {
        m_cachedLineHighlightRects.reset();
        // The new font is stored first, since the paragraph style takes its tab stops from
        // m_baseFont and the ruler takes its size from it.
        m_baseFont = editorFont(defaults.editorFont());
        setFont(m_baseFont);
        updateParagraphStyle();
        updateLineNumberViewFontSizeIfNeeded();
        m_highlighter->invalidateTheme();
    } else if (key == UserDefaultsKey::showInvisibles) {
        if (m_textViewRole != QYTextViewRoleMarkdownCSS)
            reloadTheme();
    } else if (key == UserDefaultsKey::wrapIndentSize || key == UserDefaultsKey::enableWrapIndent) {
        m_cachedLineHighlightRects.reset();
        // These settings move the continuation lines and leave fonts and tab stops alone, so a new
        // layout is enough and the document is not configured again.
        if (QYLayoutManager* layout = layoutManager())
            layout->invalidateLayout();
        if (m_lineNumberView)
            m_lineNumberView->update();
    } else if (key == UserDefaultsKey::automaticLinkDetection) {
        if (defaults.automaticLinkDetection()) {
            checkLinkInDocument();
        } else {
            // Clearing the links alone would not last: a waiting timer or a running check could
            // bring them back.
            m_linkCheckTimer.stop();
            m_textCheckingQueue->cancelAllOperations();
            m_linkRanges.clear();
            updateExtraSelections();
            viewport()->update();
        }
    } else if (key == UserDefaultsKey::highlightCurrentLine) {
        m_cachedLineHighlightRects.reset();
        viewport()->update();
        if (m_lineNumberView)
            m_lineNumberView->update();
    } else {
        // Reached only when an observed key has no branch above.
        QY_LOG(warning, general,
               QStringLiteral("A %1 message was received but not handled. keyPath: %2")
                   .arg(QStringLiteral("observeValueForKeyPath:ofObject:change:context:"), key));
    }
}

// ---- Line numbers ----

ZRALineNumberView* QYSyntaxHighlightedTextView::lineNumberView() const {
    return m_lineNumberView.data();
}

void QYSyntaxHighlightedTextView::addLineNumber() {
    // A hidden ruler counts as present, so this never makes a second one; unhideLineNumber brings
    // the first one back.
    if (m_lineNumberView)
        return;
    m_lineNumberView = new ZRALineNumberView(this);
    m_lineNumberView->setClientDocument(m_currentDocument);
    setUpLineNumberViewTheme();
    updateLineNumberViewFontSizeIfNeeded();
    connect(m_lineNumberView, &ZRALineNumberView::ruleThicknessChanged, this,
            &QYSyntaxHighlightedTextView::updateRulerGeometry);
    // The widget emits updateRequest when it scrolls or when text needs repainting, which keeps
    // the numbers level with their lines. With the ruler as context object, the connection ends
    // when the ruler is deleted.
    connect(this, &QPlainTextEdit::updateRequest, m_lineNumberView, [this](const QRect&, int) {
        if (m_lineNumberView)
            m_lineNumberView->update();
    });
    m_lineNumberView->setRuleThickness(m_lineNumberView->requiredThickness());
    // Shown before its geometry is computed, because updateRulerGeometry gives a hidden ruler a
    // margin of zero.
    m_lineNumberView->show();
    updateRulerGeometry();
}

void QYSyntaxHighlightedTextView::setUpLineNumberViewTheme() {
    if (!m_lineNumberView)
        return;
    const std::shared_ptr<Theme> theme = Theme::current();
    m_lineNumberView->setTextColor(themeColor(theme->lineNumbersColor()));
    m_lineNumberView->setTextHighlightColor(themeColor(theme->lineNumbersHighlightColor()));
    m_lineNumberView->setCurrentLineColor(themeColor(theme->currentLineColor()));
    m_lineNumberView->setBackgroundColor(themeColor(theme->editorBackgroundColor()));
}

void QYSyntaxHighlightedTextView::updateLineNumberViewFontSizeIfNeeded() {
    if (!m_lineNumberView)
        return;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(QFont::Normal);
    // Line numbers follow the editor's font size up to 11 points: a 9 point editor has 9 point
    // numbers, and a 14 point editor has 11 point ones.
    font.setPointSizeF(std::min(m_baseFont.pointSizeF(), 11.0));
    m_lineNumberView->setFont(font);
    // The width of the digits changes with the font, so the thickness is worked out again from
    // what the ruler now needs.
    m_lineNumberView->setRuleThickness(m_lineNumberView->requiredThickness());
    m_lineNumberView->update();
}

void QYSyntaxHighlightedTextView::hideLineNumber() {
    if (!m_lineNumberView)
        return;
    m_lineNumberView->hide();
    // With the ruler hidden the left margin drops to zero, and the text takes over its space.
    updateRulerGeometry();
}

void QYSyntaxHighlightedTextView::unhideLineNumber() {
    if (!m_lineNumberView)
        return;
    m_lineNumberView->show();
    updateRulerGeometry();
}

void QYSyntaxHighlightedTextView::updateRulerGeometry() {
    m_cachedLineHighlightRects.reset();
    // Without a ruler the margins are the caller's.
    if (!m_lineNumberView)
        return;
    const bool shown = m_lineNumberView && !m_lineNumberView->isHidden();
    // Margins are whole pixels. Rounding up turns 31.2 into 32, so the ruler is never narrower
    // than its numbers need.
    const int thickness = shown ? int(std::ceil(m_lineNumberView->ruleThickness())) : 0;
    setViewportMargins(thickness, 0, 0, 0);
    if (shown) {
        // The ruler lies in the margin just reserved, inside the frame and beside the viewport,
        // and spans the full height.
        const QRect area = contentsRect();
        m_lineNumberView->setGeometry(QRect(area.left(), area.top(), thickness, area.height()));
    }
    // The new margin may have changed the viewport's width, which the band spans, so a band cached
    // in the meantime would be wrong.
    m_cachedLineHighlightRects.reset();
}

void QYSyntaxHighlightedTextView::resizeEvent(QResizeEvent* event) {
    // The base class goes first, so the ruler and the visible range are measured against the new
    // size.
    QYTextView::resizeEvent(event);
    m_cachedLineHighlightRects.reset();
    updateRulerGeometry();
    if (m_colouring)
        m_colouring->visibleRangeDidChange();
}

// ---- Wrapping and paragraph style ----

void QYSyntaxHighlightedTextView::setWrap(bool wrap) {
    // Set first, because the width tracker reads it as soon as any line is laid out again.
    m_wrap = wrap;
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    if (m_currentDocument) {
        // The layout manager reads the wrap mode from the document's own option, so that option
        // has to agree with the widget's mode set above.
        QTextOption option = m_currentDocument->defaultTextOption();
        option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        m_currentDocument->setDefaultTextOption(option);
    }
    // Lines broken for the old width are dropped once mode and option are both in place.
    if (QYLayoutManager* layout = layoutManager())
        layout->invalidateLayout();
    m_cachedLineHighlightRects.reset();
}

bool QYSyntaxHighlightedTextView::isWrapping() const {
    return m_wrap;
}

double QYSyntaxHighlightedTextView::maximumViewWidth() const {
    // Without wrapping nothing limits the width, which DBL_MAX stands for.
    return m_wrap ? double(viewport()->width()) : DBL_MAX;
}

double QYSyntaxHighlightedTextView::textContainerWidth() const {
    // The room left for the text itself: the padding counts on both sides, so a viewport of 600
    // with a padding of 5 would leave 590.
    return m_wrap ? double(viewport()->width()) - 2 * QYTextContainer::lineFragmentPadding : DBL_MAX;
}

void QYSyntaxHighlightedTextView::updateParagraphStyle() {
    // Only the document on screen is updated. Cached ones catch up when installDocument configures
    // them.
    if (m_currentDocument)
        configureDocument(m_currentDocument);
    m_cachedLineHighlightRects.reset();
    viewport()->update();
}

double QYSyntaxHighlightedTextView::lineHeight() const {
    const QYLayoutManager* layout = layoutManager();
    return layout ? layout->lineHeight() : 0;
}

// ---- Current-line band ----

bool QYSyntaxHighlightedTextView::highlightsCurrentLine() const {
    return m_textViewRole == QYTextViewRoleSnippetEditor &&
           QYUserDefaults::standardUserDefaults().highlightCurrentLine();
}

QList<QRectF> QYSyntaxHighlightedTextView::currentLineHighlightRects() const {
    // A view that cannot be edited gets no band, whatever the setting says.
    if (isReadOnly() || !m_currentDocument)
        return {};
    const QTextCursor cursor = textCursor();
    // The whole lines the selection touches, wrapped lines included: one band from the first
    // line's top to the last one's bottom.
    const QTextBlock first = m_currentDocument->findBlock(cursor.selectionStart());
    QTextBlock last = m_currentDocument->findBlock(cursor.selectionEnd());
    if (!first.isValid())
        return {};
    if (!last.isValid())
        last = m_currentDocument->lastBlock();
    const QRectF top = blockRectInViewport(first);
    const QRectF bottom = blockRectInViewport(last);
    // In viewport coordinates and across the full width, however short the lines are. With the
    // first block from 40 to 60 and the last from 80 to 120, the band starts at 40 and is 80 tall.
    return {QRectF(0, top.top(), viewport()->width(), bottom.bottom() - top.top())};
}

void QYSyntaxHighlightedTextView::invalidateLineHighlightDisplay() {
    if (m_lineNumberView)
        m_lineNumberView->update();
    // update() only schedules a paint, so the cache dropped on the next line is already empty when
    // painting starts.
    viewport()->update();
    m_cachedLineHighlightRects.reset();
}

void QYSyntaxHighlightedTextView::textDidChange() {
    m_cachedLineHighlightRects.reset();
    // No real selection has these values, so the selection counts as unreported after an edit even
    // when its numbers are the same as before.
    m_reportedSelection = {-1, -1};
    // Links typed or changed are found again once the typing pauses.
    if (!m_loading && m_textCheckingQueue && QYUserDefaults::standardUserDefaults().automaticLinkDetection())
        m_linkCheckTimer.start();
    // Stays below the link timer on purpose: lowering the notification flag silences the delegate,
    // but links are still looked for.
    if (m_loading || !m_shouldSendTextDidChangeNotification)
        return;
    if (m_clientDelegate)
        m_clientDelegate->textViewTextDidChange(this);
}

void QYSyntaxHighlightedTextView::selectionDidChange() {
    if (highlightsCurrentLine())
        invalidateLineHighlightDisplay();
    reportSelection();
}

// ---- Links ----

void QYSyntaxHighlightedTextView::checkLinkInDocument() {
    if (!m_textCheckingQueue)
        return;
    // A check of an older text is of no use any more. This comes before the test for empty text,
    // so emptying the document also stops a running check.
    m_textCheckingQueue->cancelAllOperations();
    const QString text = string();
    if (text.isEmpty())
        return;
    auto operation = std::make_shared<LinkCheckingOperation>(text);
    // The operation holds this block, so a strong pointer to the operation in it would keep both
    // alive forever. The token expires as the view's destructor begins, which lets the block
    // notice a dying view without touching it.
    std::weak_ptr<bool> alive = m_alive;
    std::weak_ptr<LinkCheckingOperation> weakOperation = operation;
    QPointer<QYSyntaxHighlightedTextView> view(this);
    operation->setCompletionBlock([alive, weakOperation, view] {
        const std::shared_ptr<LinkCheckingOperation> operation = weakOperation.lock();
        if (alive.expired() || !operation || operation->isCancelled() || !operation->result()) {
            QY_LOG(verbose, editor, QStringLiteral("A LinkCheckingOperation has been cancelled."));
            return;
        }
        // The block may run away from the main thread, so it only posts the result. The view is
        // read and changed in the posted call, which runs in the application's event loop.
        QMetaObject::invokeMethod(
            qApp,
            [view, operation] {
                // The view may have been destroyed between the posting and this call.
                if (!view)
                    return;
                // The ranges found fit only the text that was checked. After an edit made in the
                // meantime the result is thrown away, and the timer started by that edit brings a
                // new check.
                if (fastMD5EqualsToString(view->string(), operation->string())) {
                    view->applyLinkCheckingResult(*operation->result());
                } else {
                    QY_LOG(
                        verbose, editor,
                        QStringLiteral("The result from LinkCheckingOperation has been discarded because the "
                                       "string has changed."));
                }
            },
            Qt::QueuedConnection);
    });
    m_textCheckingQueue->addOperation(operation);
}

// ---- Commands ----

bool QYSyntaxHighlightedTextView::doCommandBySelector(platform::TextCommand command) {
    // True means that the client has dealt with the command and the view must not act on it.
    // Without a client the view handles everything itself.
    return m_clientDelegate && m_clientDelegate->textViewDoCommandBySelector(this, command);
}

void QYSyntaxHighlightedTextView::moveWord(bool forward, bool select) {
    QTextCursor cursor = textCursor();
    // The move starts at the caret and not at the anchor, so repeated moves with selection grow or
    // shrink it from the caret's end.
    const qsizetype target = QYTextStorage::nextWordFromIndex(string(), cursor.position(), forward);
    cursor.setPosition(int(target), select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(cursor);
}

void QYSyntaxHighlightedTextView::keyPressEvent(QKeyEvent* event) {
    // The clipboard keys take the editor's own copy and paste, not the plain-text widget's.
    if (event == QKeySequence::Copy) {
        copy();
        event->accept();
        return;
    }
    if (event == QKeySequence::Paste) {
        paste();
        ensureCursorVisible();
        event->accept();
        return;
    }
    using platform::TextCommand;
    // Code moves by the editor's own words (a dot ends one); other documents by the widget's.
    const bool wordRules = qobject_cast<QYTextStorage*>(m_currentDocument) != nullptr;
    bool handled = false;
    // One key may stand for several commands. Each is tried in turn, and a single handled one is
    // enough to consume the event.
    for (const TextCommand command : platform::textCommandsForKeyEvent(event)) {
        const bool wordRight =
            command == TextCommand::MoveWordRight || command == TextCommand::MoveWordRightAndModifySelection;
        const bool wordLeft =
            command == TextCommand::MoveWordLeft || command == TextCommand::MoveWordLeftAndModifySelection;
        // The client comes first and can replace any command. A disabled left arrow then counts as
        // handled without moving the caret, and word moves are taken before handleCommand could
        // apply the widget's rules.
        if (doCommandBySelector(command) || (command == TextCommand::MoveLeft && disableLeftArrowKey())) {
            handled = true;
        } else if (wordRules && (wordRight || wordLeft)) {
            moveWord(wordRight, command == TextCommand::MoveWordRightAndModifySelection ||
                                    command == TextCommand::MoveWordLeftAndModifySelection);
            handled = true;
        } else if (handleCommand(command)) {
            handled = true;
        }
    }
    if (handled) {
        event->accept();
        return;
    }
    // Typed characters take the editor's own insertion, which pairs brackets and quotes.
    const QString text = event->text();
    // Shift is left out, so capitals and shifted symbols still count as typing.
    const Qt::KeyboardModifiers commandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // Return, Backspace and the like also deliver text, but control characters are not printable,
    // so they go on to the base class, as do all keys in a read-only view.
    if (!isReadOnly() && !text.isEmpty() && text.at(0).isPrint() &&
        !(event->modifiers() & commandModifiers)) {
        insertText(text);
        ensureCursorVisible();
        event->accept();
        return;
    }
    QYTextView::keyPressEvent(event);
}

void QYSyntaxHighlightedTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base class selects a word by its own rules first. That selection stands wherever this
    // method returns early, and is replaced otherwise.
    QYTextView::mouseDoubleClickEvent(event);
    if (!qobject_cast<QYTextStorage*>(m_currentDocument) || event->button() != Qt::LeftButton)
        return;
    // The character under the pointer, not the caret position nearest to it.
    const QTextCursor hit = cursorForPosition(event->position().toPoint());
    const QTextBlock block = hit.block();
    const QTextLayout* layout = block.layout();
    if (!layout)
        return;
    // The lines of a layout are placed relative to their block, so the pointer is brought into the
    // block's coordinates.
    const QPointF point = event->position() - blockRectInViewport(block).topLeft();
    qsizetype index = hit.position();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        // The first line whose bottom lies below the pointer is taken, and the last line also
        // takes clicks further down. With lines at 0, 20 and 40 and a height of 20, a click at 45
        // falls on the third.
        if (point.y() < line.y() + lineHeight() || i + 1 == layout->lineCount()) {
            // CursorOnCharacter gives the character that contains the point. The default would
            // round to the nearer gap, and a click on the right half of a letter would count as
            // the next one.
            index = block.position() + line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
            break;
        }
    }
    const QString text = string();
    // There is no character past the end of the text to build a word from.
    if (index >= text.size())
        return;
    const Range word = QYTextStorage::doubleClickAtIndex(text, index);
    QTextCursor cursor = textCursor();
    // The anchor goes to the start and the caret to the end, so extending the selection afterwards
    // grows it from the right.
    cursor.setPosition(int(word.location));
    cursor.setPosition(int(word.end()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

// ---- Drawing ----

void QYSyntaxHighlightedTextView::paintEvent(QPaintEvent* event) {
    {
        // The braces around this painter end it before the base class opens its own on the same
        // viewport, since a paint device takes one active painter at a time.
        QPainter painter(viewport());
        // Beneath the text: the band, then the marks of white space.
        if (highlightsCurrentLine() && !textCursor().hasSelection()) {
            // Computed on the first paint after something dropped it and reused until then, so a
            // blinking caret does not measure blocks again.
            if (!m_cachedLineHighlightRects)
                m_cachedLineHighlightRects = currentLineHighlightRects();
            drawCurrentLineHighlightWithRects(painter, *m_cachedLineHighlightRects, event->rect(),
                                              themeColor(Theme::current()->currentLineColor()));
        }
        if (QYUserDefaults::standardUserDefaults().showInvisibles())
            drawInvisibles(painter, event->rect());
    }
    QYTextView::paintEvent(event);
}

namespace {

// The index of the first line of the laid-out block whose bottom is below `y` (block
// coordinates); the line count when there is none.
int firstLineEndingBelow(const QTextLayout& layout, double y) {
    // A binary search, which works because the bottoms of the lines grow with their index; it
    // keeps blocks with thousands of wrapped lines quick. With bottoms at 20, 40 and 60, y = 40
    // gives index 2, since a line ending exactly at y does not count, and y = 60 gives 3, the line
    // count.
    int low = 0;
    int high = layout.lineCount();
    while (low < high) {
        const int middle = (low + high) / 2;
        const QTextLine line = layout.lineAt(middle);
        if (line.y() + line.height() > y)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

} // namespace

void QYSyntaxHighlightedTextView::drawInvisibles(QPainter& painter, const QRect& dirtyRect) {
    const double capHeight =
        QFontMetricsF(editorFont(QYUserDefaults::standardUserDefaults().editorFont())).capHeight();
    const qsizetype tabSize = std::max<qint64>(QYUserDefaults::standardUserDefaults().tabSize(), 1);
    const QColor color = themeColor(Theme::current()->invisibleCharacterColor());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, invisibleCharacterLineWidth(capHeight), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(0);
    // Paths are made once per paint: the dots and the return arrow once, the tab arrow per width.
    std::map<InvisibleCharacter, QPainterPath> paths;
    std::map<double, QPainterPath> tabPaths;
    const QFontMetricsF metrics(m_baseFont);

    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF blockRect = blockRectInViewport(block);
        // Blocks run downwards, so nothing after this one can touch the dirty rectangle.
        if (blockRect.top() > dirtyRect.bottom())
            break;
        if (blockRect.bottom() < dirtyRect.top() || !block.isVisible())
            continue;
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0)
            continue;
        QString text = block.text();
        // A block's text leaves out its line break. It is added so that the break gets a mark,
        // except in the last block, which has none.
        if (block.next().isValid())
            text.append(u'\n');
        // Only the lines inside the dirty rectangle: a long line has thousands more below.
        const int firstLine = firstLineEndingBelow(*layout, dirtyRect.top() - blockRect.top());
        // The search returns the line count when the block ends inside the dirty rectangle. For
        // three lines that is 3, brought back to 2, the last valid index.
        const int lastLine = std::min(firstLineEndingBelow(*layout, dirtyRect.bottom() - blockRect.top()),
                                      layout->lineCount() - 1);
        if (firstLine > lastLine)
            continue;
        const qsizetype marksFrom = layout->lineAt(firstLine).textStart();
        // The added line break lies beyond the text of every layout line, so a range that reaches
        // the last line has to run to the end of the string to include it.
        const qsizetype marksTo = lastLine == layout->lineCount() - 1
                                      ? text.size()
                                      : layout->lineAt(lastLine).textStart() + layout->lineAt(lastLine).textLength();
        for (const InvisibleMark& mark : invisibleMarks(text, Range{marksFrom, marksTo - marksFrom}, tabSize)) {
            // The break's index equals the length of the block's own text: 2 for "ab", whose block
            // length is 3. The bound of length minus 1 allows that caret place and nothing beyond
            // it.
            const QTextLine line =
                layout->lineForTextPosition(int(std::min<qsizetype>(mark.index, block.length() - 1)));
            if (!line.isValid())
                continue;
            const double x = line.cursorToX(int(mark.index));
            double width = 0;
            if (mark.character != InvisibleCharacter::newline) {
                // The advance to the next caret place: the glyph's own width, tabs included.
                width = line.cursorToX(int(mark.index + 1)) - x;
                // The next caret place can lie at the same spot or to the left, as in
                // right-to-left text. The mark is then drawn as wide as a space.
                if (width <= 0)
                    width = metrics.horizontalAdvance(u' ');
            }
            QPainterPath* path = nullptr;
            if (mark.character == InvisibleCharacter::tab) {
                // A tab's arrow depends on its width, which varies with the column, so tabs of
                // equal width share a path.
                auto it = tabPaths.find(width);
                if (it == tabPaths.end())
                    it =
                        tabPaths.emplace(width, invisibleCharacterGlyphPath(mark.character, width, capHeight))
                            .first;
                path = &it->second;
            } else {
                // Found by character alone: the path made for the first mark of a kind serves all
                // the others in this paint, whatever their widths.
                auto it = paths.find(mark.character);
                if (it == paths.end())
                    it = paths
                             .emplace(mark.character,
                                      invisibleCharacterGlyphPath(mark.character, width, capHeight))
                             .first;
                path = &it->second;
            }
            // Glyph paths start at the top of the capitals, which is the baseline less the cap
            // height. In a line at 0 with an ascent of 15 and a cap height of 11, the mark starts
            // at 4.
            const QPointF origin(blockRect.left() + x,
                                 blockRect.top() + line.y() + line.ascent() - capHeight);
            // A moved copy is drawn, so the stored path stays at the origin for the next mark.
            const QPainterPath placed = path->translated(origin);
            if (invisibleCharacterIsFilled(mark.character))
                painter.fillPath(placed, color);
            else
                painter.strokePath(placed, pen);
        }
    }
    painter.restore();
}

// ---- SyntaxHighlightingTarget ----

QString QYSyntaxHighlightedTextView::string() const {
    return m_colouring ? m_colouring->string() : toPlainText();
}

QString QYSyntaxHighlightedTextView::languageIdentifier() const {
    return language() ? language()->identifier() : QString();
}

std::optional<Range> QYSyntaxHighlightedTextView::visibleCharacterRange() const {
    QTextBlock block = firstVisibleBlock();
    if (!block.isValid())
        return std::nullopt;
    qsizetype start = block.position();
    qsizetype end = start;
    const int height = viewport()->height();
    // Whole lines, except the wrapped lines of a block above or below the view.
    const QRectF firstRect = blockRectInViewport(block);
    if (const QTextLayout* layout = block.layout(); layout && firstRect.top() < 0) {
        const int line = firstLineEndingBelow(*layout, -firstRect.top());
        if (line > 0 && line < layout->lineCount())
            start += layout->lineAt(line).textStart();
    }
    for (; block.isValid(); block = block.next()) {
        const QRectF rect = blockRectInViewport(block);
        if (rect.top() > height)
            break;
        // A block's length counts its separator, which the visible text does without.
        end = block.position() + block.length() - 1;
        if (const QTextLayout* layout = block.layout(); layout && rect.bottom() > height) {
            const int line = firstLineEndingBelow(*layout, height - rect.top());
            if (line < layout->lineCount()) {
                const QTextLine last = layout->lineAt(line);
                end = std::min<qsizetype>(end, block.position() + last.textStart() + last.textLength());
            }
        }
    }
    const qsizetype length = string().size();
    // The end is held to the text the colouring works on, and the length never falls below zero,
    // so the range can be used on that string as it is.
    end = std::min(end, length);
    return Range{start, std::max<qsizetype>(end - start, 0)};
}

void QYSyntaxHighlightedTextView::apply(const QList<HighlightToken>& tokens, Range affectedRange) {
    if (m_colouring)
        m_colouring->apply(tokens, affectedRange);
}

void QYSyntaxHighlightedTextView::invalidateTheme() {
    if (m_colouring)
        m_colouring->invalidateTheme();
}

void QYSyntaxHighlightedTextView::beginEditingTemporaryAttributes() {
    // Must be paired with the end call on the same document. Each call looks up the current
    // layout, so changing documents in between would leave the first layout's depth raised, and
    // its invalidations would be dropped from then on.
    if (QYLayoutManager* layout = layoutManager())
        layout->beginEditingTemporaryAttributes();
}

void QYSyntaxHighlightedTextView::endEditingTemporaryAttributes() {
    if (QYLayoutManager* layout = layoutManager())
        layout->endEditingTemporaryAttributes();
}

void QYSyntaxHighlightedTextView::updateTemporaryAttributes(const QList<HighlightToken>& tokens,
                                                            Range affectedRange, const QString& key) {
    if (!m_colouring)
        return;
    // The changes below may invalidate the display many times. Inside the batch the layout drops
    // those requests, and ending the outermost batch repaints once.
    beginEditingTemporaryAttributes();
    m_colouring->updateTemporaryAttributes(tokens, affectedRange, key);
    endEditingTemporaryAttributes();
}

void QYSyntaxHighlightedTextView::addTemporaryAttribute(const QList<Range>& ranges, const QString& key,
                                                        const QString& value) {
    if (!m_colouring)
        return;
    // Batched in the same way, so a long list of ranges costs one repaint.
    beginEditingTemporaryAttributes();
    m_colouring->addTemporaryAttribute(ranges, key, value);
    endEditingTemporaryAttributes();
}

std::optional<Range> QYSyntaxHighlightedTextView::temporaryAttributeRange(const QString& key,
                                                                          qsizetype index) const {
    // Answers for the document on screen, and without any colouring no attribute is found.
    return m_colouring ? m_colouring->temporaryAttributeRange(key, index) : std::nullopt;
}
