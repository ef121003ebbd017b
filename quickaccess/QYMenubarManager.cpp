#include "quickaccess/QYMenubarManager.h"

#include "QuilleryKit/UI/Views/SymbolImage.h"
#include "quickaccess/QYMenubarPanelController.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPalette>

QYMenubarManager& QYMenubarManager::defaultManager() {
    static QYMenubarManager* manager = new QYMenubarManager();
    return *manager;
}

QYMenubarManager::~QYMenubarManager() = default;

void QYMenubarManager::addMenubarIcon() {
    if (hasMenubarIcon())
        return;
    m_statusItem = new QSystemTrayIcon(qApp);
    // A monochrome image, tinted for the panel of a light or a dark desktop like other tray icons.
    const QColor tint = QGuiApplication::palette().color(QPalette::WindowText);
    m_statusItem->setIcon(SymbolImage::icon(QStringLiteral("AppMenubar"), tint));
    m_statusItem->setToolTip(QStringLiteral("Quillery"));
    connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
            return;
        m_clickPoint = QCursor::pos();
        didClickMenubarButton();
    });
    // Shown whether or not a tray exists yet: a visible icon docks into a tray that appears later
    // (a panel started after the program, or restarted), while a hidden one never would.
    m_statusItem->show();
    m_panelController = std::make_unique<QYMenubarPanelController>();
    m_panelController->loadWindow();
    // A docked icon is a widget of its own: it goes while the application can still tear widgets
    // down, not among the application object's children after that.
    m_quitConnection = connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { removeMenubarIcon(); });
}

void QYMenubarManager::removeMenubarIcon() {
    if (!hasMenubarIcon())
        return;
    disconnect(m_quitConnection);
    delete m_statusItem.data();
    m_statusItem = nullptr;
    m_panelController.reset();
    m_clickPoint.reset();
}

bool QYMenubarManager::hasMenubarIcon() const {
    return m_statusItem && m_panelController;
}

void QYMenubarManager::didClickMenubarButton() {
    if (hasMenubarIcon())
        m_panelController->toggle();
}

void QYMenubarManager::performKeyboardShortcut() {
    if (hasMenubarIcon())
        m_panelController->toggle();
}

QRect QYMenubarManager::statusItemRectFrom(const QRect& trayGeometry, std::optional<QPoint> clickPoint,
                                           const QRect& primary) {
    if (trayGeometry.isValid() && !trayGeometry.isEmpty())
        return trayGeometry;
    if (clickPoint)
        return QRect(*clickPoint, QSize(1, 1));
    return QRect(QPoint(primary.right(), primary.top()), QSize(1, 1));
}

QRect QYMenubarManager::statusItemRect() const {
    if (!m_statusItem)
        return QRect();
    QScreen* primary = QGuiApplication::primaryScreen();
    return statusItemRectFrom(m_statusItem->geometry(), m_clickPoint, primary ? primary->geometry() : QRect());
}

std::optional<int> QYMenubarManager::screenIndexContaining(const QPointF& point, const QList<QRect>& frames) {
    for (int index = 0; index < frames.size(); ++index) {
        const QRectF frame(frames.at(index));
        // Strictly inside: a point on an edge belongs to no screen.
        if (point.x() > frame.left() && point.x() < frame.left() + frame.width() && point.y() > frame.top() &&
            point.y() < frame.top() + frame.height())
            return index;
    }
    return std::nullopt;
}

QScreen* QYMenubarManager::statusItemScreen() const {
    if (!m_statusItem)
        return nullptr;
    const QRectF rect(statusItemRect());
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRect> frames;
    for (QScreen* screen : screens)
        frames.append(screen->geometry());
    // A 1×1 rectangle at a screen's corner would sit on its edge: its middle is used as a point.
    const std::optional<int> index = screenIndexContaining(rect.center(), frames);
    return index ? screens.at(*index) : QGuiApplication::primaryScreen();
}

QRect QYMenubarManager::screenRect() const {
    QScreen* screen = statusItemScreen();
    return screen ? screen->geometry() : QRect();
}
