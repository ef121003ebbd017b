// The sidebar: its sections, the selection rule, the rows' counts and icons, and restoring the
// previous run's selection at launch.
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/StateDefaults.h"
#include "browser/CategorySnippets.h"
#include "browser/QYContentListViewController.h"
#include "browser/QYOutlineCellView.h"
#include "browser/QYOutlineView.h"
#include "browser/QYSidebarViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/browser/BrowserTestSupport.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

using namespace browsertest;
using Node = QYCategoryNode::Ptr;

namespace {

// Keeps the order and any duplicates of the nodes, so comparing the result with a list of expected
// UUIDs checks the order as well as the membership.
QStringList UUIDsOf(const QList<Node>& nodes) {
    QStringList result;
    for (const Node& node : nodes)
        result.append(node->UUID());
    return result;
}

// A fresh sidebar over the fixture, loaded the way launching loads it.
struct LoadedSidebar {
    // The providers are set before loadContent() because loading is when the previous selection is
    // restored or refused. deliver() runs before the constructor returns, so a recorder made
    // earlier sees the launch announcement, while one made afterwards sees only what follows.
    explicit LoadedSidebar(bool crashed = false, bool alternate = false) {
        sidebar.setCrashedInLastSessionProvider([crashed] { return crashed; });
        sidebar.setAlternateKeyHeldProvider([alternate] { return alternate; });
        sidebar.resize(260, 700);
        sidebar.loadContent();
        deliver();
    }
    // The tests create their FixtureStore before this struct, so that loading finds the fixture's
    // library and the sidebar is destroyed before the store.
    QYSidebarViewController sidebar;
};

// Writes to the shared StateDefaults, which outlives a single case, so all four values are written
// each time and std::nullopt stands for a value that was not saved. It must run before a
// LoadedSidebar is made. The shortcut flag is needed because a folder and its shortcut carry the
// same UUID.
void saveState(const std::optional<QString>& category, bool shortcut, const std::optional<QString>& snippet,
               const std::optional<QString>& fragment) {
    StateDefaults& state = StateDefaults::shared();
    state.setSelectedCategoryUUID(category);
    state.setSelectedCategoryIsShortcut(shortcut);
    state.setSelectedSnippetUUID(snippet);
    state.setSelectedFragmentUUID(fragment);
}

} // namespace

TEST(SidebarSelectionRuleTest, KeepsNodesOfOneTypeChosenByTheClickThenTheCurrentItem) {
    const Node header = QYCategoryNode::foldersGroupNode();
    const Node all = QYCategoryNode::allSnippetsNode();
    const Node uncategorized = QYCategoryNode::uncategorizedNode();
    const Node f1 = QYCategoryNode::folderNodeWithTitle("F1", "F1");
    const Node f2 = QYCategoryNode::folderNodeWithTitle("F2", "F2");
    const Node t1 = QYCategoryNode::tagNodeWithTitle("T1", "T1");
    const Node t2 = QYCategoryNode::tagNodeWithTitle("T2", "T2");
    // A shortcut reports its target's UUID, so this node and f1 both answer "F1". A comparison of
    // UUIDs alone cannot tell them apart.
    const Node shortcut = QYCategoryNode::shortcutNodeWithTargetUUID("F1");
    // A null clicked or current means that there is none. The type comes from the clicked item,
    // then from the current item if it is among the proposed ones, then from the first selectable
    // item. With {t1, f1} proposed and f2 current, f2 is not proposed, so t1 fixes the type and
    // only T1 stays.
    struct Case {
        const char* name;
        QList<Node> proposed;
        Node clicked, current;
        // UUIDs in the order in which the kept nodes were proposed.
        QStringList expected;
    } cases[] = {
        {"a header alone keeps nothing", {header}, nullptr, nullptr, {}},
        {"the first selectable item fixes the type", {header, f1, t1, f2}, nullptr, nullptr, {"F1", "F2"}},
        {"the clicked item decides", {f1, f2, t1}, t1, f1, {"T1"}},
        {"Ctrl-click on a tag with folders selected", {f1, f2, t2}, t2, nullptr, {"T2"}},
        {"the current item decides when proposed", {f1, t1, t2}, nullptr, t1, {"T1", "T2"}},
        {"the current item is ignored when not proposed", {t1, f1}, nullptr, f2, {"T1"}},
        {"All Snippets stands alone", {all, uncategorized, f1}, nullptr, nullptr, {all->UUID()}},
        {"Uncategorized with All Snippets clicked",
         {all, uncategorized},
         uncategorized,
         nullptr,
         {uncategorized->UUID()}},
        {"shortcuts form a type of their own", {shortcut, f1}, shortcut, nullptr, {"F1"}},
        {"a clicked header does not choose", {header, t1}, header, nullptr, {"T1"}},
    };
    for (const Case& c : cases) {
        const QList<Node> kept =
            QYSidebarViewController::selectionForProposedItems(c.proposed, c.clicked, c.current);
        EXPECT_EQ(UUIDsOf(kept), c.expected) << c.name;
        // Both nodes in this case have the UUID "F1", so the kept one must also be checked for
        // being the shortcut. value(0) gives a null pointer for an empty list, which makes the
        // expectation fail before first() is reached.
        if (QString(c.name).startsWith("shortcuts"))
            EXPECT_TRUE(kept.value(0) && kept.first()->isShortcut()) << c.name;
    }
}

TEST(SidebarTest, SectionsHoldTheStoresOwnNodesAndTagsAreSortedAndCounted) {
    FixtureStore fixture;
    LoadedSidebar loaded;
    QYSidebarViewController& sidebar = loaded.sidebar;
    // No copies: the folder section's children are the store's root folders.
    EXPECT_EQ(sidebar.foldersNode()->childNodes(), fixture.store->rootFolderNodes());
    EXPECT_EQ(sidebar.favoritesNode()->childNodes().size(), 4); // All, Uncategorized, two shortcuts
    EXPECT_TRUE(sidebar.favoritesNode()->childNodes()[0]->isAllSnippets());
    // Row 0 is the section's header, so its first child can be at row 1 only if loading has
    // expanded the section.
    EXPECT_EQ(sidebar.outlineView()->itemAtRow(1), sidebar.favoritesNode()->childNodes()[0]);

    const QHash<QString, qint64> counts =
        QYSidebarViewController::snippetsCountForAllTags(fixture.store->snippets());
    EXPECT_EQ(counts.value(TagSwift), 1);
    EXPECT_EQ(counts.value(TagCafe), 1);
    for (const Node& tag : sidebar.tagsNode()->childNodes())
        EXPECT_EQ(sidebar.itemCountForNode(*tag), 1) << tag->title().toStdString();

    // Titles compare like file names; by count, higher first and equal counts by title.
    const QList<Node> tags{QYCategoryNode::tagNodeWithTitle("tag10", "A"),
                           QYCategoryNode::tagNodeWithTitle("tag2", "B"),
                           QYCategoryNode::tagNodeWithTitle("Alpha", "C")};
    // B and C are tied at 2 so that the order by count has to fall back on the titles.
    const QHash<QString, qint64> tagCounts{{"A", 5}, {"B", 2}, {"C", 2}};
    // Sorted by title this is Alpha, tag2, tag10. The digits compare as numbers; a plain character
    // comparison would put tag10 before tag2.
    EXPECT_EQ(UUIDsOf(QYSidebarViewController::sortedTagNodes(tags, 3, tagCounts)),
              QStringList({"C", "B", "A"}));
    // A leads with 5. C and B both have 2, so Alpha comes before tag2.
    EXPECT_EQ(UUIDsOf(QYSidebarViewController::sortedTagNodes(tags, 4, tagCounts)),
              QStringList({"A", "C", "B"}));

    // A folder is found behind its shortcut unless shortcuts are asked for.
    EXPECT_TRUE(sidebar.categoryNodeWithUUID(FolderPython, false)->isFolder());
    EXPECT_TRUE(sidebar.categoryNodeWithUUID(FolderPython, true)->isShortcut());
    // An unknown UUID gives null rather than a fallback node, so a caller has to check the result
    // before using it.
    EXPECT_EQ(sidebar.categoryNodeWithUUID(QStringLiteral("nothing"), true), nullptr);
}

// Tag counts and folder lists remember answers by the address of a UUID's text: texts that are
// shared, separate copies of one UUID (more than the addresses remembered) and a tag carried twice
// must all count as their UUIDs.
TEST(SidebarTest, TagCountsAndFolderListsGoByUUIDWhetherTextsAreSharedOrNot) {
    const QString tagA = QStringLiteral("TAG-A"), folder = QStringLiteral("FOLDER-1");
    const QYCategoryNode::Ptr root = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Root"), folder);
    const QYCategoryNode::Ptr sub = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Sub"), QStringLiteral("FOLDER-2"));
    root->addChildNode(sub);
    QList<QYSnippet::Ptr> library;
    // The expected folder sizes are tallied while the library is built, independently of the code
    // under test.
    qint64 inRoot = 0, inSub = 0;
    for (int i = 0; i < 6000; ++i) {
        // Shared texts for the first 1000, a fresh copy of the same UUIDs for the rest.
        const bool shared = i < 1000;
        // Copying a QString shares its text, so the copy has to be built from the characters and
        // the length to get a buffer, and thus an address, of its own.
        const QString tag = shared ? tagA : QString(tagA.constData(), tagA.size());
        QString folderUUID = i % 3 == 0 ? folder : i % 3 == 1 ? QStringLiteral("FOLDER-2") : QStringLiteral("OTHER");
        if (!shared)
            folderUUID = QString(folderUUID.constData(), folderUUID.size());
        // The comparison adds 1 or 0. Of the 6000 indexes, 2000 fall to each remainder, so inRoot
        // and inSub both end at 2000 and the last 2000 snippets belong to a folder outside the
        // tree.
        inRoot += i % 3 == 0;
        inSub += i % 3 == 1;
        // Multiples of 500 are all even, so the 12 snippets with a doubled tag take nothing away
        // from the 3000 odd ones. The other even indexes have no tags.
        const QStringList tags = i % 500 == 0 ? QStringList{tag, tag} : i % 2 ? QStringList{tag} : QStringList{};
        library.append(std::make_shared<QYSnippet>(QStringLiteral("s"), QStringLiteral("U%1").arg(i), folderUUID,
                                                   tags, QString(), QString(), QString(), QList<QYSnippetPart::Ptr>(),
                                                   false, QDateTime(), QDateTime()));
    }
    const QHash<QString, qint64> counts = QYSidebarViewController::snippetsCountForAllTags(library);
    // The separate copies of the tag's UUID must all end up under one key; counting by address
    // alone would leave many entries.
    EXPECT_EQ(counts.size(), 1);
    EXPECT_EQ(counts.value(tagA), 3000 + 2 * 12); // odd indexes, and 12 even ones carrying it twice
    // With true the subfolder's snippets are included, giving 2000 + 2000 = 4000; with false only
    // the root's own 2000 remain. The snippets in "OTHER" must appear in neither.
    EXPECT_EQ(CategorySnippets::snippetsInCategoryNode(library, {}, root, true).size(), inRoot + inSub);
    EXPECT_EQ(CategorySnippets::snippetsInCategoryNode(library, {}, root, false).size(), inRoot);
    EXPECT_EQ(CategorySnippets::snippetsInCategoryNode(library, {}, sub, true).size(), inSub);
}

TEST(SidebarCellTest, RowsShowTheIconOfTheirKindAndTagsAloneShowACount) {
    const Node tag = QYCategoryNode::tagNodeWithTitle("T", "T");
    const Node folder = QYCategoryNode::folderNodeWithTitle("F", "F");
    // Zero is a real count and is shown for a tag; only −1 means that there is no count.
    EXPECT_EQ(QYOutlineCellView::countText(*tag, 0), QStringLiteral("0"));
    EXPECT_EQ(QYOutlineCellView::countText(*tag, 12), QStringLiteral("12"));
    EXPECT_EQ(QYOutlineCellView::countText(*folder, -1), QString());
    // Tag shortcuts are handed −1: they show no count rather than "-1".
    EXPECT_EQ(QYOutlineCellView::countText(*QYCategoryNode::shortcutNodeWithTargetUUID("T"), -1), QString());
    EXPECT_EQ(QYOutlineCellView::symbolNameForNode(*QYCategoryNode::allSnippetsNode()),
              QStringLiteral("tray.2"));
    EXPECT_EQ(QYOutlineCellView::symbolNameForNode(*QYCategoryNode::uncategorizedNode()),
              QStringLiteral("doc.on.doc"));
    EXPECT_EQ(QYOutlineCellView::symbolNameForNode(*tag), QStringLiteral("tag"));
    // A header row has no icon, which is expressed as an empty name.
    EXPECT_EQ(QYOutlineCellView::symbolNameForNode(*QYCategoryNode::foldersGroupNode()), QString());
    const Node custom = QYCategoryNode::smartGroupNodeWithTitle("S", "S", QString(), "bolt");
    EXPECT_EQ(QYOutlineCellView::symbolNameForNode(*custom), QStringLiteral("bolt"));
    // A name from library data that is no symbol of ours (or looks like a path) falls back.
    const Node odd = QYCategoryNode::folderNodeWithTitle("O", "O", QString(), "../../etc/passwd");
    EXPECT_EQ(QYOutlineCellView::symbolNameForNode(*odd), QStringLiteral("folder"));
    EXPECT_EQ(QYOutlineCellView::groupTitleLeadingSpace(true), 4);
    EXPECT_EQ(QYOutlineCellView::groupTitleLeadingSpace(false), 2);
}

TEST(SidebarRestorationTest, TheFirstLoadRestoresThePreviousSelectionUnlessItMustNot) {
    FixtureStore fixture;
    const QString allSnippets = QYCategoryNode::AllSnippetsUUID;
    struct Case {
        const char* name;
        bool crashed, alternate;
        std::optional<QString> category;
        bool shortcut;
        QString expectedCategory;
        bool expectShortcut;
        // The same snippet is saved in every case, so an empty string here means that the saved
        // snippet was dropped along with the saved category, not that none was stored.
        QString expectedSnippet;
    } cases[] = {
        {"first launch", false, false, std::nullopt, false, allSnippets, false, QString()},
        {"a saved folder", false, false, FolderPython, false, FolderPython, false, SnippetA},
        {"after a crash", true, false, FolderPython, false, allSnippets, false, QString()},
        {"Alt held", false, true, FolderPython, false, allSnippets, false, QString()},
        {"a saved shortcut", false, false, FolderPython, true, FolderPython, true, SnippetA},
        {"the node is gone", false, false, QStringLiteral("GONE"), false, allSnippets, false, QString()},
    };
    for (const Case& c : cases) {
        // Clears the expansion state before the sidebar loads, so that each case starts as a first
        // launch does and nothing left by an earlier case affects which sections are expanded.
        QYUserDefaults::standardUserDefaults().userDefaults().removeObjectForKey(
            QYSidebarViewController::ExpandedItemsDefaultsKey);
        saveState(c.category, c.shortcut, SnippetA, QStringLiteral("0F000000-0000-4000-8000-000000000002"));
        // Has to exist before the sidebar, because the restored selection is announced while
        // LoadedSidebar is being constructed. A new recorder for each case also keeps the
        // announcements of different cases apart.
        SelectionRecorder recorder;
        LoadedSidebar loaded(c.crashed, c.alternate);
        // An assertion rather than an expectation, since first() below needs a non-empty list. A
        // failure here ends the whole test, including the remaining cases.
        ASSERT_EQ(recorder.categoryAnnouncements.size(), 1) << c.name;
        const QYCategoryNodeList nodes = recorder.categoryAnnouncements.first();
        ASSERT_EQ(nodes.size(), 1) << c.name;
        EXPECT_EQ(nodes.first()->UUID(), c.expectedCategory) << c.name;
        EXPECT_EQ(nodes.first()->isShortcut(), c.expectShortcut) << c.name;
        EXPECT_EQ(recorder.designatedSnippets.first(), c.expectedSnippet) << c.name;
        // Compares pointers: the sidebar must remember the very node it announced, not merely one
        // with the same UUID.
        EXPECT_EQ(loaded.sidebar.lastSelectedCategory(), nodes.first()) << c.name;
        // Every section is expanded on a first launch.
        for (const Node& section : loaded.sidebar.rootItems())
            EXPECT_TRUE(loaded.sidebar.outlineView()->isExpanded(loaded.sidebar.outlineView()->model()->index(
                int(loaded.sidebar.rootItems().indexOf(section)), 0)));
    }
}

TEST(SidebarTest, ClickingThroughTheOutlineAnnouncesOneTypeAtATime) {
    FixtureStore fixture;
    LoadedSidebar loaded;
    QYSidebarViewController& sidebar = loaded.sidebar;
    // Created after loading, so the launch announcement is not recorded and the count below covers
    // only the selections made here.
    SelectionRecorder recorder;
    const Node work = sidebar.categoryNodeWithUUID(FolderWork, false);
    const Node swift = sidebar.categoryNodeWithUUID(TagSwift, false);
    // Proposes a folder and a tag together. The selection can hold only one type, so the folder
    // stays and the tag is dropped.
    sidebar.outlineView()->selectItems({work, swift});
    deliver();
    ASSERT_EQ(recorder.categoryAnnouncements.size(), 1);
    EXPECT_EQ(UUIDsOf(recorder.categoryAnnouncements.first()), QStringList{FolderWork});
    // A header is never selected; the selection stays.
    sidebar.outlineView()->selectItems({sidebar.tagsNode()});
    // Gives an unwanted announcement the chance to arrive; without this the unchanged count below
    // would prove nothing.
    deliver();
    EXPECT_EQ(recorder.categoryAnnouncements.size(), 1);
    EXPECT_EQ(UUIDsOf(sidebar.outlineView()->selectedItems()), QStringList{FolderWork});
}

TEST(SidebarTest, ARestoredLibraryShowsItsSnippetsInTheListOfTheKeptSelection) {
    FixtureStore fixture;
    // Made before SnippetC is removed from the open library, because the restore at the end has to
    // bring that snippet back.
    const QString backup = storetest::copyFixture(fixture.dir, QStringLiteral("backup.quillerylibrary"));
    // Clears all saved values so that a selection stored by an earlier test cannot steer this
    // launch.
    saveState(std::nullopt, false, std::nullopt, std::nullopt);
    // The test never connects the list to the sidebar directly; the list has to follow the
    // selection by itself.
    QYContentListViewController list;
    list.resize(400, 600);
    LoadedSidebar loaded;
    QYSidebarViewController& sidebar = loaded.sidebar;
    sidebar.outlineView()->selectItems({sidebar.categoryNodeWithUUID(QYCategoryNode::UncategorizedUUID, false)});
    deliver();
    ASSERT_EQ(list.displayedSnippets().size(), 1);
    EXPECT_EQ(list.displayedSnippets().first()->UUID(), SnippetC);

    // Everything listed deleted, then the backup restored over the library.
    const QYSnippetList removed{fixture.snippet(SnippetC)};
    fixture.store->removeSnippetsFromArray(removed);
    // The test sends the announcement itself, and only after the store has changed, so that
    // whoever reads the store in response finds the new contents.
    QYMulticastDelegateHandler::globalHandler().noteSnippetsRemoved(removed, nullptr);
    deliver();
    // Shows that the list was really emptied, so that the single snippet found later must come
    // from the restore.
    ASSERT_TRUE(list.displayedSnippets().isEmpty());
    platform::Error error;
    ASSERT_TRUE(fixture.store->replaceCurrentLibraryWithContentsAtURL(backup, &error));
    QYMulticastDelegateHandler::globalHandler().noteApplicationLibraryReloaded(nullptr);
    deliver();

    // The selection has to survive the replacement of the whole library, which is why it is
    // compared by UUID.
    EXPECT_EQ(UUIDsOf(sidebar.outlineView()->selectedItems()), QStringList{QYCategoryNode::UncategorizedUUID});
    ASSERT_EQ(list.displayedSnippets().size(), 1);
    EXPECT_EQ(list.displayedSnippets().first()->UUID(), SnippetC);
    // Compares pointers. The UUID check above would also pass for the old object, which is still
    // alive in removed; the list must show the one that belongs to the reloaded store.
    EXPECT_EQ(list.displayedSnippets().first(), fixture.snippet(SnippetC));
}

// A title too long for its row ends inside the selection box: a selected row's light title must
// never run past the box onto the sidebar's background.
TEST(SidebarCellTest, ALongTitleEndsInsideTheSelectionBox) {
    FixtureStore fixture;
    LoadedSidebar loaded;
    QYOutlineView* view = loaded.sidebar.outlineView();
    QModelIndex uncategorized;
    // Searches the children of each section for the displayed title. The outer loop stops once the
    // index is valid, which the assertion below relies on.
    for (int section = 0; section < view->model()->rowCount() && !uncategorized.isValid(); ++section) {
        const QModelIndex parent = view->model()->index(section, 0);
        for (int row = 0; row < view->model()->rowCount(parent); ++row) {
            const QModelIndex index = view->model()->index(row, 0, parent);
            if (view->model()->data(index).toString() == QStringLiteral("Uncategorized"))
                uncategorized = index;
        }
    }
    ASSERT_TRUE(uncategorized.isValid());
    // Much narrower than the 260 given to the sidebar, so that the title does not fit and has to
    // be cut.
    const QSize size(110, 28);
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage has undefined contents. The white fill also serves as the marker for untouched
    // pixels in the scan below.
    image.fill(Qt::white);
    QStyleOptionViewItem option;
    // initFrom() also sets the rectangle and the state from the view, so both are overwritten
    // afterwards, not before. The state leaves out State_Selected, since a painted selection box
    // would be taken for part of the title.
    option.initFrom(view);
    option.rect = QRect(QPoint(0, 0), size);
    option.state = QStyle::State_Enabled;
    {
        // The enclosing block destroys the painter, which ends painting before the pixels are
        // read.
        QPainter painter(&image);
        view->itemDelegate()->paint(&painter, option, uncategorized);
    }
    // Guards against an empty pass: if nothing were painted, the loop would find no pixel to
    // object to.
    bool drawn = false;
    for (int x = 0; x < size.width(); ++x)
        for (int y = 0; y < size.height(); ++y)
            if (image.pixelColor(x, y) != QColor(Qt::white)) {
                drawn = true;
                EXPECT_LT(x, size.width() - QYOutlineCellView::titleTrailingSpace) << "at " << x << "," << y;
                // One stray pixel is enough to fail. Returning here avoids a separate failure
                // message for every further pixel of an overlong title.
                if (x >= size.width() - QYOutlineCellView::titleTrailingSpace)
                    return;
            }
    EXPECT_TRUE(drawn);
}
