#include "markdown/UI/QYScrollCoordinator.h"

#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Concurrency/Debouncer.h"
#include "QuilleryKit/Logging/Logger.h"
#include "markdown/ScrollMap/BuildScrollMapOperation.h"
#include "markdown/UI/QYMarkdownView.h"
#include "platform/foundation/OperationQueue.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

QYScrollCoordinator::QYScrollCoordinator(QPlainTextEdit* textView, QYMarkdownView* markdownView, QObject* parent)
    : QObject(parent), m_textView(textView), m_markdownView(markdownView), m_alive(std::make_shared<bool>(true)) {
    m_operationQueue = std::make_unique<platform::OperationQueue>();
    m_operationQueue->setName(QStringLiteral("com.Quillery.scroll-sync"));
    m_operationQueue->setMaxConcurrentOperationCount(1);
    m_operationQueue->setQualityOfService(platform::QualityOfService::Utility);
    m_scrollMapDebouncer = std::make_unique<Debouncer>(QStringLiteral("scroll-sync"), 2.0, DispatchTarget::mainQueue());
}

QYScrollCoordinator::~QYScrollCoordinator() {
    *m_alive = false;
    m_scrollMapDebouncer->cancelAll();
    m_operationQueue->cancelAllOperations();
    m_operationQueue->waitUntilAllOperationsAreFinished();
}

void QYScrollCoordinator::setEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_cachedMaxLineIndex.reset();
    if (enabled) {
        if (!m_observing) {
            m_observing = true;
            // The editor scrolls to its caret (keys that jump, a find) with its scroll bar's signals
            // blocked: its requests to repaint a scrolled view tell of those scrolls as well.
            m_lastEditorValue = m_textView->verticalScrollBar()->value();
            const auto editorMoved = [this] {
                const int value = m_textView->verticalScrollBar()->value();
                if (value != m_lastEditorValue) {
                    m_lastEditorValue = value;
                    textViewDidScroll();
                }
            };
            m_connections.append(
                connect(m_textView->verticalScrollBar(), &QScrollBar::valueChanged, this, editorMoved));
            m_connections.append(connect(m_textView, &QPlainTextEdit::updateRequest, this,
                                         [editorMoved](const QRect&, int dy) {
                                             if (dy != 0)
                                                 editorMoved();
                                         }));
            m_connections.append(connect(m_textView->document(), &QTextDocument::contentsChange, this,
                                         [this](int, int removed, int added) {
                                             if (removed || added)
                                                 m_cachedMaxLineIndex.reset();
                                         }));
            m_connections.append(connect(m_textView, &QPlainTextEdit::textChanged, this,
                                         [this] { m_cachedMaxLineIndex.reset(); }));
            if (m_markdownView) {
                m_connections.append(connect(m_markdownView, &QYMarkdownView::pageDidScroll, this,
                                             &QYScrollCoordinator::markdownViewDidScroll));
                m_connections.append(connect(m_markdownView, &QYMarkdownView::pageGeometryChanged, this,
                                             &QYScrollCoordinator::followLeader));
                m_connections.append(connect(m_markdownView, &QYMarkdownView::readerDidInteract, this,
                                             [this] { m_leader = Leader::Preview; }));
                // A find in the preview moves it to what it found: the editor goes there too.
                if (auto* web = qobject_cast<QWebEngineView*>(m_markdownView->documentView()))
                    m_connections.append(
                        connect(web->page(), &QWebEnginePage::findTextFinished, this, [this] {
                            m_leader = Leader::Preview;
                            followPreview();
                        }));
                m_connections.append(connect(m_markdownView, &QYMarkdownView::markdownRendered, this, [this] {
                    if (m_deferredBuild)
                        rebuildScrollMapsForString(*std::exchange(m_deferredBuild, std::nullopt));
                }));
            }
        }
    } else {
        for (const QMetaObject::Connection& connection : std::exchange(m_connections, {}))
            disconnect(connection);
        m_observing = false;
        m_deferredBuild.reset();
        m_operationQueue->cancelAllOperations();
        m_scrollMapDebouncer->cancelWithDebounceID();
        m_scrollMap.reset();
        m_reverseMap.reset();
    }
}

void QYScrollCoordinator::noteWebViewDidLoadNewContent() {
    // The preview reports its elements afresh after each change; nothing is cached here.
}

void QYScrollCoordinator::noteTextViewDidLoadNewContent(const QString& text, bool isIncremental) {
    if (!m_enabled)
        return;
    rebuildScrollDataWithString(text, scrollsync::shouldInvalidate(isIncremental, m_lastTextLength, text.size()));
}

void QYScrollCoordinator::rebuildScrollDataWithString(const QString& text, bool invalidate) {
    if (invalidate) {
        QY_LOG(verbose, editor, QStringLiteral("Invalidating current scroll map…"));
        m_scrollMap.reset();
        m_reverseMap.reset();
        // A new text, or a long paste, moves the editor (to the caret) before the maps and the
        // preview's new elements are there: the preview goes to the editor's place once they are.
        m_leader = Leader::Editor;
    }
    m_operationQueue->cancelAllOperations();
    m_deferredBuild.reset();
    if (text.isEmpty())
        return;
    if (invalidate) {
        m_scrollMapDebouncer->cancelWithDebounceID();
        // The maps render the text again, and renderings take turns: while the preview renders
        // this text, the build waits for it to show something, so that a long text (a paste)
        // does not reach the preview only after the maps. The maps then reuse its blocks.
        if (m_markdownView && m_markdownView->isRenderingMarkdown())
            m_deferredBuild = text;
        else
            rebuildScrollMapsForString(text);
    } else {
        std::weak_ptr<bool> alive = m_alive;
        m_scrollMapDebouncer->schedule([this, alive, text] {
            if (alive.lock() && *alive.lock())
                rebuildScrollMapsForString(text);
        });
    }
}

bool QYScrollCoordinator::isBuilding() const {
    return false;
}

void QYScrollCoordinator::rebuildScrollMapsForString(const QString& text) {
    QY_LOG(verbose, editor, QStringLiteral("Rebuilding scroll map…"));
    auto operation = std::make_shared<BuildScrollMapOperation>(text);
    std::weak_ptr<BuildScrollMapOperation> weakOperation = operation;
    std::weak_ptr<bool> alive = m_alive;
    operation->setCompletionBlock([this, alive, weakOperation] {
        std::shared_ptr<BuildScrollMapOperation> op = weakOperation.lock();
        if (!alive.lock() || !op || op->isCancelled() || !op->scrollMap() || !op->reverseMap()) {
            QY_LOG(verbose, editor, QStringLiteral("A BuildScrollMapOperation has been cancelled."));
            return;
        }
        const QString built = op->string();
        const scrollsync::Map scrollMap = *op->scrollMap();
        const scrollsync::Map reverseMap = *op->reverseMap();
        platform::MainQueue::async([this, alive, built, scrollMap, reverseMap] {
            std::shared_ptr<bool> living = alive.lock();
            if (!living || !*living)
                return;
            if (fastMD5EqualsToString(m_textView->toPlainText(), built)) {
                m_scrollMap = scrollMap;
                m_reverseMap = reverseMap;
                m_lastTextLength = built.size();
                QY_LOG(verbose, editor, QStringLiteral("Scroll map complete."));
                followLeader();
            } else {
                QY_LOG(verbose, editor,
                       QStringLiteral("Discarding a BuildScrollMapOperation result because the text has changed."));
            }
        });
    });
    m_operationQueue->addOperation(operation);
}

qint64 QYScrollCoordinator::maxLineIndex() {
    // The editor keeps each line as a block of its document.
    if (!m_cachedMaxLineIndex)
        m_cachedMaxLineIndex = m_textView->document()->blockCount() - 1;
    return *m_cachedMaxLineIndex;
}

void QYScrollCoordinator::scrollEditorTo(int value) {
    m_scrollingEditor = true;
    m_textView->verticalScrollBar()->setValue(value);
    m_scrollingEditor = false;
}

std::optional<double> QYScrollCoordinator::previewTargetForEditor() {
    const qint64 topLine = m_textView->cursorForPosition(QPoint(0, 0)).blockNumber();
    const QYMarkdownView::PageGeometry page = m_markdownView->pageGeometry();
    const double endValue = page.elements.isEmpty()
                                ? page.documentHeight
                                : page.elements.last().offsetTop + page.elements.last().offsetHeight;
    return scrollsync::previewTargetForLine(*m_scrollMap, topLine, maxLineIndex(), page.elements, endValue);
}

void QYScrollCoordinator::textViewDidScroll() {
    if (m_scrollingEditor || !m_enabled || !m_markdownView)
        return;
    QScrollBar* bar = m_textView->verticalScrollBar();
    if (bar->maximum() <= bar->minimum())
        return;
    // The editor leads from here on: the preview goes to its place now, or, while the maps or
    // the preview's places of the blocks are on their way, as soon as they are there.
    m_leader = Leader::Editor;
    if (bar->value() <= bar->minimum()) {
        m_markdownView->scrollPageTo(0);
        return;
    }
    if (!m_scrollMap || m_scrollMap->isEmpty())
        return;
    const double y = bar->value();
    const double previous = m_lastTextScrollViewOffset;
    m_lastTextScrollViewOffset = y;
    const std::optional<double> target = previewTargetForEditor();
    if (!target || !scrollsync::followsDirection(*target, m_markdownView->pageGeometry().scrollY, y, previous))
        return;
    m_markdownView->scrollPageTo(*target);
}

// The preview's elements move while it lays out what came in (new parts of a long text, math and
// diagrams drawn, blocks laid out as they come near), and new maps place them anew: the one that
// follows goes again to the leader's place, measured anew.
void QYScrollCoordinator::followLeader() {
    if (m_leader == Leader::Editor)
        followEditor();
    else if (m_leader == Leader::Preview)
        followPreview();
}

void QYScrollCoordinator::followEditor() {
    if (!m_enabled || !m_scrollMap || m_scrollMap->isEmpty() || !m_markdownView)
        return;
    QScrollBar* bar = m_textView->verticalScrollBar();
    if (bar->value() <= bar->minimum()) {
        m_markdownView->scrollPageTo(0);
        return;
    }
    if (const std::optional<double> target = previewTargetForEditor())
        m_markdownView->scrollPageTo(*target);
}

// The reader moved the preview (a find, or the preview scrolled after the reader took it over):
// the editor goes to the place the preview shows, measured anew.
void QYScrollCoordinator::followPreview() {
    if (!m_markdownView)
        return;
    followPreviewScroll(m_markdownView->pageGeometry().scrollY, false);
}

void QYScrollCoordinator::markdownViewDidScroll(double y, bool programmatic) {
    // The preview's own moves while it follows the editor (blocks laid out above the view keep
    // what the view shows in place) are not the reader's.
    if (!programmatic && m_leader != Leader::Editor)
        followPreviewScroll(y, true);
}

void QYScrollCoordinator::followPreviewScroll(double y, bool byDirection) {
    if (!m_enabled || !m_twoWay || !m_reverseMap || m_reverseMap->isEmpty() || !m_markdownView)
        return;
    const QYMarkdownView::PageGeometry page = m_markdownView->pageGeometry();
    if (page.viewportHeight >= page.documentHeight)
        return;
    QScrollBar* bar = m_textView->verticalScrollBar();
    if (y <= 0) {
        scrollEditorTo(bar->minimum());
        return;
    }
    const double previous = m_lastMarkdownScrollViewOffset;
    m_lastMarkdownScrollViewOffset = y;
    const double belowView = page.documentHeight - (page.viewportHeight + y);
    if (belowView < -0.5)
        return;
    // The preview at its end (its End key) shows the end of the text: the editor goes to its end,
    // as it goes to its start with the preview at its top.
    if (belowView < 0.5) {
        scrollEditorTo(bar->maximum());
        return;
    }
    const std::optional<scrollsync::EditorAnchor> anchor =
        scrollsync::editorAnchorForOffset(*m_reverseMap, page.elements, y, maxLineIndex());
    if (!anchor)
        return;
    const QTextDocument* document = m_textView->document();
    const auto [s, e] = scrollsync::characterSpanForLines(anchor->startLine, anchor->endLine, [document](qint64 line) {
        const QTextBlock block = document->findBlockByNumber(int(line));
        return scrollsync::LineExtent{block.position(), block.length() - 1};
    });
    // Editor positions are visual lines, the unit of the editor's scroll bar.
    auto visualLine = [this](qsizetype position) -> double {
        const QTextBlock block = m_textView->document()->findBlock(int(position));
        if (!block.isValid())
            return 0;
        double line = block.firstLineNumber();
        if (QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0) {
            const QTextLine textLine = layout->lineForTextPosition(int(position - block.position()));
            if (textLine.isValid())
                line += textLine.lineNumber();
        }
        return line;
    };
    const double target = scrollsync::editorTarget(visualLine(s), visualLine(e), anchor->ratio);
    if (byDirection && !scrollsync::followsDirection(target, bar->value(), y, previous))
        return;
    scrollEditorTo(int(std::lround(target)));
}
