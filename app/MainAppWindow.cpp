#include "app/MainAppWindow.h"

#include "app/preferences/Preferences.h"
#include "app/preferences/QYLanguagesPrefPaneController.h"

MainAppWindow::MainAppWindow(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags) {}

void MainAppWindow::showLanguagesPreferences() {
    Preferences::shared().showWindowWithTabClass<QYLanguagesPrefPaneController>();
}
