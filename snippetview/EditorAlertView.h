#pragma once

#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;

// The small translucent notice that floats over the editor with one short message (the outcome
// of formatting code) and fades away by itself after a time that grows with the message's length.
class EditorAlertView : public QWidget {
    Q_OBJECT
public:
    static constexpr double fadeDuration = 0.35;
    static constexpr double cornerRadius = 8;

    explicit EditorAlertView(QWidget* parent = nullptr);

    // Shows the message (fading in when hidden) and restarts the countdown to the fade-out.
    void showWith(const QString& message);
    // Hides the notice at once and cancels its pending hide.
    void reset();
    void performShow();
    void performHide();

    QString text() const;
    double alpha() const;
    bool isHidePending() const;
    // Seconds the message stays: one word per space-separated piece at 250 words a minute, between
    // 2 and 5 seconds.
    static double displayTimeForMessage(const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void doInit();
    void animateAlpha(double to, std::function<void()> completion);

    bool m_didInit = false;
    QLabel* m_textLabel = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QPointer<QPropertyAnimation> m_animation;
    QTimer* m_hideTimer = nullptr;
};
