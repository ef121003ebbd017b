#pragma once

#include "QuilleryKit/UI/Views/ToolbarButton.h"

#include <QPointer>

#include <QMenu>

// A toolbar button that acts on a quick click and opens its menu when the press is held for the
// double-click interval; releasing after the menu opened sends nothing. Only the latest press
// can open the menu. A small arrow in its corner shows, while the pointer is over it, that it
// has a menu.
class ToolbarDelayedPulldownButton : public ToolbarButton {
    Q_OBJECT
public:
    explicit ToolbarDelayedPulldownButton(QWidget* parent = nullptr);

    QMenu* pulldownMenu() const { return m_menu; }
    void setPulldownMenu(QMenu* menu) { m_menu = menu; }

    bool isMouseDown() const { return m_mouseDown; }
    bool menuShownForLastMouseDown() const { return m_menuShownForLastMouseDown; }
    qint64 mouseDownCounter() const { return m_mouseDownCounter; }
    int delay() const { return m_delay; }
    // Where the menu's first item is placed, in the button's coordinates.
    QPoint menuPosition() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void drawBezel(QPainter& painter, const QRectF& frame) override;

private:
    void checkPress(qint64 counter);

    QPointer<QMenu> m_menu;
    bool m_mouseDown = false;
    bool m_menuShownForLastMouseDown = false;
    qint64 m_mouseDownCounter = 0;
    int m_delay;
};
