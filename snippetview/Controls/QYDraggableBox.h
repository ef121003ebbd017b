#pragma once

#include <QFrame>

// A box that moves its window when dragged (the status bar of the snippet view).
class QYDraggableBox : public QFrame {
    Q_OBJECT
public:
    explicit QYDraggableBox(QWidget* parent = nullptr);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor& color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fillColor;
};
