/*
 * Splits a text into printed pages and paints them in the colours of a theme. Highlighting leaves
 * a small type id for each character; layout wraps the text and records where pages begin;
 * painting wraps the blocks of one page again and draws only the lines that belong to it. Both
 * wrapping passes have to use the same text, font, tab stops and width, or the recorded page
 * starts no longer fit the drawn lines. printToPrinter keeps the needed order: layout, then
 * colours, then the pages.
 */
#include "snippetview/Printing/QYPrintingTextView.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/TextView/TextViewAdditions.h"
#include "themes/Theme.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QHash>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace {

// A point is 1/72 inch, so 36 points on a 600 dpi device are 300 device units.
double pointsToDevice(const QPaintDevice* device, double points) {
    return points * double(device->logicalDpiY()) / 72.0;
}

// Layout and painting both take their options from here so that they break lines at the same
// places. A word wider than the page is broken inside. Tab stops are a multiple of the space
// width, so a tab size of 4 with a space of 50 units gives 200; a setting below 1 counts as 1.
QTextOption printTextOption(const QFont& font, const QPaintDevice* device) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const double space = QFontMetricsF(font, device).horizontalAdvance(QLatin1Char(' '));
    option.setTabStopDistance(double(std::max<qint64>(QYUserDefaults::standardUserDefaults().tabSize(), 1)) * space);
    return option;
}

} // namespace

QYPrintingTextView::QYPrintingTextView(QWidget* parent, SyntaxHighlighter::Options highlighterOptions)
    : QYSyntaxHighlightedTextView(parent) {
    setObjectName(QStringLiteral("QYPrintingTextView"));
    prepareEditor(nullptr, QYTextViewRolePrinting, std::move(highlighterOptions));
    setReadOnly(true);
}

QYPrintingTextView::~QYPrintingTextView() = default;

// The margin a fresh QTextDocument has, read once. knowsPageRange adds it on both sides and
// layOutPages takes it off again, so the two must use the same value.
double QYPrintingTextView::lineFragmentPadding() {
    static const double padding = QTextDocument().documentMargin();
    return padding;
}

void QYPrintingTextView::setPrintTheme(const std::shared_ptr<Theme>& theme) {
    m_theme = theme;
}

// Without a print theme of its own the view follows the current theme at the time of the call.
std::shared_ptr<Theme> QYPrintingTextView::printTheme() const {
    return m_theme ? m_theme : Theme::current();
}

// The colour is kept apart from the palette because painting and printsDarkText read it from the
// field; until it is set it is invalid and counts as white.
void QYPrintingTextView::setBackgroundColor(const QColor& color) {
    m_backgroundColor = color;
    QPalette colours = palette();
    colours.setColor(QPalette::Base, color);
    setPalette(colours);
}

// Records the token types per character as ids into m_typeNames, counted from 1 so that 0 can mean
// no token. Names are only appended here, so ids stored by an earlier call for another range stay
// valid. The base class then gets the same tokens.
void QYPrintingTextView::apply(const QList<HighlightToken>& tokens, platform::Range affectedRange) {
    const qsizetype length = string().size();
    m_typeIds.resize(size_t(length), 0);
    // The range is cut to the text: 90 to 110 in a text of 100 characters becomes 90 to 100. Ids
    // inside it are cleared first, so characters that lost their token go back to the foreground
    // colour.
    const qsizetype from = std::clamp<qsizetype>(affectedRange.location, 0, length);
    const qsizetype to = std::clamp<qsizetype>(affectedRange.location + affectedRange.length, from, length);
    std::fill(m_typeIds.begin() + from, m_typeIds.begin() + to, quint16(0));
    QHash<QString, quint16> ids;
    for (int index = 0; index < m_typeNames.size(); ++index)
        ids.insert(m_typeNames.at(index), quint16(index + 1));
    for (const HighlightToken& token : tokens) {
        // Tokens are cut to the affected range, so one that reaches over its edge can't change ids
        // outside it. Where two tokens overlap, the later one in the list wins.
        const qsizetype start = std::clamp<qsizetype>(token.location, from, to);
        const qsizetype end = std::clamp<qsizetype>(qsizetype(token.location) + token.length, start, to);
        if (start == end || token.type.isEmpty())
            continue;
        auto found = ids.constFind(token.type);
        quint16 id;
        if (found != ids.cend()) {
            // An id must fit in 16 bits. Once the table is full, further new types are skipped and
            // their text keeps the id it has.
            id = *found;
        } else if (m_typeNames.size() < std::numeric_limits<quint16>::max() - 1) {
            m_typeNames.append(token.type);
            id = quint16(m_typeNames.size());
            ids.insert(token.type, id);
        } else {
            continue;
        }
        std::fill(m_typeIds.begin() + start, m_typeIds.begin() + end, id);
    }
    // Only a pass over the whole text sets the flag; a partial one leaves it as it was.
    if (from == 0 && to == length)
        m_hasTokens = true;
    QYSyntaxHighlightedTextView::apply(tokens, affectedRange);
}

// True when light text would land on a light page: foreground lightness 0.9 on white gives black
// text, while the same foreground on a page of lightness 0.1 keeps its colours.
bool QYPrintingTextView::printsDarkText() const {
    const QColor page = m_backgroundColor.isValid() ? m_backgroundColor : QColor(Qt::white);
    return page.lightnessF() > 0.5 && printTheme()->foregroundColor().toQColor().lightnessF() > 0.6;
}

// Follows the same rules as the cached colours used for painting, but asks the theme on each call.
// An index outside the recorded ids gives the foreground colour.
QColor QYPrintingTextView::printedColorAt(qsizetype index) const {
    if (printsDarkText())
        return QColor(Qt::black);
    const std::shared_ptr<Theme> theme = printTheme();
    if (index >= 0 && size_t(index) < m_typeIds.size() && m_typeIds[size_t(index)] != 0)
        return theme->colorForLexicalClass(m_typeNames.at(m_typeIds[size_t(index)] - 1)).toQColor();
    return theme->foregroundColor().toQColor();
}

// The start is the block's offset in the whole text, which maps a position in the block to its id.
// Colours come from m_typeColours and m_foreground, so prepareColours has to run first.
QList<QTextLayout::FormatRange> QYPrintingTextView::formatsForBlock(QStringView text, qsizetype start) const {
    // One run per colour: blanks join the run they follow, and text in the foreground colour
    // needs no format. Fewer runs are fewer text objects on the page.
    QList<QTextLayout::FormatRange> formats;
    if (m_typeIds.empty() || text.isEmpty())
        return formats;
    // The ids can be fewer than the characters; those past the end count as foreground.
    const qsizetype available = std::min<qsizetype>(text.size(), qsizetype(m_typeIds.size()) - start);
    auto colourAt = [&](qsizetype offset) -> QRgb {
        const quint16 id = offset < available ? m_typeIds[size_t(start + offset)] : 0;
        return id && id <= m_typeColours.size() ? m_typeColours.at(id - 1) : m_foreground;
    };
    QRgb current = m_foreground;
    qsizetype runStart = 0;
    // Ends the run at the given offset. A run in the foreground colour adds no format, but the
    // next run still has to start here.
    auto close = [&](qsizetype runEnd) {
        if (runEnd > runStart && current != m_foreground) {
            QTextLayout::FormatRange range;
            range.start = int(runStart);
            range.length = int(runEnd - runStart);
            range.format.setForeground(QColor::fromRgba(current));
            formats.append(range);
        }
        runStart = runEnd;
    };
    for (qsizetype offset = 0; offset < text.size(); ++offset) {
        const QChar c = text.at(offset);
        // For "int  x" with a coloured "int" and a plain "x", the two blanks are passed over, the
        // change is seen at offset 5, and one format covers 0 to 5.
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
            continue;
        const QRgb colour = colourAt(offset);
        if (colour != current) {
            close(offset);
            current = colour;
        }
    }
    close(text.size());
    return formats;
}

// Resolves the theme once per type instead of once per character. It must run after the last
// change to tokens, theme or background and before painting. When the text prints dark, the types
// all get the foreground colour, so formatsForBlock produces no runs.
void QYPrintingTextView::prepareColours() {
    const std::shared_ptr<Theme> theme = printTheme();
    const bool dark = printsDarkText();
    m_foreground = dark ? QColor(Qt::black).rgba() : theme->foregroundColor().toQColor().rgba();
    m_typeColours.clear();
    m_typeColours.reserve(m_typeNames.size());
    for (const QString& type : std::as_const(m_typeNames))
        m_typeColours.append(dark ? m_foreground : theme->colorForLexicalClass(type).toQColor().rgba());
}

// Tied to the device, so a point size is measured at the printer's resolution and not the
// screen's.
QFont QYPrintingTextView::printFont(QPaintDevice* device) const {
    QFont font(this->font(), device);
    return font;
}

// Reports pages 1 to pageCount() through the two pointers, either of which may be null; the return
// value stays false.
bool QYPrintingTextView::knowsPageRange(int* firstPage, int* lastPage) {
    if (m_printInfo) {
        const QPageLayout layout = m_printInfo->pageLayout();
        const QSizeF paper = layout.fullRectPoints().size();
        const QMarginsF margins = layout.marginsPoints();
        // The padding is added to the width because layOutPages subtracts it: paper 595 points
        // wide with margins of 36 and a padding of 4 gives 531, and the text gets 531 - 8 = 523.
        const QSizeF size(paper.width() - margins.left() - margins.right() + 2 * lineFragmentPadding(),
                          paper.height() - margins.top() - margins.bottom());
        // Wrapping the whole text is the costly step, so it runs here only when the page size
        // differs from the last one.
        if (size != m_previousSize) {
            m_previousSize = size;
            setGeometry(QRect(QPoint(0, 0), size.toSize()));
            m_layoutDevice = m_printInfo;
            textEditDoForegroundLayoutToCharacterIndex(std::numeric_limits<qsizetype>::max());
        }
    }
    if (firstPage)
        *firstPage = 1;
    if (lastPage)
        *lastPage = pageCount();
    return false;
}

// The index is no limit: apart from 0, which does nothing, it leads to a layout of the whole text.
// An empty text is left to printToPrinter.
void QYPrintingTextView::textEditDoForegroundLayoutToCharacterIndex(qsizetype index) {
    if (index == 0 || string().isEmpty() || !m_layoutDevice)
        return;
    layOutPages(m_layoutDevice);
}

int QYPrintingTextView::pageCount() const {
    return int(m_pageStarts.size());
}

// Works in two steps: it counts the wrapped lines of each block, a block being the text between
// newlines, then deals those lines out to pages. The results are in units of the given device, so
// painting must go to a device of the same resolution.
void QYPrintingTextView::layOutPages(QPaintDevice* device) {
    ++m_layoutPasses;
    const QString text = string();
    const QFont font = printFont(device);
    const QTextOption option = printTextOption(font, device);
    const QFontMetricsF metrics(font, device);
    m_lineHeight = metrics.lineSpacing();
    // Each line's extra leading goes half above it, so a glyph never reaches into the top margin.
    m_topOffset = std::max(1.0, (m_lineHeight - metrics.ascent() - metrics.descent()) / 2 + 1);
    // The lower bound of 1 keeps width and height positive when the margins take up the whole
    // paper.
    m_pageWidth = pointsToDevice(device, std::max(1.0, m_previousSize.width() - 2 * lineFragmentPadding()));
    m_pageHeight = pointsToDevice(device, std::max(1.0, m_previousSize.height()));

    const double widestCharacter = metrics.maxWidth();
    m_blockStarts.clear();
    m_blockLineCounts.clear();
    m_pageStarts.clear();
    qsizetype start = 0;
    while (true) {
        m_blockStarts.push_back(start);
        const qsizetype newline = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype end = newline < 0 ? text.size() : newline;
        int lines = 1;
        // A line that fits even in the widest characters of the font wraps to one line: no
        // layout needed to know it.
        const bool fits = !QStringView(text).mid(start, end - start).contains(u'\t') &&
                          double(end - start) * widestCharacter <= m_pageWidth;
        // With a widest character of 50 and a page width of 4358, 80 characters need at most 4000
        // and count as one line. 90 could need 4500, so they are laid out, even if they turn out
        // to fit. Tabs are laid out too, as a tab can be wider than any character. An empty block
        // counts as one line.
        if (end > start && !fits) {
            QTextLayout layout(text.mid(start, end - start), font, device);
            layout.setTextOption(option);
            layout.beginLayout();
            lines = 0;
            while (true) {
                QTextLine line = layout.createLine();
                if (!line.isValid())
                    break;
                // The width has to be set before the next line is created, because the next line
                // starts where this one ends.
                line.setLineWidth(m_pageWidth);
                ++lines;
            }
            layout.endLayout();
            lines = std::max(lines, 1);
        }
        m_blockLineCounts.push_back(lines);
        if (newline < 0)
            break;
        start = newline + 1;
    }
    // A trailing newline ends the last line; it does not begin an empty page of its own.
    if (m_blockStarts.size() > 1 && m_blockStarts.back() == text.size()) {
        // For "a\nb\n" the starts are 0, 2 and 4; 4 equals the text's length and is dropped. The
        // size check above keeps the single block of an empty text.
        m_blockStarts.pop_back();
        m_blockLineCounts.pop_back();
    }

    // A height of 8000 with a top offset of 10 and lines of 100 holds 79 lines. At least one line
    // goes on a page, however small it is.
    const int linesPerPage = std::max(1, int((m_pageHeight - m_topOffset) / std::max(1.0, m_lineHeight)));
    // Starting with a full count makes the first line open page one.
    int onPage = linesPerPage;
    for (int block = 0; block < int(m_blockLineCounts.size()); ++block) {
        for (int line = 0; line < m_blockLineCounts[size_t(block)]; ++line) {
            if (onPage == linesPerPage) {
                m_pageStarts.push_back(PageStart{block, line});
                onPage = 0;
            }
            ++onPage;
        }
    }
    if (m_pageStarts.empty())
        m_pageStarts.push_back(PageStart{});
}

// Needs the layout and the colours to be ready, the text unchanged since the layout, and a page
// index from 0 to pageCount() - 1, which is not checked here.
void QYPrintingTextView::paintPage(QPainter& painter, QPrinter& printer, int pageIndex) {
    const QString text = string();
    const QFont font = printFont(&printer);
    const QTextOption option = printTextOption(font, &printer);
    const QMarginsF margins = printer.pageLayout().marginsPoints();

    // The page: its background over the whole sheet, unless white.
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    // The painter's origin is the corner of the printable area, so the sheet is shifted back by
    // that offset to fill the margins too.
    if (m_backgroundColor.isValid() && m_backgroundColor != QColor(Qt::white))
        painter.fillRect(paper.translated(-page.topLeft()), m_backgroundColor);

    const QColor foreground = QColor::fromRgba(m_foreground);
    if (m_headerAndFooter) {
        QFont small = font;
        small.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.8));
        painter.setFont(small);
        painter.setPen(foreground);
        // Header and footer are centred in the margins, outside the text area. A top margin of 72
        // points at 600 dpi is 600 units, which puts the header's middle at -300.
        const double headerY = -pointsToDevice(&printer, margins.top()) / 2;
        const double footerY = m_pageHeight + pointsToDevice(&printer, margins.bottom()) / 2;
        const QFontMetricsF metrics(small, &printer);
        const double band = metrics.height();
        const QString date = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
        painter.drawText(QRectF(0, headerY - band / 2, m_pageWidth, band), Qt::AlignLeft | Qt::AlignVCenter,
                         m_jobTitle);
        painter.drawText(QRectF(0, headerY - band / 2, m_pageWidth, band), Qt::AlignRight | Qt::AlignVCenter, date);
        // Number and total refer to the whole text, even when only a range of pages is printed.
        const QString number = QYLocalizedString("Page %1 of %2").arg(pageIndex + 1).arg(pageCount());
        painter.drawText(QRectF(0, footerY - band / 2, m_pageWidth, band), Qt::AlignRight | Qt::AlignVCenter,
                         number);
    }

    painter.setFont(font);
    painter.setPen(foreground);
    const PageStart from = m_pageStarts[size_t(pageIndex)];
    const PageStart to = pageIndex + 1 < pageCount() ? m_pageStarts[size_t(pageIndex + 1)]
                                                    : PageStart{int(m_blockStarts.size()), 0};
    double y = m_topOffset;
    for (int block = from.block; block < int(m_blockStarts.size()) && block <= to.block; ++block) {
        // The next page starts with this block, so none of its lines belong here.
        if (block == to.block && to.line == 0)
            break;
        const qsizetype start = m_blockStarts[size_t(block)];
        const qsizetype newline = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype end = newline < 0 ? text.size() : newline;
        QTextLayout layout(text.mid(start, end - start), font, &printer);
        layout.setTextOption(option);
        // The formats change only the foreground, so the lines break as they did when they were
        // counted.
        layout.setFormats(formatsForBlock(QStringView(text).mid(start, end - start), start));
        layout.beginLayout();
        int index = 0;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(m_pageWidth);
            // Lines are placed at m_lineHeight steps instead of their natural height, which is the
            // step the page capacity was worked out with.
            line.setPosition(QPointF(0, index * m_lineHeight));
            ++index;
        }
        layout.endLayout();
        const int firstLine = block == from.block ? from.line : 0;
        const int lastLine = block == to.block ? to.line : layout.lineCount();
        for (int line = firstLine; line < lastLine && line < layout.lineCount(); ++line) {
            layout.lineAt(line).draw(&painter, QPointF(0, y - line * m_lineHeight));
            y += m_lineHeight;
        }
        // Layout counted at least one line for a block, so one without any lines still takes up a
        // line's height here.
        if (layout.lineCount() == 0)
            y += m_lineHeight;
    }
}

// Returns false when the printer can't be opened, stops between pages or reports an error at the
// end, with a message if the caller passed a string for it.
bool QYPrintingTextView::printToPrinter(QPrinter& printer, QString* errorMessage) {
    m_printInfo = &printer;
    m_layoutDevice = &printer;
    knowsPageRange();
    if (m_pageStarts.empty())
        layOutPages(&printer); // an empty text still prints its one (blank) page
    // Done after the view has its final tokens, theme and background, since the pages are painted
    // from these cached colours.
    prepareColours();
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (errorMessage) {
            *errorMessage = printer.outputFileName().isEmpty()
                                ? QYLocalizedString("The printer could not be reached.")
                                : QYLocalizedString("The file “%1” could not be written.").arg(printer.outputFileName());
        }
        return false;
    }
    int first = 0;
    int last = pageCount() - 1;
    // The range counts from 1 and is cut to the pages there are: of 10 pages, 3 to 5 gives indexes
    // 2 to 4, and 8 to 20 gives 7 to 9. An end of 0 means up to the last page. Other range
    // settings print the whole text.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::clamp(printer.fromPage() - 1, 0, last);
        last = std::clamp(printer.toPage() > 0 ? printer.toPage() - 1 : last, first, last);
    }
    for (int page = first; page <= last; ++page) {
        // Beginning to paint already opened the first page, so a new one is asked for only before
        // the later pages.
        if (page > first && !printer.newPage()) {
            if (errorMessage)
                *errorMessage = QYLocalizedString("The printer stopped before the last page.");
            painter.end();
            return false;
        }
        paintPage(painter, printer, page);
    }
    // Ending the painter finishes the output, so the printer's state is read only after it; a
    // failure can show up as late as this.
    const bool ended = painter.end();
    if (!ended || printer.printerState() == QPrinter::Error) {
        if (errorMessage)
            *errorMessage = QYLocalizedString("The printer reported an error.");
        return false;
    }
    return true;
}
