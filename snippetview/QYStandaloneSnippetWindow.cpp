#include "snippetview/QYStandaloneSnippetWindow.h"

#include "markdown/UI/WebViewHosting.h"
#include "platform/appkit/Application.h"
#include "snippetview/QYSnippetViewController.h"
#include "snippetview/QYStandaloneSnippetWindowController.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <QWindowStateChangeEvent>

QYStandaloneSnippetWindow::QYStandaloneSnippetWindow(QWidget* parent) : QYControllerRetainingWindow(parent) {
    setObjectName(QStringLiteral("StandaloneSnippetWindow"));
    // The snippet view's Markdown preview is a web view.
    webviewhosting::prepareWindow(this);
}

QYStandaloneSnippetWindow::~QYStandaloneSnippetWindow() = default;

QYStandaloneSnippetWindowController* QYStandaloneSnippetWindow::windowController() const {
    return qobject_cast<QYStandaloneSnippetWindowController*>(strongWindowController());
}

QYSnippet::Ptr QYStandaloneSnippetWindow::snippet() const {
    const auto* view = findChild<QYSnippetViewController*>();
    return view ? view->displayedSnippet() : nullptr;
}

QPoint QYStandaloneSnippetWindow::openNewWindowForSnippet(const QYSnippet::Ptr& snippet,
                                                          const QPoint& cascadePoint, QObject* sender) {
    QYStandaloneSnippetWindowController* controller = nullptr;
    QWidget* window =
        QYControllerRetainingWindow::windowWithControllerFactory<QYStandaloneSnippetWindowController>(
            [&controller] { return controller = new QYStandaloneSnippetWindowController(); });
    if (!window || !controller)
        return cascadePoint;
    return controller->showWindowWithSnippet(snippet, cascadePoint, sender);
}

int QYStandaloneSnippetWindow::cascadeStep() {
    const int titleBar = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return titleBar > 0 ? titleBar : 22;
}

namespace {

QMargins frameMarginsOf(const QWidget* window) {
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// The frame a standalone window last had, for the next window whose frame the window manager has not
// told yet.
QMargins& lastKnownFrameMargins() {
    static QMargins margins;
    return margins;
}

} // namespace

QMargins QYStandaloneSnippetWindow::assumedFrameMargins() const {
    const QMargins own = frameMarginsOf(this);
    if (!own.isNull())
        return lastKnownFrameMargins() = own;
    if (!lastKnownFrameMargins().isNull())
        return lastKnownFrameMargins();
    // The window manager tells a new window's frame only once it has framed it. Until then the main
    // window's frame is the best guess, unless it is zoomed or full screen: window managers take
    // the borders off such windows.
    QWidget* mainWindow = platform::Application::shared().mainWindow();
    if (mainWindow && !(mainWindow->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return frameMarginsOf(mainWindow);
    return QMargins();
}

QPoint QYStandaloneSnippetWindow::cascadeTopLeftFromPoint(const QPoint& point) {
    // A single window opens on the screen that holds the main window (a new window is otherwise
    // on the primary screen, wherever the user works); a cascade stays on its point's screen.
    QWidget* mainWindow = platform::Application::shared().mainWindow();
    QScreen* screen =
        point.isNull() ? (mainWindow ? mainWindow->screen() : nullptr) : QGuiApplication::screenAt(point);
    if (!screen)
        screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QPoint topLeft = screen ? placeFrame(screen->availableGeometry(), point) : point;
    if (!screen)
        move(topLeft);
    const int step = cascadeStep();
    return topLeft + QPoint(step, step);
}

QPoint QYStandaloneSnippetWindow::placeFrame(const QRect& available, const QPoint& point) {
    const QMargins frame = assumedFrameMargins();
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    // The size of the main window's snippet view can be more than a window of its own has room for.
    const QSize fitting = size().boundedTo(available.size() - frameSize).expandedTo(minimumSize());
    const QSize outer = fitting + frameSize;
    QPoint topLeft = point;
    if (point.isNull())
        topLeft = available.topLeft() +
                  QPoint((available.width() - outer.width()) / 2, (available.height() - outer.height()) / 2);
    topLeft.setX(std::max(available.left(), std::min(topLeft.x(), available.right() + 1 - outer.width())));
    topLeft.setY(std::max(available.top(), std::min(topLeft.y(), available.bottom() + 1 - outer.height())));
    // The frame's corner goes to the point: the window itself (its client area) lies inside the
    // frame. (A move() of a shown window whose frame is not known yet would put the window itself
    // there, and its title bar above it.)
    setGeometry(QRect(topLeft + QPoint(frame.left(), frame.top()), fitting));
    // Once the window manager has framed the window, a frame other than the one assumed is kept on
    // the screen all the same.
    m_pendingFrameCheck = frameMarginsOf(this).isNull() ? std::optional(available) : std::nullopt;
    if (m_pendingFrameCheck && windowHandle())
        windowHandle()->installEventFilter(this);
    return topLeft;
}

bool QYStandaloneSnippetWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose && m_pendingFrameCheck &&
        !frameMarginsOf(this).isNull()) {
        const QRect available = *m_pendingFrameCheck;
        m_pendingFrameCheck.reset();
        watched->removeEventFilter(this);
        if (!available.contains(frameGeometry()))
            placeFrame(available, frameGeometry().topLeft());
    }
    return QYControllerRetainingWindow::eventFilter(watched, event);
}

void QYStandaloneSnippetWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool was = change->oldState() & Qt::WindowFullScreen;
        const bool now = windowState() & Qt::WindowFullScreen;
        if (QYStandaloneSnippetWindowController* controller = windowController()) {
            if (now && !was)
                controller->windowWillEnterFullScreen();
            else if (was && !now)
                controller->windowDidExitFullScreen();
        }
    }
    QYControllerRetainingWindow::changeEvent(event);
}

bool QYStandaloneSnippetWindow::respondsToCommand(platform::CommandId command) const {
    return platform::isWindowCommand(command);
}

void QYStandaloneSnippetWindow::performCommand(platform::CommandId command, QAction*) {
    platform::performWindowCommand(this, command);
}
