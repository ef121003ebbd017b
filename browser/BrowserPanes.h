#pragma once

#include <QPointer>

class QYContentListViewController;
class QYSidebarViewController;
class QYSnippetViewController;

// Where the panes of the main window find one another for the few direct calls they make (moving
// the keyboard focus, asking which snippets the list shows, renaming in the snippet view). The
// application delegate knows the same panes; this registry lets the library browser reach them
// without depending on the application shell. Selection changes never go through here: they
// travel on the library-event bus. Main thread; each pane registers itself when it is made.
class BrowserPanes {
public:
    static QYSidebarViewController* sidebarViewController();
    static void setSidebarViewController(QYSidebarViewController* controller);
    static QYContentListViewController* contentListViewController();
    static void setContentListViewController(QYContentListViewController* controller);
    static QYSnippetViewController* snippetViewController();
    static void setSnippetViewController(QYSnippetViewController* controller);
};
