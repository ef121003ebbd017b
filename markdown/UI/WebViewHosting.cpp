#include "markdown/UI/WebViewHosting.h"

#include "platform/foundation/ProcessEnvironment.h"

#include <QGuiApplication>
#include <QOpenGLWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWidget>

namespace {
const char* const placeholderName = "webViewHostingPlaceholder";
} // namespace

namespace webviewhosting {

void chooseRenderingBackend() {
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") &&
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--disable-gpu")))
        platform::setEnvironmentVariable("QT_QUICK_BACKEND", "software");
}

bool webViewsNeedOpenGL() {
    chooseRenderingBackend();
    // Views that draw with another of the toolkit's renderers (software) need nothing of the window.
    const QString backend = qEnvironmentVariable("QT_QUICK_BACKEND");
    if (!backend.isEmpty() && backend != QLatin1String("rhi"))
        return false;
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL)
        return false;
    // Only desktop platforms composite widgets with OpenGL (offscreen and framebuffer ones cannot).
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

void prepareWindow(QWidget* window) {
    if (!window || isWindowPrepared(window) || !webViewsNeedOpenGL())
        return;
    // The toolkit picks the kind of native window when it makes it, from the widgets the window
    // holds then: a hidden OpenGL widget, never shown and so never given a context, makes it pick
    // the kind that web views need.
    auto* placeholder = new QOpenGLWidget(window);
    placeholder->setObjectName(QLatin1String(placeholderName));
    placeholder->setFocusPolicy(Qt::NoFocus);
    placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder->setFixedSize(0, 0);
    placeholder->hide();
}

bool isWindowPrepared(const QWidget* window) {
    return window &&
           window->findChild<QOpenGLWidget*>(QLatin1String(placeholderName), Qt::FindDirectChildrenOnly);
}

} // namespace webviewhosting
