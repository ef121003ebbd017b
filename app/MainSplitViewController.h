#pragma once

#include "platform/appkit/SplitViewController.h"

// The main window's split view: sidebar, snippet list and snippet view. It restores the divider
// positions ("MainSplitView"), keeps the sidebar's collapsed state and the setting
// "Preferences ShowSidebar" in agreement, and redraws its dividers when the theme changes.
class MainSplitViewController : public platform::SplitViewController {
    Q_OBJECT
public:
    static inline const QString autosaveNameValue = QStringLiteral("MainSplitView");
    static constexpr double sidebarThicknessFraction = 0.17;

    MainSplitViewController(QWidget* sidebar, QWidget* contentList, QWidget* snippetView,
                            QWidget* parent = nullptr);

    platform::SplitViewItem* sidebarItem() const { return m_sidebarItem; }
    platform::SplitViewItem* contentListItem() const { return m_contentListItem; }
    platform::SplitViewItem* snippetViewItem() const { return m_snippetViewItem; }

    void themeDidUpdate();
    // How many times the dividers were asked to redraw (tests).
    int redrawCount() const { return m_redrawCount; }

protected:
    void splitViewDidResizeSubviews() override;

private:
    void viewDidLoad();

    platform::SplitViewItem* m_sidebarItem;
    platform::SplitViewItem* m_contentListItem;
    platform::SplitViewItem* m_snippetViewItem;
    int m_redrawCount = 0;
};
