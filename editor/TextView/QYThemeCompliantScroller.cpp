/*
 * Draws a scroll bar whose slot matches the document behind it. Under a light theme, or none,
 * paintEvent() fills the slot and lets Qt draw over it; under a dark one it paints slot and knob
 * itself and leaves the base class out.
 */
#include "editor/TextView/QYThemeCompliantScroller.h"

#include "platform/appkit/LayoutConstraint.h"
#include "themes/Theme.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>

QYThemeCompliantScroller::QYThemeCompliantScroller(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

void QYThemeCompliantScroller::setUsedTheme(std::shared_ptr<Theme> theme) {
    m_usedTheme = std::move(theme);
    update();
}

std::shared_ptr<Theme> QYThemeCompliantScroller::effectiveTheme() const {
    return m_usedTheme ? m_usedTheme : Theme::current();
}

// The longer side tells the direction, a square knob counting as vertical. A vertical knob of 14
// by 60 is cut to 6 by 57 and moved half a pixel right.
QRectF QYThemeCompliantScroller::darkKnobRect(const QRectF& knob) {
    if (knob.width() > knob.height())
        return knob.adjusted(1.5, 4, -1.5, -4).translated(0, 0.5);
    return knob.adjusted(4, 1.5, -4, -1.5).translated(0.5, 0);
}

QColor QYThemeCompliantScroller::slotColor() const {
    // The colour of the document the scroll bar scrolls.
    if (auto* area = platform::AutoLayout::nearestAncestorOfKindOfClass<QAbstractScrollArea>(this))
        return area->viewport()->palette().color(area->viewport()->backgroundRole());
    return palette().color(QPalette::Base);
}

void QYThemeCompliantScroller::paintEvent(QPaintEvent* event) {
    const std::shared_ptr<Theme> theme = effectiveTheme();
    if (!theme || !theme->isDark()) {
        QPainter painter(this);
        painter.fillRect(rect(), slotColor());
        // Qt allows one active painter per widget, so this one ends before the base class opens
        // its own.
        painter.end();
        QScrollBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), slotColor());
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect knob =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // With nothing to scroll the slot stays bare.
    if (knob.isEmpty() || maximum() == minimum())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(darkKnobRect(QRectF(knob)), 4, 4);
    painter.fillPath(path, QColor::fromRgbF(1, 1, 1, 0.5));
}
