#pragma once

#include <QWidget>

#include <functional>

// The application's main window, for code below the application shell that shows its errors
// and alerts as sheets on it. The shell installs the provider when it creates the window;
// without one, or while there is no main window, mainWindow() is nullptr.
class MainWindowProvider {
public:
    using Provider = std::function<QWidget*()>;

    // Main thread only, like the windows themselves.
    static void setProvider(Provider provider);
    static QWidget* mainWindow();
};
