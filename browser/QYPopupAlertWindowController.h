#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPropertyAnimation;

// The transient notice: a frameless, translucent, rounded panel above every other window that
// never takes the focus, centred on the active screen with its bottom edge at 13 % of the
// screen's height, showing a large image and one line of text. It is fully visible at once for
// 1.15 s, then fades out over 0.5 s; requests while a notice is showing are dropped.
class QYPopupAlertWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int VisibleMilliseconds = 1150;
    static constexpr int FadeOutMilliseconds = 500;
    static constexpr double BottomFraction = 0.13;

    explicit QYPopupAlertWindowController(QObject* parent = nullptr);
    ~QYPopupAlertWindowController() override;

    // With a null image the application's "AppMenubar" image is shown, as a template image
    // scaled to fit.
    void showWithTitle(const QString& title, const QPixmap& image = QPixmap());
    // The named symbol at 44 points.
    void showWithTitle(const QString& title, const QString& symbolName);

    bool inProgress() const { return m_inProgress; }
    QWidget* window() const { return m_window; }
    QString title() const;
    // Where the panel goes on a screen of that geometry.
    static QPoint originOnScreen(const QRect& screen, const QSize& window);

private:
    bool prepareWindow();
    void open();
    void close();

    bool m_inProgress = false;
    QPointer<QWidget> m_window;
    QLabel* m_imageView = nullptr;
    QLabel* m_titleField = nullptr;
};
