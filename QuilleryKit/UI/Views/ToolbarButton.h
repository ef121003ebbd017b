#pragma once

#include <QToolButton>

// A flat toolbar button: no bezel at rest, a faint rounded fill while the pointer is over it, and,
// when asked, while it is on.
class ToolbarButton : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(bool drawBezelForOnState READ drawBezelForOnState WRITE setDrawBezelForOnState)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius)
public:
    explicit ToolbarButton(QWidget* parent = nullptr);

    bool drawBezelForOnState() const { return m_drawBezelForOnState; }
    void setDrawBezelForOnState(bool draw);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    // The pointer is inside the button.
    bool mouseInArea() const { return m_mouseInArea; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The bezel behind the image; the delayed pull-down adds its arrow.
    virtual void drawBezel(QPainter& painter, const QRectF& frame);
    // Whether the bezel shows now.
    bool showsBezel() const;
    // Draws image and title without the style's own frame.
    void drawLabel(QPainter& painter, const QPoint& imageOffset = {});

private:
    bool m_drawBezelForOnState = false;
    double m_cornerRadius;
    bool m_mouseInArea = false;
};
