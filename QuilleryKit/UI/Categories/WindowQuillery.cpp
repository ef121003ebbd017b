#include "QuilleryKit/UI/Categories/WindowQuillery.h"

#include <QApplication>
#include <QWidget>

bool isKeyAndVisible(const QWidget* window) {
    // A minimised window is not on screen, whatever the toolkit says of it.
    return window && window->isWindow() && QApplication::activeWindow() == window && window->isVisible() &&
           !window->isMinimized();
}

bool isFullscreen(const QWidget* window) {
    return window && window->isFullScreen();
}

std::optional<QPixmap> snapshotImage(QWidget* window) {
    if (!window || !window->isVisible())
        return std::nullopt;
    QPixmap image = window->grab();
    if (image.isNull())
        return std::nullopt;
    return image;
}
