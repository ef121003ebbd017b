/*
 * Paints a tool button without the style's own frame. Entering, leaving and the setters change the
 * state and ask for a repaint; paintEvent() then draws the bezel if showsBezel() allows it and the
 * label on top. Subclasses change the look by overriding drawBezel() or by painting themselves
 * with the same helpers.
 */
#include "QuilleryKit/UI/Views/ToolbarButton.h"

#include "QuilleryKit/UI/Views/ToolbarButtonCell.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyleOptionToolButton>

ToolbarButton::ToolbarButton(QWidget* parent)
    : QToolButton(parent), m_cornerRadius(ToolbarButtonCell::defaultCornerRadius) {
    setAutoRaise(true);
    setAttribute(Qt::WA_Hover);
}

void ToolbarButton::setDrawBezelForOnState(bool draw) {
    m_drawBezelForOnState = draw;
    update();
}

void ToolbarButton::setCornerRadius(double radius) {
    m_cornerRadius = radius;
    update();
}

void ToolbarButton::enterEvent(QEnterEvent* event) {
    QToolButton::enterEvent(event);
    m_mouseInArea = true;
    update();
}

void ToolbarButton::leaveEvent(QEvent* event) {
    QToolButton::leaveEvent(event);
    m_mouseInArea = false;
    update();
}

// A checked button shows its bezel at rest only if drawBezelForOnState was set; hovering shows it
// in either case.
bool ToolbarButton::showsBezel() const {
    return m_mouseInArea || (m_drawBezelForOnState && isChecked());
}

void ToolbarButton::drawBezel(QPainter& painter, const QRectF& frame) {
    ToolbarButtonCell::drawBezel(painter, frame, isDown(), m_cornerRadius);
}

void ToolbarButton::drawLabel(QPainter& painter, const QPoint& imageOffset) {
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // With these flags cleared the style draws the label as at rest. Hover, press and the checked
    // state show only through the bezel.
    option.state &=
        ~(QStyle::State_MouseOver | QStyle::State_Raised | QStyle::State_Sunken | QStyle::State_On);
    option.rect = rect().translated(imageOffset);
    style()->drawControl(QStyle::CE_ToolButtonLabel, &option, &painter, this);
}

void ToolbarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (showsBezel())
        drawBezel(painter, QRectF(rect()));
    drawLabel(painter);
}
