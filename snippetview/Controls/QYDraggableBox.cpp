/*
 * Hands a left press to the window system as a move of the whole window and paints an optional
 * flat fill beneath the frame.
 */
#include "snippetview/Controls/QYDraggableBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

QYDraggableBox::QYDraggableBox(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("QYDraggableBox"));
}

void QYDraggableBox::setFillColor(const QColor& color) {
    m_fillColor = color;
    update();
}

void QYDraggableBox::mousePressEvent(QMouseEvent* event) {
    // The handle is null until the window has a native one; the press then gets the default
    // treatment.
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        window()->windowHandle()->startSystemMove();
        return;
    }
    QFrame::mousePressEvent(event);
}

void QYDraggableBox::paintEvent(QPaintEvent* event) {
    if (m_fillColor.isValid()) {
        QPainter painter(this);
        painter.fillRect(rect(), m_fillColor);
    }
    QFrame::paintEvent(event);
}
