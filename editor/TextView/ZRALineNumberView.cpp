/*
 * Paints the line numbers beside a text view from a cached list of line starts. An edit merely
 * lowers the stale index and asks for a repaint; paintEvent() then calls lineIndices(), which lets
 * calculateLines() rebuild the list from the line of that index on. If the count now needs another
 * width, the new thickness is set after a return to the event loop and ruleThicknessChanged()
 * tells the editor. Text colours, background and font left unset fall back to system ones when
 * they are read.
 */
#include "editor/TextView/ZRALineNumberView.h"

#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "themes/ThemeColor.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <cmath>

namespace {

QFont userFixedPitchFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(11);
    return font;
}

QColor tertiaryLabelColor() {
    return ThemeColor::system(SystemColor::tertiaryLabel).toQColor();
}

} // namespace

ZRALineNumberView::ZRALineNumberView(QYSyntaxHighlightedTextView* clientView)
    : QWidget(clientView), m_clientView(clientView) {
    // Qt skips clearing an opaque widget, so paintEvent() has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setClientDocument(clientView ? clientView->document() : nullptr);
}

ZRALineNumberView::~ZRALineNumberView() {
    disconnect(m_documentConnection);
}

void ZRALineNumberView::setClientDocument(QTextDocument* document) {
    if (m_document == document)
        return;
    disconnect(m_documentConnection);
    m_document = document;
    if (document) {
        m_documentConnection = connect(document, &QTextDocument::contentsChange, this,
                                       &ZRALineNumberView::documentContentsChange);
    }
    // Another document shares no line starts with the old one, so everything is stale from 0.
    invalidateLineIndicesFromCharacterIndex(0);
    update();
}

void ZRALineNumberView::documentContentsChange(int from, int charsRemoved, int charsAdded) {
    Q_UNUSED(charsRemoved);
    Q_UNUSED(charsAdded);
    if (from < 0)
        return;
    // The lengths don't matter: an insertion or removal can shift the later starts, so all from
    // here on are recomputed.
    invalidateLineIndicesFromCharacterIndex(from);
    update();
}

void ZRALineNumberView::invalidateLineIndicesFromCharacterIndex(qsizetype index) {
    // The earliest index wins: edits at 120 and then 40 leave 40. validCacheIndex, the largest
    // value, means nothing is stale, and any real index is below it.
    m_invalidCharacterIndex = std::min<quint64>(m_invalidCharacterIndex, quint64(index));
}

const QList<qsizetype>& ZRALineNumberView::lineIndices() {
    if (m_invalidCharacterIndex != validCacheIndex)
        calculateLines();
    return m_lineIndices;
}

qsizetype ZRALineNumberView::lineNumberForCharacterIndex(qsizetype index) {
    lineIndices();
    return lineNumberInCache(index);
}

qsizetype ZRALineNumberView::lineNumberInCache(qsizetype index) const {
    const QList<qsizetype>& lines = m_lineIndices;
    if (lines.size() < 2)
        return 0;
    qsizetype left = 0;
    qsizetype right = lines.size();
    while (right - left > 1) {
        const qsizetype mid = (left + right) / 2;
        if (index < lines.at(mid))
            right = mid;
        else if (index > lines.at(mid))
            left = mid;
        else
            return mid;
    }
    return left;
}

void ZRALineNumberView::calculateLines() {
    if (!m_clientView)
        return;
    const QString text = m_clientView->string();
    const qsizetype n = text.size();

    // Starts before the line of the first stale index are still right; repair from there.
    qsizetype i = 0;
    qsizetype c = 0;
    if (!m_lineIndices.isEmpty()) {
        // The limit to n covers a text that has become shorter than the stale index.
        const qsizetype stale = qsizetype(std::min<quint64>(m_invalidCharacterIndex, quint64(n)));
        i = lineNumberInCache(stale);
        c = m_lineIndices.at(i);
    }
    // From the start (a load): room for one start per block, so the list grows once.
    if (i == 0 && m_document)
        m_lineIndices.reserve(m_document->blockCount() + 1);
    // The body runs once even for empty text, which gives it the start 0. For "ab\ncd" the starts
    // are 0 and 3: the break at 2 moves c to 3, and then the lack of another moves it to n.
    do {
        if (i < m_lineIndices.size())
            m_lineIndices[i] = c;
        else
            m_lineIndices.append(c);
        const qsizetype lineBreak = text.indexOf(u'\n', c);
        c = lineBreak < 0 ? n : lineBreak + 1;
        ++i;
    } while (c < n);
    // Starts left over from a longer text go.
    if (i < m_lineIndices.size())
        m_lineIndices.resize(i);
    m_invalidCharacterIndex = validCacheIndex;

    // A text that ends in a line break has an empty last line.
    if (n > 0 && text.at(n - 1) == u'\n')
        m_lineIndices.append(n);

    // The pending flag keeps repeated repairs down to one timer, and the width is worked out again
    // when it fires, so later edits count too.
    if (std::abs(m_ruleThickness - requiredThickness()) > 1 && !m_thicknessUpdatePending) {
        // Not now: this runs while the ruler or the editor paints.
        m_thicknessUpdatePending = true;
        QTimer::singleShot(0, this, [this] {
            m_thicknessUpdatePending = false;
            setRuleThickness(requiredThickness());
        });
    }
}

// Reads the list as it stands, because calculateLines() calls it. 42 lines still take the minimum
// of 3 digits, 1200 take 4; the width is that many 8s plus 19 for the margins, rounded up.
double ZRALineNumberView::requiredThickness() const {
    const qsizetype count = std::max<qsizetype>(m_lineIndices.size(), 1);
    int digits = int(QString::number(count).size());
    digits = std::max(digits, minimumDigits);
    const QFontMetricsF metrics(textAttributesWithHighlight(false).font);
    const double width = metrics.horizontalAdvance(QString(digits, u'8'));
    return std::ceil(width + rulerLeftMargin + rulerRightMargin);
}

void ZRALineNumberView::setRuleThickness(double thickness) {
    if (m_ruleThickness == thickness)
        return;
    m_ruleThickness = thickness;
    emit ruleThicknessChanged(thickness);
}

QFont ZRALineNumberView::font() const {
    return m_font.value_or(userFixedPitchFont());
}

void ZRALineNumberView::setFont(const std::optional<QFont>& font) {
    m_font = font;
}

QColor ZRALineNumberView::textColor() const {
    return m_textColor.isValid() ? m_textColor : tertiaryLabelColor();
}

QColor ZRALineNumberView::textHighlightColor() const {
    return m_textHighlightColor.isValid() ? m_textHighlightColor : tertiaryLabelColor();
}

void ZRALineNumberView::setBackgroundColor(const QColor& color) {
    m_backgroundColor = color;
    update();
}

ZRALineNumberView::TextAttributes ZRALineNumberView::textAttributesWithHighlight(bool highlighted) const {
    return TextAttributes{font(), highlighted ? textHighlightColor() : textColor()};
}

void ZRALineNumberView::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    const QColor background = m_backgroundColor.isValid()
                                  ? m_backgroundColor
                                  : ThemeColor::system(SystemColor::controlBackground).toQColor();
    painter.fillRect(rect(), background);
    m_drawnLabels.clear();
    m_drawnBand.reset();
    if (!m_clientView)
        return;

    const QList<qsizetype>& lines = lineIndices();
    const QTextCursor cursor = m_clientView->textCursor();
    const bool bandWanted = m_clientView->highlightsCurrentLine() && !cursor.hasSelection();
    const TextAttributes normal = textAttributesWithHighlight(false);
    const TextAttributes highlighted = textAttributesWithHighlight(true);
    const QFontMetricsF metrics(normal.font);
    const double lineHeight = m_clientView->lineHeight();

    // Blocks are the lines: a block's number is its position in the line list.
    for (QTextBlock block = m_clientView->firstVisibleTextBlock(); block.isValid(); block = block.next()) {
        if (!block.isVisible())
            continue;
        const QRectF blockRect = m_clientView->blockRectInViewport(block);
        // Blocks run downwards, so one below the ruler ends the loop while one above it is merely
        // skipped.
        if (blockRect.top() > height())
            break;
        if (blockRect.bottom() < 0)
            continue;
        const int number = block.blockNumber();
        if (number >= lines.size())
            break;
        // A wrapped block's number is centred on its first visual line, while the band below
        // covers the whole block.
        const double firstLineHeight =
            lineHeight > 0
                ? lineHeight
                : (block.layout()->lineCount() > 0 ? block.layout()->lineAt(0).height() : blockRect.height());
        const QRectF lineRect(0, blockRect.top(), width(), firstLineHeight);

        bool isCurrent = false;
        if (bandWanted) {
            const qsizetype location = cursor.position();
            const qsizetype start = lines.at(number);
            const bool last = number + 1 >= lines.size();
            // A caret at 5 with starts 0, 5, 9 is on the second line: 5 exceeds 4, the end of the
            // first, and lies within 5 to 8. The last line has no upper limit.
            isCurrent = location >= start && (last || location <= lines.at(number + 1) - 1);
        }
        if (isCurrent) {
            const QRectF band =
                QRectF(QRectF(0, blockRect.top(), width(), blockRect.height()).toAlignedRect());
            painter.fillRect(band, m_currentLineColor);
            m_drawnBand = band;
        }

        const QString label = QString::asprintf("%jd", intmax_t(number + 1));
        const TextAttributes& attributes = isCurrent ? highlighted : normal;
        const QSizeF size(metrics.horizontalAdvance(label), metrics.height());
        // A 14 wide label in a 50 wide ruler starts at 50 - 14 - 7 = 29.
        const QRectF labelRect(width() - size.width() - rulerRightMargin,
                               lineRect.top() + (lineRect.height() - size.height()) / 2, size.width(),
                               size.height());
        painter.setFont(attributes.font);
        painter.setPen(attributes.color);
        painter.drawText(labelRect, Qt::AlignRight | Qt::AlignVCenter, label);
        m_drawnLabels.append(DrawnLabel{label, labelRect, isCurrent});
    }
}
