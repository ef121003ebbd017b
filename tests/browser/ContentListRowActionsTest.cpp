// The snippet list's analytics (the sender of a command, the search sessions of the main window),
// the Copy row action in the context menu, the remote switch that turns row animations into
// reloads, and the header's reactions to searching and full screen.
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/UI/Categories/TableViewQuillery.h"
#include "browser/ContentListModel.h"
#include "browser/QYContentListTableView.h"
#include "browser/QYContentListViewController.h"
#include "platform/appkit/Application.h"
#include "search/UI/QYSearchView.h"
#include "services/AnalyticsManager.h"
#include "services/QueuedAnalyticsServiceClient.h"
#include "services/RemoteDefaults.h"
#include "services/SearchSessionAnalyticsHelper.h"
#include "tests/browser/BrowserTestSupport.h"
#include "tests/library/TestModelEnvironment.h"
#include "themes/Theme.h"

#include <QAction>
#include <QApplication>
#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QParallelAnimationGroup>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace browsertest;

namespace {

// The reports of the process-wide analytics manager while it lives, with the user's consent.
struct ListReportsCapture {
    // Both hooks belong to the shared manager and the sender holds a pointer to this object, so
    // keep one capture at a time and do not copy it.
    ListReportsCapture() {
        AnalyticsManager::shared().setConsentProvider([] { return true; });
        AnalyticsManager::shared().setSender([this](const AnalyticsReport& r) { reports.append(r); });
    }
    // An empty function replaces the lambda, which would otherwise write into a destroyed list
    // with the next report.
    ~ListReportsCapture() { AnalyticsManager::shared().setSender({}); }
    // Gives one entry for each report of that name, in order of arrival. Comparing the result with
    // a one-element list therefore checks the text and also that the report was sent once.
    QStringList descriptionsOf(const QString& name) const {
        QStringList result;
        for (const AnalyticsReport& r : reports)
            if (r.name == name)
                result.append(r.properties.value(QStringLiteral("Description")));
        return result;
    }
    QList<AnalyticsReport> reports;
};

} // namespace

TEST(ContentListAnalyticsTest, TheSenderOfAddIsHowTheUserInvokedIt) {
    FixtureStore fixture;
    QYContentListViewController list;
    // The announcement is made by calling the delegate method directly, with no sender and no
    // designated snippet or fragment.
    list.categorySelectionDidChange(nullptr, {QYCategoryNode::allSnippetsNode()}, QString(), QString());
    deliver();
    ListReportsCapture capture;
    using Sender = QYContentListViewController::Sender;
    platform::Application& application = platform::Application::shared();
    // The expected text depends on the event and the sender together. ApplicationDelegate gives
    // "Keyboard Shortcut" during a Shortcut event but "Menubar Menu" on a left button release, and
    // Other with the right button fits no known way and gives "Unknown".
    const struct {
        QEvent::Type event;
        Qt::MouseButton button;
        Sender sender;
        const char* expected;
    } cases[] = {
        // A menu command chosen with its key equivalent is a key command, whoever sends it.
        {QEvent::Shortcut, Qt::NoButton, Sender::ApplicationDelegate, "Keyboard Shortcut"},
        {QEvent::KeyPress, Qt::NoButton, Sender::AddButton, "Keyboard Shortcut"},
        {QEvent::MouseButtonRelease, Qt::LeftButton, Sender::AddButton, "Add Button"},
        {QEvent::MouseButtonRelease, Qt::LeftButton, Sender::ApplicationDelegate, "Menubar Menu"},
        {QEvent::MouseButtonRelease, Qt::LeftButton, Sender::Other, "Contextual Menu"},
        {QEvent::MouseButtonRelease, Qt::RightButton, Sender::Other, "Unknown"},
    };
    for (const auto& c : cases) {
        // The capture lives through all the cases, so it is emptied to leave just the report of
        // this addition.
        capture.reports.clear();
        // The test calls addSnippet directly and not from an event handler, so the event that is
        // said to have caused it has to be set by hand.
        application.setCurrentEventTypeForTesting(c.event, c.button);
        list.addSnippet(c.sender);
        EXPECT_EQ(capture.descriptionsOf(QStringLiteral("Create Snippet")),
                  QStringList{QString::fromLatin1(c.expected)})
            << c.expected;
    }
    capture.reports.clear();
    // A key release counts as the keyboard too, and adding from the clipboard reports under the
    // same name as adding.
    application.setCurrentEventTypeForTesting(QEvent::KeyRelease);
    list.addSnippetFromClipboard(Sender::ApplicationDelegate);
    EXPECT_EQ(capture.descriptionsOf(QStringLiteral("Create Snippet")), QStringList{"Keyboard Shortcut"});
    // The event type is set on the shared application, so it is put back for the tests that run
    // later in this process.
    application.setCurrentEventTypeForTesting(QEvent::None);
}

TEST(ContentListAnalyticsTest, EachSearchOfTheMainWindowIsOneSearchEvent) {
    FixtureStore fixture;
    QList<AnalyticsReport> reports;
    AnalyticsManager analytics(std::make_shared<QueuedAnalyticsServiceClient>());
    analytics.setConsentProvider([] { return true; });
    // This manager is local to the test, and the filter drops other reports so that the size of
    // the list counts finished searches.
    analytics.setSender([&](const AnalyticsReport& r) {
        if (r.name == QStringLiteral("Search"))
            reports.append(r);
    });
    // The helper is built on the local manager and the list gets a plain pointer to it, so both
    // are declared before the list and outlive it.
    SearchSessionAnalyticsHelper sessions(analytics);
    QYContentListViewController list;
    list.setSearchSessionAnalyticsHelper(&sessions);
    list.categorySelectionDidChange(nullptr, {QYCategoryNode::allSnippetsNode()}, QString(), QString());
    deliver();

    // Typing and refining is one session; emptying the field ends it.
    list.searchViewSearchQueryDidChange(SearchQuery(QStringLiteral("p"), {}));
    // Going from "p" to "py" keeps the session open. The report is sent when the session ends, so
    // nothing has arrived yet.
    list.searchViewSearchQueryDidChange(SearchQuery(QStringLiteral("py"), {}));
    EXPECT_TRUE(sessions.hasOpenSession(SearchSessionAnalyticsHelper::Medium::MainWindow));
    EXPECT_TRUE(reports.isEmpty());
    list.clearSearch();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].properties.value(QStringLiteral("medium")), QStringLiteral("Main Window"));
    EXPECT_EQ(reports[0].properties.value(QStringLiteral("filter")), QStringLiteral("No"));

    // A search that used a token says so.
    const QYSearchConstraint folder(QYSearchConstraint::FolderName, QStringLiteral("Python"), FolderPython,
                                    1);
    // A token counts as a search even with an empty keyword. The query with neither keyword nor
    // token ends the session and produces the second report.
    list.searchViewSearchQueryDidChange(SearchQuery(QString(), {folder}));
    list.searchViewSearchQueryDidChange(SearchQuery());
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[1].properties.value(QStringLiteral("filter")), QStringLiteral("Yes"));
    EXPECT_FALSE(sessions.hasOpenSession(SearchSessionAnalyticsHelper::Medium::MainWindow));
}

TEST(ContentListMenuTest, TheContextMenuHoldsTheRowActionsPinAndCopy) {
    FixtureStore fixture;
    QYContentListViewController list;
    list.resize(400, 600);
    list.categorySelectionDidChange(nullptr, {QYCategoryNode::allSnippetsNode()}, QString(), QString());
    deliver();
    ListReportsCapture capture;
    ScopedTestEnvironment environment; // sees the clipboard and the "Snippet Copied" notice
    const QYSnippet::Ptr first = list.displayedSnippets().value(0);
    ASSERT_TRUE(first);
    list.menuNeedsUpdate(0);
    // The same two actions are checked again after the later menuNeedsUpdate calls, so updating
    // the menu must change them in place and not replace them.
    QAction* copy = list.menuAction(platform::CommandId::Copy);
    QAction* pin = list.menuAction(platform::CommandId::Pin);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    // The title names what the command will do, so it depends on the current state of the snippet
    // in row 0.
    EXPECT_EQ(pin->text(), first->pinned() ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_TRUE(pin->isEnabled());
    copy->trigger();
    // The clipboard gets the content of the first part, and the one-element list shows that it was
    // written once.
    EXPECT_EQ(environment->clipboard, QStringList{first->parts().constFirst()->content()});
    EXPECT_EQ(environment->copiedAlerts, 1);
    // The report names the row action although the command was triggered through the menu item.
    EXPECT_EQ(capture.descriptionsOf(QStringLiteral("Copy To Clipboard")),
              QStringList{"MainWindow NSTableViewRowAction"});

    // A row action acts on one snippet: with two target rows there is nothing to copy.
    TableViewQuillery::selectRows(list.tableView(), {0, 1});
    // Row 1 is inside the selection of rows 0 and 1, so both are targets. Pin can handle several
    // snippets, Copy cannot.
    list.menuNeedsUpdate(1);
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_TRUE(pin->isEnabled());
    // A clicked row of -1 means empty space, which gives no target even though two rows are still
    // selected.
    list.menuNeedsUpdate(-1);
    EXPECT_FALSE(copy->isEnabled());
}

TEST(ContentListTest, TheRemoteSwitchTurnsRowAnimationsIntoReloads) {
    FixtureStore fixture;
    const QList<QYSnippet::Ptr> all = fixture.store->snippets();
    ASSERT_GE(all.size(), 2);
    ContentListModel model;
    // Filled before the counters are connected, so this reset is not counted.
    model.reloadWithSnippets({all[0]});
    int resets = 0, inserts = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    // The result tells whether the model was reset. False means the difference was applied row by
    // row, here as one insertion.
    EXPECT_FALSE(model.animateDifferenceTo({all[0], all[1]}));
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(resets, 0);

    // The switch is process-wide, so it is on for one call and turned off before the checks. Going
    // from two rows to one would otherwise be a removal; with the switch on it is a reset, and the
    // insert count stays at 1.
    RemoteDefaults::shared().setAlwaysReloadInsteadOfCalculatingDifferences(true);
    EXPECT_TRUE(model.animateDifferenceTo({all[1]}));
    RemoteDefaults::shared().setAlwaysReloadInsteadOfCalculatingDifferences(false);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(model.snippets(), QList<QYSnippet::Ptr>{all[1]});
}

TEST(ContentListTest, TheHeaderFollowsSearchingAndFullScreen) {
    FixtureStore fixture;
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    // Set before the list is created, so that it starts with the taller search area of a hidden
    // sidebar: 64, against 53 with the sidebar shown.
    settings.setShowSidebar(false);
    QYContentListViewController list;
    list.resize(400, 600);
    list.categorySelectionDidChange(nullptr, {QYCategoryNode::allSnippetsNode()}, QString(), QString());
    deliver();
    list.show();
    EXPECT_EQ(list.searchAreaHeight(), 64);
    // Entering full screen shows the search area as with the sidebar; leaving it hides it again.
    list.showFullScreen();
    // The height is polled because it need not have changed by the time the call returns.
    EXPECT_TRUE(testsupport::waitUntil([&] { return list.searchAreaHeight() == 53; }));
    list.showNormal();
    EXPECT_TRUE(testsupport::waitUntil([&] { return list.searchAreaHeight() == 64; }));
    // This checks the list's reaction to the setting and also leaves the sidebar shown for the
    // tests that follow.
    settings.setShowSidebar(true);
    EXPECT_TRUE(testsupport::waitUntil([&] { return list.searchAreaHeight() == 53; }));

    // The clear button fades and grows in when a search starts.
    auto* clear = list.findChild<QToolButton*>(QStringLiteral("clearButton"));
    ASSERT_NE(clear, nullptr);
    // Taken before the search starts, because the animation changes the icon size and has to end
    // at this one.
    const QSize full = clear->iconSize();
    list.searchViewSearchQueryDidChange(SearchQuery(QStringLiteral("p"), {}));
    auto* animation = clear->findChild<QParallelAnimationGroup*>(QStringLiteral("QYClearButtonAnimation"));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 200);
    EXPECT_TRUE(clear->isVisible());
    EXPECT_NE(clear->graphicsEffect(), nullptr);
    // The graphics effect exists while the animation runs and is removed at its end, so its
    // absence marks the point where the icon size must be back to full.
    EXPECT_TRUE(testsupport::waitUntil([&] { return clear->graphicsEffect() == nullptr; }));
    EXPECT_EQ(clear->iconSize(), full);
    list.clearSearch();
}

TEST(ContentListTest, ADraggedRowIsDrawnOverAFaintBacking) {
    FixtureStore fixture;
    QYContentListViewController list;
    list.resize(400, 600);
    list.categorySelectionDidChange(nullptr, {QYCategoryNode::allSnippetsNode()}, QString(), QString());
    deliver();
    list.show();
    QYContentListTableView* table = list.tableView();
    TableViewQuillery::selectRows(table, {0});
    QPoint origin;
    // The second argument receives the position of the image: the top left corner of the row in
    // viewport coordinates, as visualRect gives it.
    const QImage image = table->draggingImage(table->selectionModel()->selectedRows(), &origin).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(origin, table->visualRect(list.model()->index(0)).topLeft());
    // A corner of the row holds nothing of the cell: only the backing shows there.
    const QColor backing = QYContentListTableView::draggingBackingColor(Theme::current()->isDark());
    const QColor corner = image.pixelColor(1, 1);
    // The alpha is scaled to 0..255 and rounded. The light backing at 0.5 gives 127.5 and so 128,
    // the dark one at 0.1 gives 25.5 and so 26.
    EXPECT_EQ(corner.alpha(), qRound(backing.alphaF() * 255));
    // The expected value also goes through QColor, which stores its components as 16-bit integers.
    // A plain 0.1 would not compare equal to what alphaF returns.
    EXPECT_EQ(QYContentListTableView::draggingBackingColor(true).alphaF(),
              QColor::fromRgbF(1, 1, 1, 0.1f).alphaF());
    EXPECT_EQ(QYContentListTableView::draggingBackingColor(false).alphaF(),
              QColor::fromRgbF(1, 1, 1, 0.5f).alphaF());
    // Rows that are not on screen have no image.
    TableViewQuillery::selectRows(table, {});
    // An empty list of rows gives a null pixmap, and the origin argument can be left out.
    EXPECT_TRUE(table->draggingImage({}).isNull());
}
