/*
 * Tells a click from a held press with a timer. The press starts it, checkPress() opens the menu
 * if that same press is still held when it fires, and the release clicks only if no menu opened.
 * With no menu set, a long press still ends as a click.
 */
#include "QuilleryKit/UI/Views/ToolbarDelayedPulldownButton.h"

#include "QuilleryKit/UI/Views/ToolbarButtonCell.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

// The double-click interval is read once here, so a later change to it does not reach this button.
ToolbarDelayedPulldownButton::ToolbarDelayedPulldownButton(QWidget* parent)
    : ToolbarButton(parent), m_delay(QApplication::doubleClickInterval()) {}

QPoint ToolbarDelayedPulldownButton::menuPosition() const {
    return QPoint(0, height() + 4);
}

void ToolbarDelayedPulldownButton::mousePressEvent(QMouseEvent* event) {
    // The button's own click tracking does not run: the release decides.
    if (event->button() != Qt::LeftButton) {
        ToolbarButton::mousePressEvent(event);
        return;
    }
    m_mouseDown = true;
    m_menuShownForLastMouseDown = false;
    // The number ties the timer to this press. If press 1 is released and press 2 starts before
    // the first timer fires, that timer brings 1 against a counter of 2 and does nothing.
    const qint64 counter = ++m_mouseDownCounter;
    setDown(true);
    QPointer<ToolbarDelayedPulldownButton> self(this);
    QTimer::singleShot(m_delay, this, [self, counter] {
        if (self)
            self->checkPress(counter);
    });
}

void ToolbarDelayedPulldownButton::checkPress(qint64 counter) {
    if (!m_menu || !m_mouseDown || counter != m_mouseDownCounter)
        return;
    m_menuShownForLastMouseDown = true;
    setDown(false);
    const QList<QAction*> items = m_menu->actions();
    // Naming the first action makes Qt place that item at the point; an empty menu has none to
    // name.
    m_menu->popup(mapToGlobal(menuPosition()), items.isEmpty() ? nullptr : items.first());
}

void ToolbarDelayedPulldownButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        ToolbarButton::mouseReleaseEvent(event);
        return;
    }
    m_mouseDown = false;
    setDown(false);
    // The base class did not see the press, so the click is made here by hand.
    if (!m_menuShownForLastMouseDown)
        click();
}

void ToolbarDelayedPulldownButton::drawBezel(QPainter& painter, const QRectF& frame) {
    ToolbarDelayedPulldownButtonCell::drawBezel(painter, frame, isDown(), cornerRadius(), mouseInArea(),
                                                isEnabled());
}
