/*
 * Builds a three-pane split view and ties the first pane to a stored setting. The constructor
 * wraps each widget in an item, adds the items in order and then calls viewDidLoad, which applies
 * the saved state before it connects the signal that writes it back. Theme changes and pane
 * resizes both end in splitViewDidResizeSubviews, which counts the request and asks for a repaint.
 */
#include "app/MainSplitViewController.h"

#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "app/AppSession.h"
#include "snippetview/Controls/QYSplitView.h"
#include "themes/ThemeManager.h"

#include <QSplitter>

MainSplitViewController::MainSplitViewController(QWidget* sidebar, QWidget* contentList, QWidget* snippetView,
                                                 QWidget* parent)
    : platform::SplitViewController(QYUserDefaults::standardUserDefaults().userDefaults(), parent,
                                    new QYSplitView),
      m_sidebarItem(new platform::SplitViewItem(sidebar)),
      m_contentListItem(new platform::SplitViewItem(contentList)),
      m_snippetViewItem(new platform::SplitViewItem(snippetView)) {
    setObjectName(QStringLiteral("MainSplitViewController"));
    m_sidebarItem->setCanCollapse(true);
    addSplitViewItem(m_sidebarItem);
    addSplitViewItem(m_contentListItem);
    addSplitViewItem(m_snippetViewItem);
    // The sidebar and the list keep their widths when the window or the other panes change:
    // the snippet view takes and gives the room.
    splitView()->setStretchFactor(2, 1);
    // Comes last because it works on the items and on the split view they have been added to.
    viewDidLoad();
}

void MainSplitViewController::viewDidLoad() {
    setAutosaveName(autosaveNameValue);
    // The setting says "shown" and the item says "collapsed", hence the negation. This runs before
    // the connection below, so applying the stored value does not write it back.
    m_sidebarItem->setCollapsed(!QYUserDefaults::standardUserDefaults().showSidebar());
    m_sidebarItem->setPreferredThicknessFraction(sidebarThicknessFraction);
    m_contentListItem->setPreferredThicknessFraction(platform::SplitViewItem::UnspecifiedDimension);
    // However the sidebar is shown or hidden, the setting follows.
    connect(m_sidebarItem, &platform::SplitViewItem::collapsedChanged, this,
            [](bool collapsed) { QYUserDefaults::standardUserDefaults().setShowSidebar(!collapsed); });
    connect(&AppSession::shared().themeManager(), &ThemeManager::ApplicationThemeDidChangeNotification, this,
            &MainSplitViewController::themeDidUpdate);
}

void MainSplitViewController::themeDidUpdate() {
    splitViewDidResizeSubviews();
}

void MainSplitViewController::splitViewDidResizeSubviews() {
    // Counts requests, not paints: update() only schedules a paint, and Qt may merge several into
    // one.
    ++m_redrawCount;
    splitView()->update();
}
