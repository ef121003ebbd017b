#pragma once

#include <QPushButton>

// A button the mouse cannot press: a press neither highlights it nor sends its action, and it never
// takes the keyboard focus. The program still clicks it (click()), so it serves as an anchor for
// something the program shows beside it.
class QYNonPressableButton : public QPushButton {
    Q_OBJECT
public:
    explicit QYNonPressableButton(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
