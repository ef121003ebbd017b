#pragma once

#include <QWidget>

#include <functional>

// The assistant's window: frameless, translucent, above other windows, left out of the task bar.
// Escape and losing the keyboard focus are reported to its controller.
//
// Main thread.
class QYMenubarPanel : public QWidget {
    Q_OBJECT
public:
    explicit QYMenubarPanel(QWidget* parent = nullptr);

    // Called for Escape (cancelOperation:), for the window losing the focus (windowDidResignKey:)
    // and gaining it (windowDidBecomeKey:), and at the end of a resize by the user.
    std::function<void()> cancelOperation;
    std::function<void()> windowDidResignKey;
    std::function<void()> windowDidBecomeKey;
    std::function<void()> windowDidResize;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
