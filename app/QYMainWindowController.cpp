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

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QStyle>

namespace {

QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2d);
    const QColor base(0x1e, 0x1e, 0x20);
    const QColor text(0xe6, 0xe6, 0xe6);
    const QColor disabled(0x80, 0x80, 0x80);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x65, 0xca));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return palette;
}

} // namespace

QYMainWindowController::QYMainWindowController(MainAppWindow* window, AppDelegate* delegate, QObject* parent)
    : QObject(parent), m_window(window), m_delegate(delegate) {
    windowDidLoad();
}

MainAppWindow* QYMainWindowController::window() const {
    return qobject_cast<MainAppWindow*>(m_window.data());
}

MainSplitViewController* QYMainWindowController::splitViewController() const {
    MainAppWindow* mainWindow = window();
    return mainWindow ? qobject_cast<MainSplitViewController*>(mainWindow->centralWidget()) : nullptr;
}

void QYMainWindowController::windowDidLoad() {
    if (m_delegate)
        m_delegate->setMainWindow(m_window);
    platform::UserDefaults& defaults = QYUserDefaults::standardUserDefaults().userDefaults();
    m_frameAutosave = new platform::WindowFrameAutosave(m_window, frameAutosaveName, defaults);
    if (!m_frameAutosave->restore()) {
        // First launch: the window keeps its origin and takes the default size.
        m_window->resize(defaultWidth, defaultHeight);
    }
    reloadTheme();
    connect(&AppSession::shared().themeManager(), &ThemeManager::ApplicationThemeDidChangeNotification, this,
            &QYMainWindowController::reloadTheme);
    m_window->installEventFilter(this);
}

void QYMainWindowController::reloadTheme() {
    if (!m_window)
        return;
    const ThemeAppearance appearance = Theme::current()->appearance();
    m_dark = appearance == ThemeAppearance::darkAqua || appearance == ThemeAppearance::vibrantDark;
    m_window->setPalette(m_dark ? darkPalette() : QApplication::style()->standardPalette());
}

void QYMainWindowController::windowDidBecomeKey() {
    AppSession::shared().appRatingsDefaults().logActiveDay();
}

bool QYMainWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::WindowActivate)
        windowDidBecomeKey();
    return QObject::eventFilter(watched, event);
}
