#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/UI/Categories/TableViewQuillery.h"
#include "QuilleryKit/UI/Views/VibrantSearchField.h"
#include "app/AppDelegate.h"
#include "app/AppInstanceService.h"
#include "app/AppSession.h"
#include "app/MainAppWindow.h"
#include "app/MainInterface.h"
#include "app/MainSplitViewController.h"
#include "app/QYMainWindowController.h"
#include "browser/QYContentListTableView.h"
#include "browser/QYContentListViewController.h"
#include "browser/QYOutlineView.h"
#include "browser/QYSidebarViewController.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"
#include "platform/appkit/WindowFrameAutosave.h"
#include "platform/foundation/UserDefaults.h"
#include "search/UI/QYSearchView.h"
#include "services/AppRatingsDefaults.h"
#include "snippetview/Controls/QYSnippetTitleField.h"
#include "snippetview/QYSnippetViewController.h"
#include "tests/app/AppTestSupport.h"
#include "tests/common/TestSupport.h"
#include "themes/ThemeManager.h"

#include <QApplication>
#include <QScopeGuard>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using apptest::keepSharedSessionOffline;

using namespace std::chrono_literals;

namespace {

// Whether some of the widget shows in its window: its rectangle, cut by each parent's in turn, is
// not empty.
bool isInSight(const QWidget* widget) {
    QRect area = widget->rect();
    for (const QWidget* w = widget; !w->isWindow() && !area.isEmpty(); w = w->parentWidget())
        area = area.translated(w->pos()).intersected(w->parentWidget()->rect());
    return widget->isVisible() && !area.isEmpty();
}

// The widgets Tab (or Shift+Tab) walks from the focus widget, each press at the focused widget as a
// typed key reaches it, `steps` presses at most. The walk ends where the focus stays (the editor
// takes Tab as text), comes round again or reaches `until`.
QList<QWidget*> walkFocus(Qt::Key key, int steps, const QWidget* until = nullptr) {
    QList<QWidget*> visited{QApplication::focusWidget()};
    for (int step = 0; step < steps && visited.last() != until; ++step) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == focus || now == visited.first())
            break;
        visited.append(now);
    }
    return visited;
}

// The walk's widgets by class, for a trace.
std::string classNames(const QList<QWidget*>& widgets) {
    QStringList names;
    for (const QWidget* widget : widgets)
        names.append(QString::fromLatin1(widget->metaObject()->className()));
    return names.join(QStringLiteral(" > ")).toStdString();
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        AppDelegate::initialize();
        keepSharedSessionOffline();
        defaults().removeObjectForKey(
            platform::WindowFrameAutosave::defaultsKey(QStringLiteral("MainWindow")));
        defaults().removeObjectForKey(
            platform::SplitViewController::defaultsKey(QStringLiteral("MainSplitView")));
        QYUserDefaults::standardUserDefaults().setShowSidebar(true);
    }
    static platform::UserDefaults& defaults() {
        return QYUserDefaults::standardUserDefaults().userDefaults();
    }

    // The main interface as the program loads it; the window goes with the test.
    struct Loaded {
        explicit Loaded(AppDelegate& delegate)
            : controller(loadMainInterface(delegate)), window(controller->window()) {}
        MainSplitViewController* split() const { return controller->splitViewController(); }
        QYMainWindowController* controller;
        std::unique_ptr<MainAppWindow> window;
    };
};

} // namespace

TEST_F(MainWindow, FirstLaunchOpensAtTheDefaultSizeAndRemembersTheFrame) {
    AppDelegate delegate(nullptr);
    QRect moved;
    {
        Loaded loaded(delegate);
        EXPECT_EQ(delegate.mainWindow(), loaded.window.get());
        EXPECT_EQ(loaded.window->size(), QSize(950, 500));
        ASSERT_TRUE(testsupport::waitUntil([&] { return loaded.window->isVisible(); }));
        loaded.window->setGeometry(40, 60, 1000, 640);
        moved = loaded.window->geometry();
        loaded.controller->frameAutosave()->save();
    }
    EXPECT_TRUE(platform::WindowFrameAutosave::hasSavedFrame(QStringLiteral("MainWindow"), defaults()));
    Loaded again(delegate);
    EXPECT_EQ(again.window->size(), moved.size());
}

// Maximised when the program ends, maximised when it starts again; restoring it then goes back to
// the frame it had before it was maximised.
TEST_F(MainWindow, AMaximisedWindowComesBackMaximisedOverItsNormalFrame) {
    AppDelegate delegate(nullptr);
    const QString name = QStringLiteral("MainWindow");
    QRect normal;
    {
        Loaded loaded(delegate);
        ASSERT_TRUE(testsupport::waitUntil([&] { return loaded.window->isVisible(); }));
        loaded.window->setGeometry(40, 60, 720, 460);
        ASSERT_TRUE(testsupport::waitUntil([&] { return loaded.window->size() == QSize(720, 460); }));
        normal = loaded.window->geometry();
        loaded.window->showMaximized();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return loaded.window->isMaximized() && loaded.window->size() != normal.size(); }));
        // Saved on its own shortly after, as when a person maximises it.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return platform::WindowFrameAutosave::savedMaximized(name, defaults()); }));
        EXPECT_EQ(platform::WindowFrameAutosave::savedFrame(name, defaults()), normal);
    }
    Loaded again(delegate);
    EXPECT_TRUE(again.window->windowState().testFlag(Qt::WindowMaximized));
    ASSERT_TRUE(testsupport::waitUntil([&] { return again.window->isVisible(); }));
    // Laid over the screen once shown.
    EXPECT_TRUE(testsupport::waitUntil([&] { return again.window->size() != normal.size(); }));

    again.window->showNormal();
    ASSERT_TRUE(testsupport::waitUntil([&] { return again.window->size() == normal.size(); }));
    again.controller->frameAutosave()->save();
    EXPECT_FALSE(platform::WindowFrameAutosave::savedMaximized(name, defaults()));
    EXPECT_EQ(platform::WindowFrameAutosave::savedFrame(name, defaults())->size(), normal.size());
}

TEST_F(MainWindow, FrameTextsRoundTripAndBadOnesAreRefused) {
    const QString text =
        platform::WindowFrameAutosave::frameString(QRect(10, 20, 950, 500), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(text, QStringLiteral("10 20 950 500 0 0 1920 1080"));
    EXPECT_EQ(platform::WindowFrameAutosave::frameFromString(text), QRect(10, 20, 950, 500));
    EXPECT_FALSE(platform::WindowFrameAutosave::maximizedFromString(text));
    const QString maximized = platform::WindowFrameAutosave::frameString(QRect(10, 20, 950, 500),
                                                                         QRect(0, 0, 1920, 1080), true);
    EXPECT_EQ(maximized, text + QStringLiteral(" maximized"));
    EXPECT_EQ(platform::WindowFrameAutosave::frameFromString(maximized), QRect(10, 20, 950, 500));
    EXPECT_TRUE(platform::WindowFrameAutosave::maximizedFromString(maximized));
    EXPECT_EQ(platform::WindowFrameAutosave::frameFromString(QStringLiteral("10 20 0 500")), std::nullopt);
    EXPECT_EQ(platform::WindowFrameAutosave::frameFromString(QStringLiteral("ten 20 30 40")), std::nullopt);
    EXPECT_EQ(platform::WindowFrameAutosave::frameFromString(QStringLiteral("1 2 3")), std::nullopt);
}

TEST_F(MainWindow, TheSidebarFollowsTheSettingAndTheSettingFollowsTheSidebar) {
    AppDelegate delegate(nullptr);
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    settings.setShowSidebar(false);
    Loaded loaded(delegate);
    MainSplitViewController* split = loaded.split();
    ASSERT_NE(split, nullptr);
    EXPECT_TRUE(split->sidebarItem()->isCollapsed());
    EXPECT_FALSE(split->sidebarItem()->view()->isVisible());

    split->toggleSidebar();
    EXPECT_FALSE(split->sidebarItem()->isCollapsed());
    EXPECT_TRUE(settings.showSidebar());
    // Expanded at the sidebar's share of the width, once the layout has caught up.
    const auto sidebarShare = [&] {
        return std::abs(split->splitView()->sizes().constFirst() - 0.17 * split->splitView()->width()) <=
               0.03 * split->splitView()->width();
    };
    testsupport::waitUntil(sidebarShare);
    const int sidebarWidth = split->splitView()->sizes().constFirst();
    EXPECT_NEAR(sidebarWidth, 0.17 * split->splitView()->width(), 0.03 * split->splitView()->width());

    split->sidebarItem()->setCollapsed(true);
    EXPECT_FALSE(settings.showSidebar());
}

TEST_F(MainWindow, HidingAndShowingTheSidebarKeepsTheListWidthAndTheSplit) {
    AppDelegate delegate(nullptr);
    Loaded loaded(delegate);
    MainSplitViewController* split = loaded.split();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return loaded.window->isVisible() && split->splitView()->sizes().constFirst() > 0; }));
    testsupport::processEvents();
    const QList<int> before = split->splitView()->sizes();
    split->toggleSidebar();
    testsupport::processEvents();
    // The snippet view takes the sidebar's room; the list keeps its width.
    EXPECT_EQ(split->splitView()->sizes().at(1), before.at(1));
    split->toggleSidebar();
    ASSERT_TRUE(testsupport::waitUntil([&] { return split->splitView()->sizes().constFirst() > 0; }));
    testsupport::processEvents();
    EXPECT_EQ(split->splitView()->sizes(), before);
}

TEST_F(MainWindow, DraggingTheDividerToTheEdgeCollapsesTheSidebar) {
    AppDelegate delegate(nullptr);
    Loaded loaded(delegate);
    MainSplitViewController* split = loaded.split();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return split->isVisible() && split->splitView()->width() > 0; }));
    QList<int> sizes = split->splitView()->sizes();
    sizes[1] += sizes[0];
    sizes[0] = 0;
    split->splitView()->setSizes(sizes);
    emit split->splitView()->splitterMoved(0, 1);
    EXPECT_TRUE(split->sidebarItem()->isCollapsed());
    EXPECT_FALSE(QYUserDefaults::standardUserDefaults().showSidebar());
}

TEST_F(MainWindow, ThemeChangesReachTheWindowAndTheDividers) {
    AppDelegate delegate(nullptr);
    Loaded loaded(delegate);
    const int redraws = loaded.split()->redrawCount();
    emit AppSession::shared().themeManager().ApplicationThemeDidChangeNotification();
    EXPECT_GT(loaded.split()->redrawCount(), redraws);
}

TEST_F(MainWindow, BecomingKeyCountsADayOfUseOncePerDay) {
    AppDelegate delegate(nullptr);
    Loaded loaded(delegate);
    AppRatingsDefaults& usage = AppSession::shared().appRatingsDefaults();
    loaded.controller->windowDidBecomeKey();
    const qint64 days = usage.daysActive();
    loaded.controller->windowDidBecomeKey();
    EXPECT_EQ(usage.daysActive(), days);
}

// The window's Find key belongs to the sidebar's filter while the outline has the focus: the
// key press goes through the window's shortcuts first, as a typed one does.
TEST_F(MainWindow, CtrlFInTheSidebarFocusesTheSidebarFilter) {
    apptest::TestLibrary library;
    AppDelegate delegate(nullptr);
    apptest::Loaded loaded(delegate);
    QYSidebarViewController* sidebar = delegate.sidebarViewController();
    ASSERT_NE(sidebar, nullptr);
    sidebar->moveFocusToOutlineView();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sidebar->outlineView()->hasFocus(); }));

    QTest::keyClick(sidebar->outlineView(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), sidebar->searchField());

    // Elsewhere in the window (here the filter field itself) the key stays the snippet list's.
    QTest::keyClick(sidebar->searchField(), Qt::Key_F, Qt::ControlModifier);
    QYSearchView* listField = delegate.contentListViewController()->searchView();
    QWidget* focused = QApplication::focusWidget();
    EXPECT_TRUE(focused && (focused == listField || listField->isAncestorOf(focused)));
}

// Tab walks the window's panes as they are placed, left to right and each from its top: the
// sidebar's filter and the sidebar under it, the list's search field and the list under it, then
// the snippet view. Shift+Tab walks the same loop back, one step for one step.
TEST_F(MainWindow, TabAndShiftTabWalkOneLoopOfThePanesBothWays) {
    apptest::TestLibrary library;
    AppDelegate delegate(nullptr);
    apptest::Loaded loaded(delegate);
    QYSidebarViewController* sidebar = delegate.sidebarViewController();
    QYContentListViewController* list = delegate.contentListViewController();
    sidebar->searchField()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return QApplication::focusWidget() == sidebar->searchField(); }));

    const QList<QWidget*> forward = walkFocus(Qt::Key_Tab, 30);
    SCOPED_TRACE(classNames(forward));
    // The panes in their order (a pane's buttons come in their places too).
    const auto at = [&](QWidget* widget) { return forward.indexOf(widget); };
    EXPECT_EQ(at(sidebar->searchField()), 0);
    EXPECT_EQ(at(sidebar->outlineView()), 1);
    EXPECT_EQ(at(list->searchView()), 2);
    EXPECT_GT(at(list->tableView()), at(list->searchView()));

    // Back from where Tab ended, as many steps: the same widgets the other way round.
    forward.last()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::focusWidget() == forward.last(); }));
    QList<QWidget*> backward = walkFocus(Qt::Key_Backtab, int(forward.size()) - 1);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
    // Round the loop: back from the first comes the last, and Tab returns to the first.
    sidebar->searchField()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(sidebar->searchField(), Qt::Key_Backtab, Qt::ShiftModifier);
    QWidget* last = QApplication::focusWidget();
    EXPECT_NE(last, sidebar->searchField());
    QTest::keyClick(last, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), sidebar->searchField());
}

// The sidebar's keys step over the section headers, which are never selected: up and down to the
// next row of the next section, Home to All Snippets as End goes to the last row; with nothing
// selected, Down and Home start at All Snippets.
TEST_F(MainWindow, SidebarKeysCrossSectionHeaders) {
    apptest::TestLibrary library;
    AppDelegate delegate(nullptr);
    apptest::Loaded loaded(delegate);
    QYSidebarViewController* sidebar = delegate.sidebarViewController();
    QYOutlineView* outline = sidebar->outlineView();
    sidebar->loadContent();
    sidebar->moveFocusToOutlineView();
    ASSERT_TRUE(testsupport::waitUntil([&] { return outline->hasFocus(); }));
    const int folders = outline->rowForItem(sidebar->foldersNode().get());
    const int smartGroups = outline->rowForItem(sidebar->smartGroupsNode().get());
    const int tags = outline->rowForItem(sidebar->tagsNode().get());
    const int last = outline->numberOfRows() - 1;
    // The fixture has something in every section.
    ASSERT_TRUE(folders > 1 && smartGroups > folders + 1 && tags > smartGroups + 1 && last > tags);
    constexpr int none = -1; // All Snippets current, but nothing selected
    const struct {
        int from;
        Qt::Key key;
        int to;
    } cases[] = {{folders - 1, Qt::Key_Down, folders + 1},
                 {folders + 1, Qt::Key_Up, folders - 1},
                 {smartGroups - 1, Qt::Key_Down, smartGroups + 1},
                 {smartGroups + 1, Qt::Key_Up, smartGroups - 1},
                 {tags - 1, Qt::Key_Down, tags + 1},
                 {tags + 1, Qt::Key_Up, tags - 1},
                 {1, Qt::Key_Up, 1},
                 {last, Qt::Key_Down, last},
                 {last, Qt::Key_Home, 1},
                 {1, Qt::Key_End, last},
                 {none, Qt::Key_Down, 1},
                 {none, Qt::Key_Home, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "from row " << c.from << " key " << QKeySequence(c.key).toString().toStdString());
        outline->selectItem(outline->itemAtRow(c.from == none ? 1 : c.from));
        if (c.from == none)
            outline->selectionModel()->clearSelection();
        QTest::keyClick(outline, c.key);
        const QList<QYCategoryNode::Ptr> selected = outline->selectedItems();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(outline->rowForItem(selected.first().get()), c.to);
    }
}

// With no row of the list selected, Down and Home select the first row, wherever the current row
// is (the first one included, which Down used to pass over).
TEST_F(MainWindow, DownAndHomeInAListWithoutSelectionSelectTheFirstRow) {
    apptest::TestLibrary library;
    AppDelegate delegate(nullptr);
    apptest::Loaded loaded(delegate);
    QYContentListTableView* table = delegate.contentListViewController()->tableView();
    delegate.sidebarViewController()->loadContent();
    ASSERT_TRUE(testsupport::waitUntil([&] { return table->model()->rowCount() >= 3; }));
    table->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(testsupport::waitUntil([&] { return table->hasFocus(); }));
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Home}) {
        for (const int current : {0, 2}) {
            SCOPED_TRACE(testing::Message()
                         << QKeySequence(key).toString().toStdString() << " current " << current);
            table->selectionModel()->clearSelection();
            table->selectionModel()->setCurrentIndex(table->model()->index(current, 0),
                                                     QItemSelectionModel::NoUpdate);
            QTest::keyClick(table, key);
            EXPECT_EQ(TableViewQuillery::selectedRows(table), QList<int>{0});
        }
    }
}

// Return on a list row renames its snippet in the title field: the title is selected so that
// typing replaces it, Escape puts the old title back, and the renamed row stays in sight wherever
// its new title sorts.
TEST_F(MainWindow, RenamingFromTheListSelectsTheTitleEscapeRestoresItAndTheRowStaysInView) {
    apptest::TestLibrary library;
    QList<QYSnippet::Ptr> added;
    for (int i = 0; i < 40; ++i)
        added.append(QYSnippet::snippetForImport(QStringLiteral("Snippet %1").arg(i, 2, 10, QLatin1Char('0')),
                                                 QYCategoryNode::UncategorizedUUID, {}, {}, {}, {}, nullptr,
                                                 QStringLiteral("text")));
    library.store().addSnippetsFromArray(added);
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    const auto restore =
        qScopeGuard([&, method = settings.snippetsSortMethod(), order = settings.snippetsSortOrder()] {
            settings.setSnippetsSortMethod(method);
            settings.setSnippetsSortOrder(order);
        });
    settings.setSnippetsSortMethod(3); // by title
    settings.setSnippetsSortOrder(12); // ascending
    AppDelegate delegate(nullptr);
    apptest::Loaded loaded(delegate);
    QYContentListViewController* list = delegate.contentListViewController();
    QYContentListTableView* table = list->tableView();
    QYSnippetTitleField* field = delegate.snippetViewController()->titleField();
    const QYSnippet::Ptr snippet = added.first();
    delegate.sidebarViewController()->loadContent();
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->displayedSnippets().contains(snippet); }));
    TableViewQuillery::selectRowAndScrollToVisibleAt(table, int(list->displayedSnippets().indexOf(snippet)));
    table->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return table->hasFocus() && field->text() == snippet->title(); }));

    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_TRUE(field->hasFocus());
    EXPECT_TRUE(field->isEditable());
    EXPECT_EQ(field->selectedText(), QStringLiteral("Snippet 00"));
    QTest::keyClicks(field, QStringLiteral("XYZ"));
    EXPECT_EQ(field->text(), QStringLiteral("XYZ"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), QStringLiteral("Snippet 00"));
    EXPECT_EQ(snippet->title(), QStringLiteral("Snippet 00"));
    EXPECT_FALSE(field->isEditable());

    // Renamed to sort last: the row goes to the end of the list and the list follows it.
    table->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(table, Qt::Key_Return);
    QTest::keyClicks(field, QStringLiteral("zzz"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(snippet->title(), QStringLiteral("zzz"));
    testsupport::processEvents();
    const int row = int(list->displayedSnippets().indexOf(snippet));
    EXPECT_EQ(row, int(list->displayedSnippets().size()) - 1);
    EXPECT_EQ(TableViewQuillery::selectedRows(table), QList<int>{row});
    EXPECT_TRUE(table->viewport()->rect().intersects(table->visualRect(table->model()->index(row, 0))));
}

// With a snippet shown (one Markdown fragment, so its fragment tabs are folded away), Tab from the
// sidebar to the editor stops only where the focus can be seen, and Shift+Tab as often walks the
// same stops back to the sidebar.
TEST_F(MainWindow, TabToTheEditorAndShiftTabAsOftenReturnToTheSidebar) {
    apptest::TestLibrary library;
    AppDelegate delegate(nullptr);
    apptest::Loaded loaded(delegate);
    QYSidebarViewController* sidebar = delegate.sidebarViewController();
    QYContentListViewController* list = delegate.contentListViewController();
    QYSnippetViewController* view = delegate.snippetViewController();
    sidebar->loadContent();
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->tableView()->model()->rowCount() >= 1; }));
    int row = 0;
    while (row < list->displayedSnippets().size() && list->displayedSnippets().at(row)->parts().size() != 1)
        ++row;
    ASSERT_LT(row, list->displayedSnippets().size());
    const QYSnippet::Ptr snippet = list->displayedSnippets().at(row);
    snippet->parts().first()->setLanguage(QYLanguage::markdownLanguage());
    TableViewQuillery::selectRowAndScrollToVisibleAt(list->tableView(), row);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->displayedSnippet() == snippet; }));
    sidebar->moveFocusToOutlineView();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sidebar->outlineView()->hasFocus(); }));

    const QList<QWidget*> stops = walkFocus(Qt::Key_Tab, 29, view->editor());
    SCOPED_TRACE(classNames(stops));
    ASSERT_EQ(stops.last(), view->editor());
    for (QWidget* stop : stops)
        EXPECT_TRUE(isInSight(stop)) << stop->metaObject()->className() << " is out of sight";

    QList<QWidget*> back = walkFocus(Qt::Key_Backtab, int(stops.size()) - 1);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, stops);
    EXPECT_TRUE(sidebar->outlineView()->hasFocus());
}

// What a second start hands over, with or without a bus: nothing (a reopen) or a search link. The
// main window, minimised, comes back to show it, as it was before (maximised here).
TEST_F(MainWindow, AMinimisedMainWindowComesBackForAReopenOrASearchLink) {
    apptest::TestLibrary library;
    AppDelegate delegate(nullptr);
    Loaded loaded(delegate);
    // As a running program performs them (a link waits for the library, loaded here).
    const struct {
        const char* what;
        std::function<void()> handOver;
    } cases[] = {
        {"no argument",
         [&] {
             AppInstanceService::perform(delegate, {AppInstanceService::Request::Reopen, QString()});
         }},
        {"a search link",
         [&] { delegate.reallyHandleURLEventWithRequestString(QStringLiteral("quillery://search/sort")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        loaded.window->showMaximized();
        loaded.window->showMinimized();
        ASSERT_TRUE(loaded.window->isMinimized());
        c.handOver();
        EXPECT_FALSE(loaded.window->isMinimized());
        EXPECT_TRUE(loaded.window->isVisible());
        EXPECT_TRUE(loaded.window->isMaximized());
    }
}
