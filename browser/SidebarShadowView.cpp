/*
 * Fills the widget with one horizontal gradient on each paint.
 */
#include "browser/SidebarShadowView.h"

#include <QPainter>

SidebarShadowView::SidebarShadowView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SidebarShadowView::paintEvent(QPaintEvent*) {
    if (!m_gradient) {
        m_gradient.emplace(0, 0, 1, 0);
        // Stops are fractions of the filled rectangle, so the gradient kept from the first paint
        // still fits after a resize.
        m_gradient->setCoordinateMode(QGradient::ObjectMode);
        m_gradient->setColorAt(0, QColor(0, 0, 0, 0));
        m_gradient->setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.02f));
    }
    QPainter painter(this);
    painter.fillRect(rect(), *m_gradient);
}
