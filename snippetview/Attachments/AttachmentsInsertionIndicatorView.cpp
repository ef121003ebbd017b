/*
 * Paints two paths, built once in the constructor, over whatever lies beneath; mouse events pass
 * through to the widget below.
 */
#include "snippetview/Attachments/AttachmentsInsertionIndicatorView.h"

#include "themes/Theme.h"

#include <QPainter>

AttachmentsInsertionIndicatorView::AttachmentsInsertionIndicatorView(QWidget* parent) : QWidget(parent) {
    setGeometry(0, 0, 8, 30);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_tipPath.addEllipse(QRectF(1, 1, 6, 6));
    // The bar runs from y 6 to 34, so at a height of 30 it reaches the bottom edge.
    m_linePath.addRect(QRectF(3, 6, 2, 28));
}

void AttachmentsInsertionIndicatorView::paintEvent(QPaintEvent*) {
    const std::shared_ptr<Theme> theme = Theme::current();
    // Without a current theme the palette's highlight colour stands in.
    const QColor color = theme ? theme->controlAccentColor().toQColor() : palette().highlight().color();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(m_tipPath);
    painter.fillPath(m_linePath, color);
}
