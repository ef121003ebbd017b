/*
 * Measures and paints a token as two joined boxes inside a cell 18 high. Widths start from the
 * measured display value; cellSize adds the icon box and margins, and the rect methods place the
 * same parts inside a given frame, so their constants must change together. The constraint is read
 * from the token on each call. The reference font affects just the baseline offset, not the font
 * of the value.
 */
#include "search/UI/QYSearchTokenCell.h"

#include "QuilleryKit/UI/Categories/DrawingQuillery.h"
#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "search/UI/QYSearchToken.h"
#include "themes/Theme.h"
#include "themes/ThemeColor.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

// Rounded outwards to whole points.
QRectF integralRect(const QRectF& rect) {
    // A span from 1.5 to 3.5 becomes 1 to 4, so nothing at the edges is cut off.
    const qreal left = std::floor(rect.left());
    const qreal top = std::floor(rect.top());
    return QRectF(left, top, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - top);
}

} // namespace

void QYSearchTokenCell::setReferenceFont(const QFont& font) {
    const QFontMetricsF metrics(font);
    // A font sized in points reports -1 as its pixel size; its point size is taken then.
    m_referencePointSize = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    m_referenceAscender = metrics.ascent();
}

QFont QYSearchTokenCell::tokenValueFont() const {
    // Design points are our device-independent pixels.
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

QSizeF QYSearchTokenCell::tokenValueStringSize() const {
    const QFontMetricsF metrics(tokenValueFont());
    // Without a token the value is empty: the width is 0 and the font's height remains.
    const QString value = m_token ? m_token->representedConstraint().constraintDisplayValue() : QString();
    return QSizeF(metrics.horizontalAdvance(value), metrics.height());
}

QSizeF QYSearchTokenCell::tokenIconGridSize() const {
    return QSizeF(IconGridWidth, GridHeight);
}

QSizeF QYSearchTokenCell::tokenValueGridSize() const {
    // The 10 is 5 on each side of the text, matching the 5 in tokenValueTextRectForBounds.
    return QSizeF(tokenValueStringSize().width() + 10, GridHeight);
}

QSizeF QYSearchTokenCell::cellSize() const {
    // The 4 is a margin of 2 at each end. A value 30.4 wide gives 22 + 40.4 + 4 = 66.4, rounded up
    // to 67.
    const qreal width = IconGridWidth + tokenValueGridSize().width() + 4;
    return integralRect(QRectF(0, 0, width, CellHeight)).size();
}

QPointF QYSearchTokenCell::cellBaselineOffset() const {
    // With a size of 13 and an ascent of 12 this is 12 - (13 + 18) / 2 = -3.5, so the box reaches
    // 3.5 below the baseline.
    return QPointF(0, m_referenceAscender - (m_referencePointSize + CellHeight) / 2);
}

QRectF QYSearchTokenCell::tokenIconGridRectForBounds(const QRectF& bounds) const {
    return integralRect(QRectF(bounds.x() + 2, bounds.y() + 2, IconGridWidth, GridHeight));
}

QRectF QYSearchTokenCell::tokenValueGridRectForBounds(const QRectF& bounds) const {
    // Starts where the icon box ends, at x + 24. With a fractional x the outward rounding makes
    // the two boxes overlap by a pixel instead of leaving a gap.
    return integralRect(
        QRectF(bounds.x() + 2 + IconGridWidth, bounds.y() + 2, tokenValueGridSize().width(), GridHeight));
}

QRectF QYSearchTokenCell::tokenIconBoundingRectForBounds(const QRectF& bounds) const {
    // Shares its centre with the icon grid: 6 + 14 / 2 = 2 + 22 / 2 = 13 across, and 4.5 + 11 / 2
    // = 2 + 16 / 2 = 10 down.
    return QRectF(bounds.x() + 6, bounds.y() + 4.5, 14, 11);
}

QRectF QYSearchTokenCell::tokenValueTextRectForBounds(const QRectF& bounds) const {
    const QSizeF size = tokenValueStringSize();
    return QRectF(bounds.x() + IconGridWidth + 2 + 5, bounds.y() + 2 + (GridHeight - size.height()) / 2,
                  size.width(), size.height());
}

QString QYSearchTokenCell::iconName() const {
    const QString kind = m_token ? m_token->representedConstraint().constraintName() : QString();
    if (kind == QYSearchConstraint::FolderName)
        return QStringLiteral("ic_sm_Folder");
    if (kind == QYSearchConstraint::TagName)
        return QStringLiteral("ic_sm_Tag");
    if (kind == QYSearchConstraint::LanguageName)
        return QStringLiteral("ic_sm_Code");
    return QString();
}

QPixmap QYSearchTokenCell::iconImage(const QColor& tint, qreal devicePixelRatio) const {
    const QString name = iconName();
    if (name.isEmpty())
        return QPixmap();
    // The icon box is 14 × 11; the square symbol fits its height.
    return SymbolImage::pixmap(name, 11, tint, devicePixelRatio);
}

void QYSearchTokenCell::drawWithFrame(QPainter* painter, const QRectF& frame, bool selected) const {
    const std::shared_ptr<Theme> theme = Theme::current();
    const QColor iconFill = (selected ? theme->searchTokenNameSelectionBackgroundColor()
                                      : theme->searchTokenNameBackgroundColor())
                                .toQColor();
    const QColor valueFill = (selected ? theme->searchTokenValueSelectionBackgroundColor()
                                       : theme->searchTokenValueBackgroundColor())
                                 .toQColor();
    const QColor iconTint = selected ? theme->searchTokenNameSelectedTextColor().toQColor()
                                     : ThemeColor::system(SystemColor::secondaryLabel).toQColor();
    const QColor textColor = selected ? theme->searchTokenValueSelectedTextColor().toQColor()
                                      : ThemeColor::system(SystemColor::label).toQColor();

    // The pen, font and render hint set below must not leak into what the painter draws next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    using DrawingQuillery::Corner;
    // Each box is rounded on its outer corners alone, so the two meet in a straight edge.
    painter->fillPath(DrawingQuillery::roundedRectPath(tokenIconGridRectForBounds(frame), CornerRadius,
                                                       Corner::TopLeft | Corner::BottomLeft),
                      iconFill);
    painter->fillPath(DrawingQuillery::roundedRectPath(tokenValueGridRectForBounds(frame), CornerRadius,
                                                       Corner::TopRight | Corner::BottomRight),
                      valueFill);

    // The icon is made at the device's pixel ratio, which keeps it sharp on a scaled screen.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap icon = iconImage(iconTint, ratio);
    if (!icon.isNull()) {
        // Fit the image's aspect ratio, centred in the icon box.
        const QRectF box = tokenIconBoundingRectForBounds(frame);
        const QSizeF imageSize = icon.deviceIndependentSize().scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center().x() - imageSize.width() / 2,
                            box.center().y() - imageSize.height() / 2, imageSize.width(), imageSize.height());
        // The source rectangle counts the pixmap's own pixels, hence size() and not the
        // device-independent size.
        painter->drawPixmap(target, icon, QRectF(QPointF(0, 0), icon.size()));
    }

    painter->setFont(tokenValueFont());
    painter->setPen(textColor);
    const QString value = m_token ? m_token->representedConstraint().constraintDisplayValue() : QString();
    painter->drawText(tokenValueTextRectForBounds(frame),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, value);
    painter->restore();
}
