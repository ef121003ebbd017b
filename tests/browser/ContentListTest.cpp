// The snippet list: what it shows for the announced categories, the single announcement of each
// refresh, the memory per category, and the commands whose faults were mended.
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/UI/Categories/TableViewQuillery.h"
#include "browser/ContentListModel.h"
#include "browser/QYContentListTableView.h"
#include "browser/QYContentListViewController.h"
#include "tests/browser/BrowserTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QUrl>

#include <functional>

#include <gtest/gtest.h>

using namespace browsertest;

namespace {

// Keeps the order of the snippets, so comparing the result checks the sorting as well as the
// contents. The pointers must not be null.
QStringList UUIDsOf(const QList<QYSnippet::Ptr>& snippets) {
    QStringList result;
    for (const QYSnippet::Ptr& snippet : snippets)
        result.append(snippet->UUID());
    return result;
}

// A list showing the node's snippets, as after the sidebar's announcement.
struct ShownList {
    // The sort settings are written before updateSortDescriptors takes them up, and the node is
    // shown last, when the alert and URL hooks are in place. With the default arguments the
    // fixture lists as A, B, C, and many row numbers in these tests rely on that.
    explicit ShownList(const QYCategoryNode::Ptr& node, qint64 method = 3, qint64 order = 12) {
        QYUserDefaults::standardUserDefaults().setSnippetsSortMethod(method);
        QYUserDefaults::standardUserDefaults().setSnippetsSortOrder(order);
        list.updateSortDescriptors();
        list.resize(400, 600);
        // Alerts are recorded and answered here without a box being opened. The answer is read
        // when the alert runs, so a test may change alertAnswer after construction.
        list.setAlertRunner([this](QMessageBox* alert) {
            alerts.append(alert->text());
            return alertAnswer;
        });
        // Records the address and claims success, so no browser is started.
        list.setURLOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        show(node);
    }
    void show(const QYCategoryNode::Ptr& node) {
        // No snippet or fragment is designated, so the list falls back on its own memory for the
        // category.
        list.categorySelectionDidChange(nullptr, {node}, QString(), QString());
        deliver();
    }
    QYContentListViewController list;
    QStringList alerts;
    int alertAnswer = 1001;
    QList<QUrl> opened;
};

} // namespace

TEST(ContentListTest, EachRefreshAnnouncesTheSelectionExactlyOnce) {
    FixtureStore fixture;
    // Created before the list is shown, otherwise the first announcement would be missed.
    SelectionRecorder recorder;
    ShownList shown(QYCategoryNode::allSnippetsNode());
    QYContentListViewController& list = shown.list;
    EXPECT_EQ(recorder.snippetAnnouncements.size(), 1);
    // By title: pinned A first, then "Old snippet" (B) and "Uncategorized one" (C).
    EXPECT_EQ(UUIDsOf(list.displayedSnippets()), QStringList({SnippetA, SnippetB, SnippetC}));

    recorder.reset();
    // Both the snippet and the fragment are named in the call, and both must come through in the
    // single announcement.
    list.reloadAndSelectSnippet(SnippetC, QStringLiteral("F-C"));
    deliver();
    ASSERT_EQ(recorder.snippetAnnouncements.size(), 1);
    EXPECT_EQ(UUIDsOf(recorder.snippetAnnouncements.first()), QStringList{SnippetC});
    EXPECT_EQ(recorder.fragments.first(), QStringLiteral("F-C"));

    // Unchanged rows, preserved selection: still one announcement per refresh.
    for (bool animated : {false, true}) {
        // Each pass makes two refreshes, a reload and a sort, before one deliver(). The expected
        // count of 2 shows that they are neither merged nor announced twice.
        recorder.reset();
        list.reloadSnippetsListAnimated(animated);
        list.sortSnippetsListAnimated(animated);
        deliver();
        EXPECT_EQ(recorder.snippetAnnouncements.size(), 2);
        for (const QYSnippetList& announced : recorder.snippetAnnouncements)
            EXPECT_EQ(UUIDsOf(announced), QStringList{SnippetC});
    }
    // A selection of one snippet is remembered for the category and restored when it returns.
    EXPECT_EQ(list.selectionHistory().value(QYCategoryNode::AllSnippetsUUID), SnippetC);
    shown.show(QYCategoryNode::uncategorizedNode());
    // The memory is kept per category. Nothing was selected in Uncategorized before, so the
    // selection made in All Snippets does not carry over.
    EXPECT_TRUE(list.selectedRows().isEmpty());
    // Drops whatever showing Uncategorized announced, so that the count below covers just the
    // return to All Snippets.
    recorder.reset();
    shown.show(QYCategoryNode::allSnippetsNode());
    ASSERT_EQ(recorder.snippetAnnouncements.size(), 1);
    EXPECT_EQ(UUIDsOf(recorder.snippetAnnouncements.first()), QStringList{SnippetC});
}

TEST(ContentListTest, RowsFitBesideTheVerticalScrollerWithNoHorizontalOne) {
    FixtureStore fixture;
    ShownList shown(QYCategoryNode::allSnippetsNode());
    QYContentListTableView* table = shown.list.tableView();
    // Short enough for a vertical scroller, at the width the list had before and after one.
    for (const QSize size : {QSize(300, 110), QSize(260, 110), QSize(300, 600), QSize(280, 110)}) {
        shown.list.resize(size);
        shown.list.show();
        // The layout has to settle after the resize before the scroll bar and the rows are
        // measured.
        testsupport::processEvents();
        SCOPED_TRACE(size.width());
        SCOPED_TRACE(size.height());
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
        // A hidden scroll bar could still have a range and let the content move sideways, so the
        // range must be zero too.
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
        // QRect::right() is the last pixel inside the rectangle, so in a viewport 300 wide a row
        // may reach 299 at most.
        for (int row = 0; row < table->model()->rowCount(); ++row)
            EXPECT_LE(table->visualRect(table->model()->index(row, 0)).right(),
                      table->viewport()->width() - 1);
    }
}

TEST(ContentListTest, AChangeForASnippetThatIsNotListedMovesNoRow) {
    FixtureStore fixture;
    ShownList shown(QYCategoryNode::uncategorizedNode());
    const QStringList before = UUIDsOf(shown.list.displayedSnippets());
    // B is edited in its own window while Uncategorized is shown.
    const QYSnippet::Ptr b = fixture.snippet(SnippetB);
    for (auto type :
         {QYContentListViewController::TitleChanged, QYContentListViewController::ContentOrTagsChanged,
          QYContentListViewController::PinStateChanged}) {
        // B has no row in this list, so its position cannot be looked up. Each kind of change must
        // then leave the rows and their order as they are.
        shown.list.updateSnippetPosition(b, type);
        EXPECT_EQ(UUIDsOf(shown.list.displayedSnippets()), before);
    }
}

TEST(ContentListTest, EditingAnotherSnippetMovesOnlyItsRowToTheTopOfTheUnpinned) {
    FixtureStore fixture;
    // These sort settings bring a snippet that was just edited ahead of the other unpinned ones.
    ShownList shown(QYCategoryNode::allSnippetsNode(), 1, 11);
    const QList<QYSnippet::Ptr> before = shown.list.displayedSnippets();
    ASSERT_EQ(before.size(), 3);
    // Setting the content does not tell the list here, so the next line reports the change to it
    // directly.
    before[2]->fragmentAtIndex(0)->setContent(QStringLiteral("edited now"));
    shown.list.updateSnippetPosition(before[2], QYContentListViewController::ContentOrTagsChanged);
    // The pinned snippet stays in row 0, the edited one goes from row 2 to row 1, and the one that
    // was there moves down to row 2. The lists hold shared pointers, so this compares the snippet
    // objects themselves.
    EXPECT_EQ(shown.list.displayedSnippets(), QList<QYSnippet::Ptr>({before[0], before[2], before[1]}));
}

TEST(ContentListTest, AddingFromTheClipboardNeedsALibraryLikeAdding) {
    // Filled first, so that an empty clipboard cannot be the reason why nothing is added below.
    QApplication::clipboard()->setText(QStringLiteral("from the clipboard"));
    {
        // No library at all: neither command adds anything (and nothing crashes).
        QYContentListViewController list;
        list.addSnippetFromClipboard(QYContentListViewController::Sender::ApplicationDelegate);
        list.addSnippet(QYContentListViewController::Sender::ApplicationDelegate);
        EXPECT_TRUE(list.displayedSnippets().isEmpty());
    }
    FixtureStore fixture;
    // A tag is shown and not a folder, so a new snippet must take on the tag while its folder
    // stays Uncategorized.
    ShownList shown(QYCategoryNode::tagNodeWithTitle(QStringLiteral("swift"), TagSwift));
    const qsizetype count = fixture.store->snippets().size();
    shown.list.addSnippetFromClipboard(QYContentListViewController::Sender::ApplicationDelegate);
    ASSERT_EQ(fixture.store->snippets().size(), count + 1);
    // The store appends new snippets, so the added one is at the end of its list whatever the
    // sorting on screen.
    const QYSnippet::Ptr added = fixture.store->snippets().last();
    EXPECT_EQ(added->fragmentAtIndex(0)->content(), QStringLiteral("from the clipboard"));
    EXPECT_EQ(added->tagUUIDs(), QStringList{TagSwift});
    EXPECT_EQ(added->folderUUID(), QYCategoryNode::UncategorizedUUID);
    // The new snippet must also be listed under the tag and be the whole selection.
    EXPECT_EQ(shown.list.snippetsAtRowIndexes(shown.list.selectedRows()), QList<QYSnippet::Ptr>{added});
}

TEST(ContentListTest, OpenInGitHubOpensOnlyHttpsAddresses) {
    FixtureStore fixture;
    ShownList shown(QYCategoryNode::allSnippetsNode());
    const QYSnippet::Ptr a = fixture.snippet(SnippetA);
    struct Case {
        QString url;
        bool opens;
    } cases[] = {
        {"https://gist.github.com/octocat/aa5a315d61ae9438b18d", true},
        {"http://gist.github.com/octocat/aa5a315d61ae9438b18d", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"quillery://snippet/x/", false},
        {"https://", false},
        {"", false},
    };
    for (const Case& c : cases) {
        a->setGithubHTMLURL(c.url);
        // The beep count keeps running through the test, so each case compares with its value
        // before the call. A refused address adds one beep, an opened one adds none.
        const int beeps = shown.list.beepCount();
        shown.opened.clear();
        shown.list.openInGitHub(SnippetA);
        EXPECT_EQ(shown.opened.size(), c.opens ? 1 : 0) << c.url.toStdString();
        EXPECT_EQ(shown.list.beepCount(), beeps + (c.opens ? 0 : 1)) << c.url.toStdString();
    }
    // An unknown snippet beeps too.
    const int beeps = shown.list.beepCount();
    shown.list.openInGitHub(QStringLiteral("nobody"));
    EXPECT_EQ(shown.list.beepCount(), beeps + 1);
}

TEST(ContentListMenuTest, TheContextMenuTargetsTheClickedRowOrTheSelection) {
    FixtureStore fixture;
    ShownList shown(QYCategoryNode::allSnippetsNode());
    QYContentListViewController& list = shown.list;
    TableViewQuillery::selectRows(list.tableView(), {0, 1});
    // A click inside the selection targets the whole selection, a click outside it just the
    // clicked row. With rows 0 and 1 selected, row 1 gives both, row 2 gives itself, and -1 gives
    // nothing.
    EXPECT_EQ(list.targetRowsForClickedRow(1), QList<int>({0, 1}));
    EXPECT_EQ(list.targetRowsForClickedRow(2), QList<int>{2});
    EXPECT_TRUE(list.targetRowsForClickedRow(-1).isEmpty());

    // Empty space: no row command has a target.
    list.menuNeedsUpdate(-1);
    using platform::CommandId;
    // Rows 0 and 1 are still selected here. The commands are disabled all the same, because the
    // target comes from the click and not from the selection.
    for (const CommandId command : {CommandId::Delete, CommandId::OpenInNewWindow, CommandId::CopyLink,
                                    CommandId::Duplicate, CommandId::Pin, CommandId::CreateGist})
        EXPECT_FALSE(list.validateMenuItem(list.menuAction(command)))
            << platform::commandName(command).data();
    // Sorting concerns the list as a whole and needs no target row.
    EXPECT_TRUE(list.validateMenuItem(list.menuAction(CommandId::SortOptionDidUpdate)));

    // Two rows: pin toggles, copy link wants one row.
    list.menuNeedsUpdate(1);
    EXPECT_TRUE(list.validateMenuItem(list.menuAction(CommandId::Delete)));
    EXPECT_FALSE(list.validateMenuItem(list.menuAction(CommandId::CopyLink)));
    EXPECT_EQ(list.menuAction(CommandId::Pin)->text(), QStringLiteral("Toggle Pin"));
    // The gist snippet A alone: signed out, Update Gist stays disabled; the author is shown.
    TableViewQuillery::selectRows(list.tableView(), {0});
    list.menuNeedsUpdate(0);
    EXPECT_EQ(list.menuAction(CommandId::Pin)->text(), QStringLiteral("Unpin"));
    EXPECT_TRUE(list.validateMenuItem(list.menuAction(CommandId::OpenInGitHub)));
    EXPECT_FALSE(list.validateMenuItem(list.menuAction(CommandId::UpdateGist)));
    EXPECT_TRUE(list.validateMenuItem(list.menuAction(CommandId::UnlinkWithGitHub)));
    EXPECT_TRUE(list.gitHubAuthorItem()->isVisible());
    EXPECT_EQ(list.gitHubAuthorItem()->text(), QStringLiteral("Author: octocat"));
    // The author row is there to be read, so it stays disabled even while it is visible.
    EXPECT_FALSE(list.validateMenuItem(list.gitHubAuthorItem()));
    // C has no gist data: unlink disabled, author hidden.
    list.menuNeedsUpdate(1);
    EXPECT_FALSE(list.validateMenuItem(list.menuAction(CommandId::UnlinkWithGitHub)));
    EXPECT_FALSE(list.gitHubAuthorItem()->isVisible());
}

// Each item of the list's menus sends a command the list performs, under the name its id is spelled
// by; the gist's author and ID rows send none. From the menu bar or a key only Delete and Copy reach
// the list: its menus' other commands need the target an item of its own menus carries.
TEST(ContentListMenuTest, EveryItemSendsACommandTheListPerforms) {
    using platform::CommandId;
    FixtureStore fixture;
    ShownList shown(QYCategoryNode::allSnippetsNode());
    QYContentListViewController& list = shown.list;
    TableViewQuillery::selectRows(list.tableView(), {0});
    list.menuNeedsUpdate(0); // builds the Move To and Change Language submenus
    // The menus still to be visited. Submenus found on the way are appended, so the loop reaches
    // nested items too and ends when the list is empty.
    QList<QMenu*> menus{list.contextualMenu(), list.searchOptionsMenu()};
    int items = 0;
    while (!menus.isEmpty()) {
        for (QAction* item : menus.takeFirst()->actions()) {
            if (item->isSeparator())
                continue;
            // An item that opens a submenu sends no command itself, so its entries are checked in
            // its place.
            if (item->menu()) {
                menus.append(item->menu());
                continue;
            }
            const std::optional<CommandId> command = platform::commandOf(item);
            if (item == list.gitHubAuthorItem() || item == list.gitHubGistIDItem()) {
                EXPECT_EQ(command, std::nullopt);
                continue;
            }
            // Counted so that the test cannot pass with menus that are empty or nearly so; the
            // check after the loop wants at least 20 commands.
            ++items;
            ASSERT_TRUE(command) << item->text().toStdString();
            // The object name must lead back to the same command, which ties the name of the item
            // to the id it carries.
            EXPECT_EQ(platform::commandNamed(item->objectName()), command) << item->text().toStdString();
            // Compact Mode is the View menu's command; the list's item only mirrors it.
            EXPECT_TRUE(list.respondsToCommand(*command) || command == CommandId::ToggleCompactMode)
                << item->objectName().toStdString();
        }
    }
    EXPECT_GE(items, 20);

    // A null item stands for a command from the menu bar or a key. It then acts on the selected
    // row 0.
    EXPECT_TRUE(list.validateCommand(CommandId::Delete, nullptr));
    EXPECT_TRUE(list.validateCommand(CommandId::Copy, nullptr));
    EXPECT_FALSE(list.validateCommand(CommandId::Pin, nullptr));
    EXPECT_FALSE(list.validateCommand(CommandId::Duplicate, nullptr));
    // The same command that was refused with a null item is accepted with the item of the list's
    // own menu, which carries the target.
    EXPECT_TRUE(list.validateCommand(CommandId::Pin, list.menuAction(CommandId::Pin)));
    EXPECT_FALSE(list.respondsToCommand(CommandId::ToggleCompactMode));
    EXPECT_FALSE(list.respondsToCommand(CommandId::AddSnippet));
}

TEST(ContentListTest, DeletingTheSelectedLastRowSelectsTheNewLastRow) {
    FixtureStore fixture;
    SelectionRecorder recorder;
    ShownList shown(QYCategoryNode::allSnippetsNode());
    TableViewQuillery::selectRows(shown.list.tableView(), {2});
    // The announcement of this selection has to arrive before the reset, or it would be counted
    // with those of the deletion.
    deliver();
    recorder.reset();
    // Deletes without asking. The path with the confirmation alert starts at
    // deleteSnippetsAtRowIndexes.
    shown.list.reallyDeleteSnippetsAtRowIndexes({2});
    deliver();
    EXPECT_EQ(UUIDsOf(shown.list.displayedSnippets()), QStringList({SnippetA, SnippetB}));
    // Removing row 2 of three leaves rows 0 and 1, so the old index is past the end and the
    // selection moves to 1.
    EXPECT_EQ(shown.list.selectedRows(), QList<int>{1});
    // One announcement, naming B: a passing empty selection between the removal and the new choice
    // must not be announced.
    ASSERT_EQ(recorder.snippetAnnouncements.size(), 1);
    EXPECT_EQ(UUIDsOf(recorder.snippetAnnouncements.first()), QStringList{SnippetB});
    EXPECT_EQ(fixture.store->snippetWithUUID(SnippetC), nullptr);
}

TEST(ContentListTest, ConfirmedDeletionRemovesTheNamedSnippetsWhenRowsMoveWhileTheAlertIsOpen) {
    // What another window does while the confirmation is up; the list hears of it on the bus.
    struct Case {
        const char* what;
        // Row numbers as they are when the deletion is requested. The expected result is given as
        // UUIDs, since the rows move before the answer.
        QList<int> rows;
        std::function<void(FixtureStore&)> meanwhile;
        QStringList deleted;
    };
    const Case cases[] = {
        {"a snippet added that sorts above the rows",
         {1, 2},
         [](FixtureStore& fixture) {
             // By title "Aardvark" comes before B and C, so it takes row 1 below the pinned A and
             // pushes them to rows 2 and 3. Deleting rows 1 and 2 by number would now remove
             // Aardvark and B.
             auto added =
                 std::make_shared<QYSnippet>(QStringLiteral("Aardvark"), QYCategoryNode::UncategorizedUUID);
             fixture.store->addSnippet(added);
             QYMulticastDelegateHandler::globalHandler().noteSnippetAdded(added, nullptr);
         },
         {SnippetB, SnippetC}},
        {"a renamed snippet moving onto the row",
         {1},
         [](FixtureStore& fixture) {
             // As "Alpha", C sorts before B and the order becomes A, C, B. Row 1, requested while
             // it was B, now shows C, and deleting by number would remove the wrong snippet.
             const QYSnippet::Ptr c = fixture.snippet(SnippetC);
             c->setTitle(QStringLiteral("Alpha"));
             QYMulticastDelegateHandler::globalHandler().noteSnippetTitleChanged(c, nullptr);
         },
         {SnippetB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case deletes snippets, so each starts from a new copy of the library.
        FixtureStore fixture;
        ShownList shown(QYCategoryNode::allSnippetsNode());
        ASSERT_EQ(UUIDsOf(shown.list.displayedSnippets()), QStringList({SnippetA, SnippetB, SnippetC}));
        // The shared pointers keep the deleted snippets readable for the comparison below. A
        // snippet added during the alert is not in this list and so cannot be counted as gone.
        const QList<QYSnippet::Ptr> before = fixture.store->snippets();
        bool answered = false;
        // Replaces the runner set by ShownList. The change is made and delivered before the answer
        // is returned, so the rows have already moved when the deletion goes on.
        shown.list.setAlertRunner([&](QMessageBox*) {
            c.meanwhile(fixture);
            deliver();
            answered = true;
            // The answer that confirms the deletion.
            return 1000;
        });
        shown.list.deleteSnippetsAtRowIndexes(c.rows);
        // The alert need not have run when the call above returns, so the test waits for its
        // answer.
        ASSERT_TRUE(testsupport::waitUntil([&] { return answered; }));
        deliver();

        QStringList gone;
        for (const QYSnippet::Ptr& snippet : before)
            if (!fixture.store->snippetWithUUID(snippet->UUID()))
                gone.append(snippet->UUID());
        // The order of the store is of no interest here. The expected lists are written in
        // ascending order, so sorting makes the two comparable.
        gone.sort();
        EXPECT_EQ(gone, c.deleted);
        // The list must agree with the store after both changes, the one made during the alert and
        // the deletion.
        EXPECT_EQ(shown.list.displayedSnippets().size(), fixture.store->snippets().size());
        for (const QYSnippet::Ptr& snippet : shown.list.displayedSnippets())
            EXPECT_FALSE(c.deleted.contains(snippet->UUID())) << snippet->title().toStdString();
    }
}

TEST(ContentListTest, PinningTwoSnippetsSwapsBothFlags) {
    FixtureStore fixture;
    ShownList shown(QYCategoryNode::allSnippetsNode());
    const QYSnippet::Ptr a = fixture.snippet(SnippetA), c = fixture.snippet(SnippetC);
    // Each snippet is toggled from its own state and not set to a common one: A was pinned and
    // loses the pin, C was not and gains it.
    shown.list.togglePinSnippets({a, c}, QStringLiteral("Contextual Menu"));
    EXPECT_FALSE(a->pinned());
    EXPECT_TRUE(c->pinned());
    // The list is sorted again at once, with C now ahead of the unpinned snippets.
    EXPECT_EQ(shown.list.displayedSnippets().first(), c);
}
