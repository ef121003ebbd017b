#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <limits>
#include <optional>

class QTextDocument;
class QYSyntaxHighlightedTextView;

// The ruler beside the snippet editor that numbers its lines: runs of text ended by a line break,
// not wrapped visual lines. It keeps the start of every line and repairs that list from the first
// edited character on when it is next used; it widens itself when the line count needs more
// digits, and paints the current-line band and the current line's number in their own colours
// while the editor highlights its current line.
//
// It lives in the left margin of the editor's viewport; the editor places it there.
class ZRALineNumberView : public QWidget {
    Q_OBJECT
public:
    static constexpr double rulerLeftMargin = 12;
    static constexpr double rulerRightMargin = 7;
    static constexpr int minimumDigits = 3;
    static constexpr quint64 validCacheIndex = std::numeric_limits<quint64>::max();

    explicit ZRALineNumberView(QYSyntaxHighlightedTextView* clientView);
    ~ZRALineNumberView() override;

    QYSyntaxHighlightedTextView* clientView() const { return m_clientView; }
    // Follows the edits of the client's document (a new one after each load of other content).
    void setClientDocument(QTextDocument* document);

    // The start of every line, repaired first when it is stale.
    const QList<qsizetype>& lineIndices();
    void invalidateLineIndicesFromCharacterIndex(qsizetype index);
    quint64 invalidCharacterIndex() const { return m_invalidCharacterIndex; }
    // The 0-based line holding the index.
    qsizetype lineNumberForCharacterIndex(qsizetype index);

    double requiredThickness() const;
    double ruleThickness() const { return m_ruleThickness; }
    void setRuleThickness(double thickness);

    QFont font() const;
    void setFont(const std::optional<QFont>& font);
    QColor textColor() const;
    void setTextColor(const QColor& color) { m_textColor = color; }
    QColor textHighlightColor() const;
    void setTextHighlightColor(const QColor& color) { m_textHighlightColor = color; }
    QColor currentLineColor() const { return m_currentLineColor; }
    void setCurrentLineColor(const QColor& color) { m_currentLineColor = color; }
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

    // The label font and colour of a number, normal or on the current line.
    struct TextAttributes {
        QFont font;
        QColor color;
    };
    TextAttributes textAttributesWithHighlight(bool highlighted) const;

    // What the last paint drew: each label with its rectangle, and the band (tests read them).
    struct DrawnLabel {
        QString text;
        QRectF rect;
        bool highlighted = false;
    };
    const QList<DrawnLabel>& drawnLabels() const { return m_drawnLabels; }
    std::optional<QRectF> drawnBand() const { return m_drawnBand; }

signals:
    // The ruler wants another width; the editor makes room for it.
    void ruleThicknessChanged(double thickness);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void calculateLines();
    // A binary search of the cache as it stands, stale or not.
    qsizetype lineNumberInCache(qsizetype index) const;
    void documentContentsChange(int from, int charsRemoved, int charsAdded);

    QPointer<QYSyntaxHighlightedTextView> m_clientView;
    QPointer<QTextDocument> m_document;
    QMetaObject::Connection m_documentConnection;
    QList<qsizetype> m_lineIndices;
    quint64 m_invalidCharacterIndex = 0;
    double m_ruleThickness = 0;
    bool m_thicknessUpdatePending = false;
    std::optional<QFont> m_font;
    QColor m_textColor;
    QColor m_textHighlightColor;
    QColor m_currentLineColor;
    QColor m_backgroundColor;
    QList<DrawnLabel> m_drawnLabels;
    std::optional<QRectF> m_drawnBand;
};
