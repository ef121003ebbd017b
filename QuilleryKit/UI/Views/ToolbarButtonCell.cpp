/*
 * Computes the colours and places of the toolbar button drawings and paints them. Both the fill
 * and the arrow ask isDarkTheme() at each drawing, which calls the one provider stored here. The
 * pull-down variant paints the plain bezel first and then its arrow over it.
 */
#include "QuilleryKit/UI/Views/ToolbarButtonCell.h"

#include "QuilleryKit/UI/Views/SymbolImage.h"

#include <QPainter>
#include <QPainterPath>

namespace ToolbarButtonCell {
namespace {
std::function<bool()>& darkProvider() {
    static std::function<bool()> provider;
    return provider;
}
} // namespace

void setDarkThemeProvider(std::function<bool()> provider) {
    darkProvider() = std::move(provider);
}

bool isDarkTheme() {
    // An empty std::function throws when called, so it is tested first; without a provider the
    // answer is false.
    return darkProvider() && darkProvider()();
}

QColor bezelColor(bool dark, bool highlighted) {
    // Pressing adds 0.04: a light theme goes from 0.05 to 0.09, a dark one from 0.06 to 0.10.
    const double alpha = (dark ? 0.06 : 0.05) + (highlighted ? 0.04 : 0.0);
    QColor color = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    color.setAlphaF(float(alpha));
    return color;
}

void drawBezel(QPainter& painter, const QRectF& frame, bool highlighted, double cornerRadius) {
    // Saving and restoring keeps the antialiasing hint from reaching what the caller paints next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(frame, cornerRadius, cornerRadius);
    painter.fillPath(path, bezelColor(isDarkTheme(), highlighted));
    painter.restore();
}

} // namespace ToolbarButtonCell

namespace ToolbarDelayedPulldownButtonCell {

QColor arrowColor(bool dark) {
    QColor color = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    color.setAlphaF(dark ? 0.7f : 0.5f);
    return color;
}

QRectF arrowRect(const QRectF& frame) {
    // A 30 × 24 frame at the origin puts the arrow at (22, 14), leaving 2 units at its right and 4
    // below.
    return QRectF(frame.left() + frame.width() - 8, frame.top() + frame.height() - 10, 6, 6);
}

void drawBezel(QPainter& painter, const QRectF& frame, bool highlighted, double cornerRadius,
               bool mouseInArea, bool enabled) {
    ToolbarButtonCell::drawBezel(painter, frame, highlighted, cornerRadius);
    if (!mouseInArea || !enabled)
        return;
    // Tinted when drawn, so a theme change shows at the next repaint.
    const QRectF target = arrowRect(frame);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap arrow = SymbolImage::pixmap(QStringLiteral("ArrowMiniTemplate"), 6,
                                              arrowColor(ToolbarButtonCell::isDarkTheme()), ratio);
    // The source rectangle is in the pixmap's own pixels: at ratio 2 the whole 12 × 12 image goes
    // into the 6 × 6 target.
    if (!arrow.isNull())
        painter.drawPixmap(target, arrow, QRectF(QPointF(0, 0), arrow.size()));
}

} // namespace ToolbarDelayedPulldownButtonCell
