#include "QuilleryKit/UI/Categories/WindowQuillery.h"

#include <QApplication>
#include <QWidget>

bool isKeyAndVisible(const QWidget* window) {
    return window && window->isWindow() && QApplication::activeWindow() == window && window->isVisible();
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
