#pragma once

#include <QFont>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;
class QYSearchToken;

// Draws one filter token of the search field: a rounded box of two tones, the kind's icon on the
// left, the filter's display value on the right. The field hands its own font in as the
// reference font, so the box sits centred on the text line whatever the field's font size.
class QYSearchTokenCell {
public:
    static constexpr qreal IconGridWidth = 22;
    static constexpr qreal GridHeight = 16;
    static constexpr qreal CellHeight = 18;
    static constexpr qreal CornerRadius = 4;

    explicit QYSearchTokenCell(const QYSearchToken* token) : m_token(token) {}

    const QYSearchToken* searchToken() const { return m_token; }
    void setReferenceFont(const QFont& font);
    // The system font at 11 points.
    QFont tokenValueFont() const;

    QSizeF cellSize() const;
    // Where the box's bottom-left corner stands relative to the baseline (negative: below it).
    QPointF cellBaselineOffset() const;
    // "ic_sm_Folder", "ic_sm_Tag" or "ic_sm_Code" by the token's kind; empty for another kind.
    QString iconName() const;
    QPixmap iconImage(const QColor& tint, qreal devicePixelRatio = 1.0) const;

    // `selected`: the token lies inside a selection of a view in the key window.
    void drawWithFrame(QPainter* painter, const QRectF& frame, bool selected) const;

    // The geometry of the box (the frame's origin is its top-left corner).
    QSizeF tokenValueStringSize() const;
    QSizeF tokenIconGridSize() const;
    QSizeF tokenValueGridSize() const;
    QRectF tokenIconGridRectForBounds(const QRectF& bounds) const;
    QRectF tokenValueGridRectForBounds(const QRectF& bounds) const;
    QRectF tokenIconBoundingRectForBounds(const QRectF& bounds) const;
    QRectF tokenValueTextRectForBounds(const QRectF& bounds) const;

private:
    const QYSearchToken* m_token;
    qreal m_referencePointSize = 0;
    qreal m_referenceAscender = 0;
};
