#include "snippetview/QYStandaloneSnippetWindow.h"

#include "markdown/UI/WebViewHosting.h"
#include "platform/appkit/Application.h"
#include "snippetview/QYSnippetViewController.h"
#include "snippetview/QYStandaloneSnippetWindowController.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QStyle>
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
    QWidget* window = QYControllerRetainingWindow::windowWithControllerFactory<QYStandaloneSnippetWindowController>(
        [&controller] { return controller = new QYStandaloneSnippetWindowController(); });
    if (!window || !controller)
        return cascadePoint;
    return controller->showWindowWithSnippet(snippet, cascadePoint, sender);
}

int QYStandaloneSnippetWindow::cascadeStep() {
    const int titleBar = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return titleBar > 0 ? titleBar : 22;
}

QPoint QYStandaloneSnippetWindow::cascadeTopLeftFromPoint(const QPoint& point) {
    // A single window opens on the screen that holds the main window (a new window is otherwise
    // on the primary screen, wherever the user works); a cascade stays on its point's screen.
    QWidget* mainWindow = platform::Application::shared().mainWindow();
    QScreen* screen =
        point.isNull() ? (mainWindow ? mainWindow->screen() : nullptr) : QGuiApplication::screenAt(point);
    if (!screen)
        screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    QPoint topLeft = point;
    if (screen) {
        const QRect available = screen->availableGeometry();
        // The window manager's frame: this window's once it is known, else the main window's,
        // so that the title bar, too, ends up on the screen.
        QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                       frameGeometry().right() - geometry().right(),
                       frameGeometry().bottom() - geometry().bottom());
        if (frame.isNull() && mainWindow)
            frame = QMargins(mainWindow->geometry().left() - mainWindow->frameGeometry().left(),
                             mainWindow->geometry().top() - mainWindow->frameGeometry().top(),
                             mainWindow->frameGeometry().right() - mainWindow->geometry().right(),
                             mainWindow->frameGeometry().bottom() - mainWindow->geometry().bottom());
        const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
        // The size of the main window's snippet view can be more than a window of its own has room for.
        const QSize fitting = size().boundedTo(available.size() - frameSize).expandedTo(minimumSize());
        if (fitting != size())
            resize(fitting);
        const QSize outer = size() + frameSize;
        if (point.isNull())
            topLeft = available.topLeft() + QPoint((available.width() - outer.width()) / 2,
                                                   (available.height() - outer.height()) / 2);
        topLeft.setX(
            std::max(available.left(), std::min(topLeft.x(), available.right() + 1 - outer.width())));
        topLeft.setY(
            std::max(available.top(), std::min(topLeft.y(), available.bottom() + 1 - outer.height())));
    }
    move(topLeft);
    const int step = cascadeStep();
    return topLeft + QPoint(step, step);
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
