/*
 * Holds one pointer for each of the three panes, filled by the setters and read by the getters.
 * The panes are not owned here: a later registration replaces the earlier one, and callers must
 * expect null before registration and after a pane is destroyed.
 */
#include "browser/BrowserPanes.h"

#include "browser/QYContentListViewController.h"
#include "browser/QYSidebarViewController.h"
#include "snippetview/QYSnippetViewController.h"

namespace {
// QPointer clears itself when its widget is destroyed, so no pane has to unregister.
QPointer<QYSidebarViewController> g_sidebar;
QPointer<QYContentListViewController> g_contentList;
QPointer<QYSnippetViewController> g_snippetView;
} // namespace

QYSidebarViewController* BrowserPanes::sidebarViewController() {
    return g_sidebar;
}
void BrowserPanes::setSidebarViewController(QYSidebarViewController* controller) {
    g_sidebar = controller;
}
QYContentListViewController* BrowserPanes::contentListViewController() {
    return g_contentList;
}
void BrowserPanes::setContentListViewController(QYContentListViewController* controller) {
    g_contentList = controller;
}
QYSnippetViewController* BrowserPanes::snippetViewController() {
    return g_snippetView;
}
void BrowserPanes::setSnippetViewController(QYSnippetViewController* controller) {
    g_snippetView = controller;
}
