#include "snippetview/QYStandaloneSnippetWindow.h"

#include "snippetview/QYSnippetViewController.h"
#include "snippetview/QYStandaloneSnippetWindowController.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QWindowStateChangeEvent>

QYStandaloneSnippetWindow::QYStandaloneSnippetWindow(QWidget* parent) : QYControllerRetainingWindow(parent) {
    setObjectName(QStringLiteral("StandaloneSnippetWindow"));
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
    QPoint topLeft = point.isNull() ? pos() : point;
    QScreen* screen = point.isNull() ? this->screen() : QGuiApplication::screenAt(point);
    if (!screen)
        screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        const QSize size = frameGeometry().size().expandedTo(this->size());
        topLeft.setX(std::max(available.left(), std::min(topLeft.x(), available.right() + 1 - size.width())));
        topLeft.setY(std::max(available.top(), std::min(topLeft.y(), available.bottom() + 1 - size.height())));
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
