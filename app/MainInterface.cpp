#include "app/MainInterface.h"

#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "app/AppDelegate.h"
#include "app/MainAppWindow.h"
#include "app/MainSplitViewController.h"
#include "app/QYMainWindowController.h"
#include "browser/QYContentListViewController.h"
#include "browser/QYSidebarViewController.h"
#include "platform/appkit/Application.h"
#include "snippetview/QYSnippetViewController.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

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

    QMenu* appMenu = window->menuBar()->addMenu(QStringLiteral("Quillery"));
    QAction* quit = appMenu->addAction(QYLocalizedString("Quit Quillery"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, &platform::Application::shared(),
                     [] { platform::Application::shared().terminate(); });

    auto* controller = new QYMainWindowController(window, &delegate, &delegate);
    window->show();
    return controller;
}
