/*
 * Paints a tool button whose press opens its menu at once, with the label shifted left and an
 * arrow to the right of the centre. The two offsets move arrow and label separately, and each
 * setter asks for a repaint.
 */
#include "QuilleryKit/UI/Views/ToolbarPulldownButton.h"

#include <QPainter>
#include <QStyleOption>

ToolbarPulldownButton::ToolbarPulldownButton(QWidget* parent) : ToolbarButton(parent) {
    setPopupMode(QToolButton::InstantPopup);
    // The arrow is drawn here, beside the image, not by the style.
    setStyleSheet(QStringLiteral("ToolbarPulldownButton::menu-indicator { image: none; width: 0px; }"));
}

void ToolbarPulldownButton::setPullDownIndicatorOffset(double offset) {
    m_indicatorOffset = offset;
    update();
}

void ToolbarPulldownButton::setPullDownImageOffset(double offset) {
    m_imageOffset = offset;
    update();
}

void ToolbarPulldownButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (showsBezel())
        drawBezel(painter, QRectF(rect()));
    // A positive image offset moves the label further left: 2 gives a shift of -7.
    drawLabel(painter, QPoint(int(-5 - m_imageOffset), 0));
    // The arrow is raised at rest and flat while pressed or hovered.
    QStyleOption arrow;
    arrow.initFrom(this);
    const int size = 7;
    // A 40 × 24 button without an offset puts the arrow at x = 30, y = 8, since both halvings are
    // integer divisions.
    const int x = int(width() / 2 + 10 + m_indicatorOffset);
    arrow.rect = QRect(x, (height() - size) / 2, size, size);
    // Only the option's copy of the palette changes; the button keeps its own colours.
    arrow.palette.setColor(
        QPalette::ButtonText,
        palette().color((isDown() || mouseInArea()) ? QPalette::ButtonText : QPalette::PlaceholderText));
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, this);
}
