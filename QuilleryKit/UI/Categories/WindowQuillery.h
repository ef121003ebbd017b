#pragma once

#include <QPixmap>

#include <optional>

class QWidget;

// Questions about windows (top-level widgets).

// The window has the keyboard focus of the application and is shown.
bool isKeyAndVisible(const QWidget* window);
bool isFullscreen(const QWidget* window);
// The window as it is drawn now, without its frame, sized to the window; nothing for a window
// that is not shown or has nothing drawn. Used to lay a picture of the old look over a window
// while its colours change.
std::optional<QPixmap> snapshotImage(QWidget* window);
