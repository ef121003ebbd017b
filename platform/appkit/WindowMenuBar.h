#pragma once

#include <functional>

class QMenuBar;
class QWidget;

namespace platform {

// On this desktop every top-level window that takes commands carries its own menu bar. One
// builder, installed by the application at launch, fills each of them, so a window of its own
// shows the same menus as the main window and its items act on that window.
class WindowMenuBar {
public:
    using Builder = std::function<void(QMenuBar* menuBar, QWidget* window)>;
    static void setBuilder(Builder builder);
    // A menu bar for the window (its child), filled by the builder; null without a builder.
    static QMenuBar* create(QWidget* window);
};

} // namespace platform
