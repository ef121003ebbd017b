#pragma once

#include "editor/TextView/QYSyntaxHighlightedTextView.h"

#include <QColor>
#include <QSizeF>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPrinter;
class Theme;

// The code view a print job prints: a code editor prepared for printing (lines wrap, no line
// numbers, no current-line band) that keeps the token types of its text, so the printed page can
// take the colours of the theme chosen in the print panel. It is never shown: the page is laid out
// at the printable width of the job's page and painted page by page, each line with its colours
// (a document's own print would drop them).
//
// Memory stays bounded on long texts: the layout keeps one number per line of text (how many
// lines it wraps to), and each page lays out only the lines it paints.
class QYPrintingTextView : public QYSyntaxHighlightedTextView {
    Q_OBJECT
public:
    explicit QYPrintingTextView(QWidget* parent = nullptr,
                                SyntaxHighlighter::Options highlighterOptions = SyntaxHighlighter::Options());
    ~QYPrintingTextView() override;

    // The job's print settings; not owned.
    QPrinter* printInfo() const { return m_printInfo; }
    void setPrintInfo(QPrinter* printInfo) { m_printInfo = printInfo; }
    // The printable size in points at the last pagination; empty at first.
    QSizeF previousValueOfDocumentSizeInPage() const { return m_previousSize; }

    // Paginates for the print settings: a new printable size lays the whole text out again for
    // it, the same size does not. Answers false: the view names no page range of its own.
    bool knowsPageRange(int* firstPage = nullptr, int* lastPage = nullptr);
    // Lays the text out up to the character index (the whole text for the largest index).
    void textEditDoForegroundLayoutToCharacterIndex(qsizetype index);
    // How many times the text was laid out for a page size (tests).
    int layoutPassCount() const { return m_layoutPasses; }
    // Pages of the last pagination.
    int pageCount() const;

    // The theme whose colours the text prints in; the current theme until one is set.
    void setPrintTheme(const std::shared_ptr<Theme>& theme);
    std::shared_ptr<Theme> printTheme() const;
    // The page background; white means none.
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return m_backgroundColor; }
    // The page header (title left, date right) and footer ("Page 1 of 3").
    void setPrintsHeaderAndFooter(bool prints) { m_headerAndFooter = prints; }
    bool printsHeaderAndFooter() const { return m_headerAndFooter; }
    void setJobTitle(const QString& title) { m_jobTitle = title; }

    // Whether the token types of the whole text have arrived.
    bool hasTokens() const { return m_hasTokens; }
    // The colour the character at the index prints in.
    QColor printedColorAt(qsizetype index) const;
    // Whether the text prints in dark text instead of the theme's colours: a theme with light
    // text is readable only on a dark page, so on a light page its colours are dropped.
    bool printsDarkText() const;

    // Prints every page the printer's range asks for. False, with the reason, when the printer
    // cannot be written to.
    bool printToPrinter(QPrinter& printer, QString* errorMessage = nullptr);

    // The inset of a line inside its container, measured once per process.
    static double lineFragmentPadding();

    // SyntaxHighlightingTarget: the tokens are kept as well as painted.
    void apply(const QList<HighlightToken>& tokens, platform::Range affectedRange) override;

private:
    struct Layout;
    struct PageStart {
        int block = 0;
        int line = 0;
    };
    QFont printFont(QPaintDevice* device) const;
    void layOutPages(QPaintDevice* device);
    void paintPage(QPainter& painter, QPrinter& printer, int pageIndex);
    QList<QTextLayout::FormatRange> formatsForBlock(QStringView text, qsizetype start) const;
    // The colours of the print theme for the token types, looked up once per print.
    void prepareColours();

    QPrinter* m_printInfo = nullptr;
    QSizeF m_previousSize;
    int m_layoutPasses = 0;
    std::shared_ptr<Theme> m_theme;
    QColor m_backgroundColor = Qt::white;
    bool m_headerAndFooter = false;
    QString m_jobTitle;
    bool m_hasTokens = false;
    // The token type of each UTF-16 unit (0 for none) and the names of the types.
    std::vector<quint16> m_typeIds;
    QStringList m_typeNames;
    QList<QRgb> m_typeColours;
    QRgb m_foreground = 0xff000000;
    // Per line of text: where it starts and how many lines it wraps to at the page width.
    std::vector<qsizetype> m_blockStarts;
    std::vector<int> m_blockLineCounts;
    std::vector<PageStart> m_pageStarts;
    double m_lineHeight = 0;
    double m_topOffset = 0;   // device units
    double m_pageWidth = 0;   // device units
    double m_pageHeight = 0;  // device units
    QPaintDevice* m_layoutDevice = nullptr;
};
