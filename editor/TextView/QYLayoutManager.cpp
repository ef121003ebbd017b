#include "editor/TextView/QYLayoutManager.h"

#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/TextView/QYTextContainer.h"
#include "editor/TextView/TextViewAdditions.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <climits>

namespace {

// Blocks longer than this many units keep their layouts' glyphs.
constexpr int kLongBlockLength = 32768;

} // namespace

QYLayoutManager::QYLayoutManager(QTextDocument* document) : QPlainTextDocumentLayout(document) {
    // The padding is the container's; the plain layout's margin would come on top of it.
    document->setDocumentMargin(0);
}

void QYLayoutManager::setTextContainer(QYTextContainer* container) {
    m_textContainer = container;
}

QYTextContainer* QYLayoutManager::textContainer() const {
    return m_textContainer.data();
}

void QYLayoutManager::recalculateLineHeight() {
    const QFontMetricsF metrics(editorFont(QYUserDefaults::standardUserDefaults().editorFont()));
    const double multiple = m_lineHeightMultiple > 0 ? m_lineHeightMultiple : 0;
    m_lineHeight = metrics.lineSpacing() * multiple;
    m_baselineOffset = (metrics.ascent() + m_lineHeight - (metrics.ascent() - metrics.capHeight())) * 0.5;
    invalidateLayout();
}

void QYLayoutManager::invalidateLayout() {
    // As if every character had changed: every block's lines are dropped and laid out again as
    // they are next measured, and the views are told the size changed.
    const int length = document()->characterCount();
    documentChanged(0, length, length);
}

double QYLayoutManager::textWidth() const {
    // Wrapped lines fit the view's text area. The base layout keeps the width the widget gave it
    // to itself and answers the frame's width instead, which is wider once its own bookkeeping
    // of the widest line overshoots (as after wrapping is turned back on).
    if (m_textContainer) {
        if (const std::optional<double> width = m_textContainer->trackedWidth())
            return *width;
    }
    return frameBoundingRect(nullptr).width();
}

void QYLayoutManager::beginEditingTemporaryAttributes() {
    ++m_temporaryAttributesEditDepth;
}

void QYLayoutManager::endEditingTemporaryAttributes() {
    --m_temporaryAttributesEditDepth;
    if (m_temporaryAttributesEditDepth == 0)
        invalidateDisplayForCharacterRange(0, document()->characterCount());
}

void QYLayoutManager::invalidateDisplayForCharacterRange(int location, int length) {
    Q_UNUSED(location);
    Q_UNUSED(length);
    if (m_temporaryAttributesEditDepth > 0)
        return;
    emit displayInvalidated();
    requestUpdate();
}

bool QYLayoutManager::isLaidOutHere(const QTextBlock& block) const {
    const QTextLayout* layout = block.layout();
    return layout && layout->lineCount() > 0 && layout->lineAt(0).x() > 0;
}

void QYLayoutManager::layoutBlockLines(const QTextBlock& block) {
    QTextLayout* layout = block.layout();
    const QTextOption option = document()->defaultTextOption();
    layout->setTextOption(option);
    // A long line keeps its shaped glyphs: without them every paint and every caret placement
    // shapes its text again.
    layout->setCacheEnabled(block.length() > kLongBlockLength);
    const double padding = QYTextContainer::lineFragmentPadding;
    double width = textWidth();
    if (width <= 0)
        width = double(INT_MAX);
    const double available = std::max(1.0, width - 2 * padding);
    const QString text = block.text();
    const bool rightToLeft = block.textDirection() == Qt::RightToLeft;
    const int previousLineCount = document()->lineCount();

    layout->beginLayout();
    for (int i = 0;; ++i) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        QYTextContainer::LineFragment fragment{padding, available};
        if (i > 0 && m_textContainer)
            fragment = m_textContainer->lineFragmentRect(fragment, text, line.textStart(), rightToLeft);
        line.setLineWidth(std::max(1.0, fragment.width));
        // Every line is lineHeight tall; the baseline sits at the same offset in each.
        line.setPosition(QPointF(fragment.x, i * m_lineHeight + m_baselineOffset - line.ascent()));
    }
    layout->endLayout();

    QTextBlock mutableBlock = block;
    mutableBlock.setLineCount(block.isVisible() ? layout->lineCount() : 0);
    if (document()->lineCount() != previousLineCount)
        emit documentSizeChanged(documentSize());
}

QRectF QYLayoutManager::blockBoundingRect(const QTextBlock& block) const {
    if (m_lineHeight <= 0)
        return QPlainTextDocumentLayout::blockBoundingRect(block);
    if (!block.isValid())
        return QRectF();
    if (!isLaidOutHere(block)) {
        auto* self = const_cast<QYLayoutManager*>(this);
        // Unwrapped, the base layout first, so that it keeps track of the widest line; wrapped
        // lines are never wider than the view and one layout is enough.
        if (document()->defaultTextOption().wrapMode() == QTextOption::NoWrap)
            ensureBlockLayout(block);
        self->layoutBlockLines(block);
    }
    if (!block.isVisible())
        return QRectF();
    const QTextLayout* layout = block.layout();
    const double width = layout->boundingRect().right() + QYTextContainer::lineFragmentPadding;
    return QRectF(0, 0, width, layout->lineCount() * m_lineHeight);
}

QSizeF QYLayoutManager::documentSize() const {
    QSizeF size = QPlainTextDocumentLayout::documentSize();
    if (m_lineHeight <= 0)
        return size;
    // Unwrapped lines are as wide as their text, and the padding on either side comes on top.
    // Wrapped lines are laid out inside the text width, padding included: a document any wider
    // would leave the view a few points of sideways scrolling (kept from before the wrap, or
    // from a sideways swipe) that hide the start of every line.
    if (document()->defaultTextOption().wrapMode() == QTextOption::NoWrap)
        size.setWidth(size.width() + 2 * QYTextContainer::lineFragmentPadding);
    else
        size.setWidth(textWidth());
    return size;
}

bool QYLayoutManager::relayoutEditedBlock(int from, int charsRemoved, int charsAdded) {
    // Only wrapped text: unwrapped lines feed the base layout's widest-line bookkeeping.
    QTextDocument* document = this->document();
    if (m_lineHeight <= 0 || m_replacingWholeText ||
        document->defaultTextOption().wrapMode() == QTextOption::NoWrap)
        return false;
    if (document->blockCount() != m_blockCount)
        return false;
    const QTextBlock block = document->findBlock(from);
    if (!block.isValid() || block != document->findBlock(std::max(0, from + charsRemoved + charsAdded - 1)))
        return false;
    // Laid out before, here; or its lines just dropped by the edit of its text.
    if (!block.isVisible() || !(isLaidOutHere(block) || (block.layout()->lineCount() == 0 && block.lineCount() > 0)))
        return false;
    const int lines = block.layout()->lineCount();
    layoutBlockLines(block);
    if (block.layout()->lineCount() != lines)
        requestUpdate();
    else
        emit updateBlock(block);
    return true;
}

void QYLayoutManager::documentChanged(int from, int charsRemoved, int charsAdded) {
    // An edit inside one laid-out block of wrapped text is laid out once, here. The base layout
    // would lay the block out on its own first and this layout then again: on a line of a
    // megabyte that is the most of what a key costs.
    if (relayoutEditedBlock(from, charsRemoved, charsAdded))
        return;
    documentChangedInBaseLayout(from, charsRemoved, charsAdded);
    m_blockCount = document()->blockCount();
}

void QYLayoutManager::documentChangedInBaseLayout(int from, int charsRemoved, int charsAdded) {
    QTextDocument* document = this->document();
    const int changeEnd = std::max(0, from + charsRemoved + charsAdded - 1);
    const int characters = document->characterCount();
    if (m_replacingWholeText && from == 0 && document->blockCount() > 2 && changeEnd >= characters - 2 &&
        changeEnd < characters) {
        // The base layout would drop the lines of every block from the first to the one holding
        // the change's end; all but the first are new and hold none. The first keeps its data
        // (and lines laid out before the text came); the base layout sees the change from the
        // last block, which gives it the same block numbers for its widest-line bookkeeping.
        QTextBlock first = document->firstBlock();
        first.clearLayout();
        if (first.isVisible() ? first.lineCount() == 0 : first.lineCount() > 0)
            first.setLineCount(first.isVisible() ? 1 : 0);
        const int lastPosition = document->findBlock(changeEnd).position();
        QPlainTextDocumentLayout::documentChanged(lastPosition, 0, changeEnd - lastPosition + 1);
    } else {
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    }
    if (m_lineHeight <= 0)
        return;
    // The base layout lays out an edited block at once when the edit stays inside it; lay its
    // lines out here right away, so nothing reads the base layout's heights.
    const QTextBlock block = document->findBlock(from);
    if (block.isValid() && block.layout()->lineCount() > 0 && !isLaidOutHere(block)) {
        const int lines = block.layout()->lineCount();
        layoutBlockLines(block);
        if (block.layout()->lineCount() != lines)
            requestUpdate();
    }
}
