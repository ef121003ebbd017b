/*
 * Both hooks do their work only under QUILLERY_TEST_HOOKS, where one reads a delay from the
 * environment and the other logs the snippet list's search text and titles; otherwise they come
 * down to zero and to nothing.
 */
#include "app/LaunchTestHooks.h"

#include "app/AppDelegate.h"
#include "app/LaunchDiagnostics.h"
#include "browser/QYContentListViewController.h"
#include "search/UI/QYSearchView.h"

#include <QStringList>
#include <QtGlobal>

std::chrono::milliseconds LaunchTestHooks::libraryOpenDelay() {
#ifdef QUILLERY_TEST_HOOKS
    // An unset or non-numeric variable reads as 0, and a negative one is raised to 0.
    return std::chrono::milliseconds(
        qMax(0, qEnvironmentVariableIntValue("QUILLERY_TEST_LIBRARY_OPEN_DELAY_MS")));
#else
    return std::chrono::milliseconds(0);
#endif
}

void LaunchTestHooks::reportSnippetListAtQuit([[maybe_unused]] const AppDelegate& delegate) {
#ifdef QUILLERY_TEST_HOOKS
    const QYContentListViewController* list = delegate.contentListViewController();
    if (!list || !lcLaunch().isInfoEnabled())
        return;
    QStringList titles;
    for (const QYSnippet::Ptr& snippet : list->displayedSnippets())
        titles.append(snippet->title());
    qCInfo(lcLaunch, "at quit the search field holds \"%s\" and the list shows: %s",
           qUtf8Printable(list->searchView()->searchKeyword()), qUtf8Printable(titles.join(QLatin1String(" | "))));
#endif
}
