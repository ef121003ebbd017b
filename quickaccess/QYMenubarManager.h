#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>

class QYMenubarPanelController;

// Owns the tray icon (the status item) and the one assistant panel controller; both exist from
// addMenubarIcon() to removeMenubarIcon(). The tray icon is made and shown even where no tray
// exists yet (no notification area on the desktop), so that the assistant shortcut still opens the
// panel and the icon appears once a tray does.
//
// Main thread.
class QYMenubarManager : public QObject {
    Q_OBJECT
public:
    static QYMenubarManager& defaultManager();
    ~QYMenubarManager() override;

    void addMenubarIcon();
    void removeMenubarIcon();
    bool hasMenubarIcon() const;
    QYMenubarPanelController* panelController() const { return m_panelController.get(); }
    QSystemTrayIcon* statusItem() const { return m_statusItem; }

    // A click on the icon and the assistant shortcut: toggle the panel.
    void didClickMenubarButton();
    void performKeyboardShortcut();

    // The icon's rectangle in global coordinates (Qt's, y down): the tray's geometry, else a point
    // at the pointer where the icon was last clicked, else the top right corner of the primary
    // screen. The empty rectangle without a status item.
    QRect statusItemRect() const;
    // The screen that strictly contains the middle of the status item rectangle, else the primary
    // screen; null without a status item.
    QScreen* statusItemScreen() const;
    // That screen's full frame, or the empty rectangle.
    QRect screenRect() const;

    // The rule behind statusItemScreen() over plain rectangles: the index of the first frame
    // whose interior holds the point, or nullopt.
    static std::optional<int> screenIndexContaining(const QPointF& point, const QList<QRect>& frames);
    // The rule behind statusItemRect(): the tray geometry when it has a size, else a 1×1 rectangle
    // at the click point when there is one, else at the top right corner of `primary`.
    static QRect statusItemRectFrom(const QRect& trayGeometry, std::optional<QPoint> clickPoint,
                                    const QRect& primary);

private:
    QYMenubarManager() = default;

    QPointer<QSystemTrayIcon> m_statusItem;
    std::unique_ptr<QYMenubarPanelController> m_panelController;
    std::optional<QPoint> m_clickPoint;
    QMetaObject::Connection m_quitConnection;
};
