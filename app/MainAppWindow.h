#pragma once

#include <QMainWindow>

// The main window's class; other code tells the main window from snippet windows by it.
class MainAppWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainAppWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Asked by name by the views that offer "More…" languages.
    Q_INVOKABLE void showLanguagesPreferences();
};
