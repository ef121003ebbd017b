#include "app/MainInterface.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "app/AppDelegate.h"
#include "app/AppSession.h"
#include "app/MainAppWindow.h"
#include "app/MainSplitViewController.h"
#include "app/QYMainWindowController.h"
#include "browser/BrowseHistoryController.h"
#include "browser/QYContentListViewController.h"
#include "browser/QYSidebarViewController.h"
#include "platform/appkit/Application.h"
#include "snippetview/QYSnippetViewController.h"
#include "themes/ThemeManager.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace {

// File: the list's Add Snippet commands, as the application delegate sends them.
void addFileMenu(QMenuBar* menuBar, QYContentListViewController* contentList) {
    QMenu* menu = menuBar->addMenu(QYLocalizedString("File"));
    QAction* add = menu->addAction(QYLocalizedString("New Snippet"));
    add->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    QObject::connect(add, &QAction::triggered, contentList, [contentList] {
        contentList->addSnippet(QYContentListViewController::Sender::ApplicationDelegate);
    });
    QAction* fromClipboard = menu->addAction(QYLocalizedString("New Snippet from Clipboard"));
    fromClipboard->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    QObject::connect(fromClipboard, &QAction::triggered, contentList, [contentList] {
        contentList->addSnippetFromClipboard(QYContentListViewController::Sender::ApplicationDelegate);
    });
    QObject::connect(menu, &QMenu::aboutToShow, contentList, [contentList, add, fromClipboard] {
        add->setProperty("selector", QStringLiteral("addSnippet:"));
        fromClipboard->setProperty("selector", QStringLiteral("addSnippetFromClipboard:"));
        add->setEnabled(contentList->validateMenuItem(add));
        fromClipboard->setEnabled(contentList->validateMenuItem(fromClipboard));
    });
}

// History: Back, Forward and a separator head the menu; the entries follow.
void addHistoryMenu(QMenuBar* menuBar, QWidget* window) {
    auto* history = new BrowseHistoryController(window);
    QMenu* menu = menuBar->addMenu(QYLocalizedString("History"));
    menu->setObjectName(QStringLiteral("HistoryMenu"));
    QAction* back = menu->addAction(QYLocalizedString("Back"));
    back->setShortcut(QKeySequence(QStringLiteral("Ctrl+[")));
    QObject::connect(back, &QAction::triggered, history, &BrowseHistoryController::goBack);
    QAction* forward = menu->addAction(QYLocalizedString("Forward"));
    forward->setShortcut(QKeySequence(QStringLiteral("Ctrl+]")));
    QObject::connect(forward, &QAction::triggered, history, &BrowseHistoryController::goForward);
    menu->addSeparator();
    history->setHistoryMenu(menu);
}

} // namespace

QYMainWindowController* loadMainInterface(AppDelegate& delegate) {
    auto* window = new MainAppWindow();
    window->setObjectName(QStringLiteral("MainWindow"));
    window->setWindowTitle(QStringLiteral("Quillery"));

    auto* sidebar = new QYSidebarViewController();
    auto* contentList = new QYContentListViewController();
    auto* snippetView = new QYSnippetViewController();
    window->setCentralWidget(new MainSplitViewController(sidebar, contentList, snippetView));
    delegate.setSidebarViewController(sidebar);
    delegate.setContentListViewController(contentList);
    delegate.setSnippetViewController(snippetView);
    QObject::connect(&AppSession::shared().themeManager(),
                     &ThemeManager::ApplicationThemeDidChangeNotification, sidebar, [sidebar, contentList] {
                         sidebar->setupUserInterface();
                         contentList->setupUserInterface();
                     });

    QMenu* appMenu = window->menuBar()->addMenu(QStringLiteral("Quillery"));
    QAction* quit = appMenu->addAction(QYLocalizedString("Quit Quillery"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, &platform::Application::shared(),
                     [] { platform::Application::shared().terminate(); });
    addFileMenu(window->menuBar(), contentList);
    addHistoryMenu(window->menuBar(), window);

    auto* controller = new QYMainWindowController(window, &delegate, &delegate);
    window->show();
    return controller;
}
