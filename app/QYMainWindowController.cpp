/*
 * Prepares the main window in one pass from the constructor, then reacts to two sources: the theme
 * manager's signal, which repeats reloadTheme, and the window's activation events, which arrive
 * through an event filter. The window is held by a guarded pointer, since it can be destroyed
 * before this controller. Code that may run late therefore checks for null first.
 */
#include "app/QYMainWindowController.h"

#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "app/AppDelegate.h"
#include "app/AppSession.h"
#include "app/MainAppWindow.h"
#include "app/MainSplitViewController.h"
#include "platform/appkit/WindowFrameAutosave.h"
#include "platform/foundation/UserDefaults.h"
#include "services/AppRatingsDefaults.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"
#include "themes/UI/WindowAppearance.h"

#include <QEvent>
#include <QPalette>

QYMainWindowController::QYMainWindowController(MainAppWindow* window, AppDelegate* delegate, QObject* parent)
    : QObject(parent), m_window(window), m_delegate(delegate) {
    windowDidLoad();
}

// Null once the window is gone. It is also null while destruction has passed the MainAppWindow
// part: the guarded pointer may still be set then, but the cast fails.
MainAppWindow* QYMainWindowController::window() const {
    return qobject_cast<MainAppWindow*>(m_window.data());
}

// Null without a window, or when its central widget is of another type.
MainSplitViewController* QYMainWindowController::splitViewController() const {
    MainAppWindow* mainWindow = window();
    return mainWindow ? qobject_cast<MainSplitViewController*>(mainWindow->centralWidget()) : nullptr;
}

void QYMainWindowController::windowDidLoad() {
    if (m_delegate)
        m_delegate->setMainWindow(m_window);
    platform::UserDefaults& defaults = QYUserDefaults::standardUserDefaults().userDefaults();
    m_frameAutosave = new platform::WindowFrameAutosave(m_window, frameAutosaveName, defaults);
    if (MainAppWindow* mainWindow = window())
        mainWindow->setAutorecalculatesKeyViewLoop(true);
    if (!m_frameAutosave->restore()) {
        // First launch: the window keeps its origin and takes the default size.
        m_window->resize(defaultWidth, defaultHeight);
    }
    reloadTheme();
    connect(&AppSession::shared().themeManager(), &ThemeManager::ApplicationThemeDidChangeNotification, this,
            &QYMainWindowController::reloadTheme);
    // Installed last, so events sent during the setup above do not reach eventFilter.
    m_window->installEventFilter(this);
}

void QYMainWindowController::reloadTheme() {
    // The theme can still change after the window has been destroyed.
    if (!m_window)
        return;
    const ThemeAppearance appearance = Theme::current()->appearance();
    // These two appearances count as dark; every other value gives the light palette.
    m_dark = appearance == ThemeAppearance::darkAqua || appearance == ThemeAppearance::vibrantDark;
    m_window->setPalette(WindowAppearance::palette(m_dark));
}

void QYMainWindowController::windowDidBecomeKey() {
    // Runs at each activation, so possibly many times a day; no check for a new day is made here.
    AppSession::shared().appRatingsDefaults().logActiveDay();
}

bool QYMainWindowController::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed: the base class answers false, so the window still handles it.
    if (watched == m_window && event->type() == QEvent::WindowActivate)
        windowDidBecomeKey();
    return QObject::eventFilter(watched, event);
}
