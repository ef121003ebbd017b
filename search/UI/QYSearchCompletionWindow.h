#pragma once

#include <QPointer>
#include <QWidget>

class QPropertyAnimation;

// The borderless pop-up that hangs below the search field. It never takes the keyboard focus,
// so typing stays in the field, which drives the list from the keyboard. It opens at once and
// closes with a short fade; opening again during the fade keeps it open.
class QYSearchCompletionWindow : public QWidget {
    Q_OBJECT
public:
    explicit QYSearchCompletionWindow(QWidget* parent = nullptr);

    // Also the radius of the other rounded pop-up backgrounds.
    static qreal cornerRadius() { return 6.0; }

    bool isFadingOut() const { return m_isFadingOut; }
    void setIsFadingOut(bool fadingOut) { m_isFadingOut = fadingOut; }
    // Visible and not fading out.
    bool isActive() const { return isVisible() && !m_isFadingOut; }
    bool canBecomeKeyWindow() const { return false; }

    void open();
    // Closes at once (the will-close and did-close announcements follow each other).
    void closeWindow();
    // Fades out over the environment's fade duration, then closes unless opened meanwhile.
    void fadeOut();

signals:
    // The design's notification names.
    void QYSearchCompletionWindowWillOpenNotification(QYSearchCompletionWindow* window);
    void QYSearchCompletionWindowDidCloseNotification(QYSearchCompletionWindow* window);
    // Before the window closes (the field reports its query then).
    void windowWillClose(QYSearchCompletionWindow* window);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_isFadingOut = false;
    QPointer<QPropertyAnimation> m_fade;
};
