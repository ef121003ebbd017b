/*
 * Answers the commands that reach the main window, opening the Languages pane itself and passing
 * the rest to the shared window code, and chooses where Tab moves the focus.
 */
#include "app/MainAppWindow.h"

#include "app/preferences/Preferences.h"
#include "app/preferences/QYLanguagesPrefPaneController.h"
#include "markdown/UI/WebViewHosting.h"
#include "platform/appkit/KeyViewLoop.h"

MainAppWindow::MainAppWindow(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags) {
    // The snippet view's Markdown preview is a web view.
    webviewhosting::prepareWindow(this);
}

void MainAppWindow::showLanguagesPreferences() {
    Preferences::shared().showWindowWithTabClass<QYLanguagesPrefPaneController>();
}

// Keep in step with performCommand, whose else branch hands on whatever it is given without
// checking that it is a window command.
bool MainAppWindow::respondsToCommand(platform::CommandId command) const {
    return platform::isWindowCommand(command) || command == platform::CommandId::ShowLanguagesPreferences;
}

void MainAppWindow::performCommand(platform::CommandId command, QAction*) {
    if (command == platform::CommandId::ShowLanguagesPreferences)
        showLanguagesPreferences();
    else
        platform::performWindowCommand(this, command);
}

bool MainAppWindow::focusNextPrevChild(bool next) {
    if (m_autorecalculatesKeyViewLoop)
        return platform::KeyViewLoop::selectNextKeyView(this, next);
    // Reached while the flag is off, its initial value: Qt's own tab order then applies.
    return QMainWindow::focusNextPrevChild(next);
}
