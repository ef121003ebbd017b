// Shaping the sidebar: new names and folders, shortcuts, renaming, deleting with its
// confirmations and the row chosen afterwards, the filter, the context menu and drops.
#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Views/VibrantSearchField.h"
#include "browser/QYOutlineCellView.h"
#include "browser/QYOutlineView.h"
#include "browser/QYSidebarViewController.h"
#include "browser/SidebarOutlineModel.h"
#include "browser/SnippetPasteboardItems.h"
#include "browser/UI/ChangeIconViewModel.h"
#include "browser/UI/ChangeIconWindowController.h"
#include "tests/browser/BrowserTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QToolButton>

#include "platform/appkit/Command.h"

#include <gtest/gtest.h>

using namespace browsertest;
using Node = QYCategoryNode::Ptr;

namespace {

QStringList titlesOf(const QList<Node>& nodes) {
    QStringList titles;
    for (const Node& node : nodes)
        titles.append(node->title());
    return titles;
}

// What the bus delivers of the sidebar's editing events.
class EditRecorder : public QYMulticastDelegate {
public:
    // The handler is global and is given a plain pointer, so the destructor must take it out
    // again. Tests declare the recorder after the Sidebar, whose constructor loads and delivers
    // first, so the lists begin without the events of loading.
    EditRecorder() { QYMulticastDelegateHandler::globalHandler().addDelegate(this); }
    ~EditRecorder() override { QYMulticastDelegateHandler::globalHandler().removeDelegate(this); }
    void folderDidAdd(const QYEventSender&, const Node& folder, const Node&, quint64 index) override {
        added.append({folder->title(), qint64(index)});
    }
    void folderDidRename(const QYEventSender&, const Node& folder) override {
        renamed.append(folder->title());
    }
    void tagDidRename(const QYEventSender&, const Node& tag) override { renamed.append(tag->title()); }
    void foldersDidRemove(const QYEventSender&, const QYCategoryNodeList& folders) override {
        foldersRemoved.append(titlesOf(folders));
    }
    void tagsDidRemove(const QYEventSender&, const QYCategoryNodeList& tags) override {
        tagsRemoved.append(titlesOf(tags));
    }
    void snippetsCategoryDidChange(const QYEventSender&, const QYSnippetList& snippets) override {
        categoryChanges.append(snippets);
    }
    void snippetsTagsDidChange(const QYEventSender&, const QYSnippetList& snippets) override {
        tagChanges.append(snippets);
    }
    void categorySelectionDidChange(const QYEventSender&, const QYCategoryNodeList& nodes, const QString&,
                                    const QString&) override {
        selections.append(titlesOf(nodes));
    }
    // Each event appends one entry, so the outer size counts events and the inner size counts what
    // one event carried. Two snippets retagged together give tagChanges.size() == 1 and
    // tagChanges[0].size() == 2, while two separate events would give 2 and 1.
    QList<QPair<QString, qint64>> added;
    QStringList renamed;
    QList<QStringList> foldersRemoved, tagsRemoved, selections;
    QList<QYSnippetList> categoryChanges, tagChanges;
};

// A sidebar with its outside inputs replaced: crash state, Alt key and modal alerts come from this
// struct. Tests create a FixtureStore before it, because the constructor already loads the
// content. The callbacks capture this, so an instance must stay where it was built.
struct Sidebar {
    Sidebar() {
        sidebar.setCrashedInLastSessionProvider([] { return false; });
        sidebar.setAlternateKeyHeldProvider([this] { return alternate; });
        // Stands in for running the message box, which would block the test until someone clicked.
        // The response is read at the time of the call, so a test can cancel one deletion and
        // confirm the next by changing the field in between.
        sidebar.setModalAlertRunner([this](QMessageBox* alert) {
            alerts.append({alert->text(), alert->informativeText()});
            return response;
        });
        sidebar.resize(280, 900);
        sidebar.show();
        sidebar.loadContent();
        // Row numbers used in the tests count subfolders too, which have rows only while their
        // parents are expanded.
        sidebar.outlineView()->expandAll();
        deliver();
    }
    // Looks up by UUID, so the tests also use it for tags and Smart Groups.
    Node folder(const QString& UUID) const { return sidebar.categoryNodeWithUUID(UUID, false); }
    // Gives null for a name that is no command. Callers use the result directly, so a selector
    // must be spelled exactly as the command is named.
    QAction* action(const QString& selector) const {
        const std::optional<platform::CommandId> command = platform::commandNamed(selector);
        return command ? sidebar.contextualMenuAction(*command) : nullptr;
    }
    // Ask again after each change of the tree: a row number is just the node's present position
    // and shifts when anything above it comes or goes.
    int row(const Node& node) const { return sidebar.outlineView()->rowForItem(node.get()); }

    QYSidebarViewController sidebar;
    bool alternate = false;
    // For the delete alerts the first button confirms and the second cancels, so a test that sets
    // nothing agrees to every deletion.
    int response = AlertQuillery::FirstButtonReturn;
    QList<QPair<QString, QString>> alerts;
};

// Delivers twice because the event processing in between can run delayed work that posts new
// events, and those would otherwise still be waiting when the test looks at the recorder.
void settle() {
    deliver();
    testsupport::processEvents(std::chrono::milliseconds(150));
    deliver();
}

} // namespace

TEST(SidebarEditingTest, NewNamesCountUpFromTwoAndCompareExactly) {
    const Node parent = QYCategoryNode::foldersGroupNode();
    // The lowest free number wins, not one past the highest: with "untitled folder" and "untitled
    // folder 3" taken the answer is "untitled folder 2". The number 1 is never written, as the
    // bare name fills that place.
    struct Case {
        QStringList taken;
        QString expected;
    } cases[] = {
        {{}, "untitled folder"},
        {{"untitled folder"}, "untitled folder 2"},
        {{"untitled folder", "untitled folder 2"}, "untitled folder 3"},
        {{"untitled folder", "untitled folder 3"}, "untitled folder 2"},
        {{"Untitled Folder", "UNTITLED FOLDER 2"}, "untitled folder"}, // case counts
    };
    for (const Case& c : cases) {
        // The same group node serves all the cases, so the children of the case before must go
        // first or their names would count as taken.
        for (const Node& child : parent->childNodes())
            parent->removeChildNode(child);
        for (const QString& title : c.taken)
            parent->addChildNode(QYCategoryNode::folderNodeWithTitle(title));
        EXPECT_EQ(QYSidebarViewController::newNameInParent(*parent, "untitled folder"), c.expected)
            << c.taken.join(", ").toStdString();
    }
}

TEST(SidebarEditingTest, AddingFoldersNamesSavesAnnouncesAndSortsWhenAsked) {
    FixtureStore fixture;
    Sidebar s;
    EditRecorder recorder;
    const Node work = s.folder(FolderWork);
    // The command reads its target from the action's data, and the new folder goes right behind
    // that target. Work is at index 0, so the first call puts "untitled folder" at 1; the second
    // call still aims at Work, puts "untitled folder 2" at 1 and pushes the first to 2.
    s.action("addFolder")->setData(QVariant::fromValue(work));
    s.sidebar.addFolder(s.action("addFolder"));
    s.sidebar.addFolder(s.action("addFolder"));
    deliver();
    EXPECT_EQ(titlesOf(s.sidebar.foldersNode()->childNodes()),
              QStringList({"Work", "untitled folder 2", "untitled folder", "Personal"}));
    // The sidebar shows its own nodes, so the store is compared separately to prove that the new
    // order was saved.
    EXPECT_EQ(titlesOf(fixture.store->rootFolderNodes()), titlesOf(s.sidebar.foldersNode()->childNodes()));
    ASSERT_EQ(recorder.added.size(), 2);
    EXPECT_EQ(recorder.added[1], qMakePair(QString("untitled folder 2"), qint64(1)));
    // The new folder is selected and being renamed.
    EXPECT_EQ(s.sidebar.outlineView()->selectedItem()->title(), "untitled folder 2");
    EXPECT_EQ(s.sidebar.outlineView()->editedItem(), s.sidebar.outlineView()->selectedItem());

    // Nested: first child of the folder; with automatic sorting, at the sorted place.
    QYUserDefaults::standardUserDefaults().setAutomaticallySortFoldersAndSmartGroups(true);
    // Python already holds Scripts. Placed first, the new folder would come before it; sorted,
    // "Scripts" precedes "untitled folder", so the expected order can come only from the sorting.
    s.action("addNestedFolder")->setData(QVariant::fromValue(s.folder(FolderPython)));
    s.sidebar.addNestedFolder(s.action("addNestedFolder"));
    EXPECT_EQ(titlesOf(s.folder(FolderPython)->childNodes()), QStringList({"Scripts", "untitled folder"}));
    // The defaults object is shared by the whole process, so the setting has to be switched off
    // again or later tests would sort their folders too.
    QYUserDefaults::standardUserDefaults().setAutomaticallySortFoldersAndSmartGroups(false);

    // Without one selected folder the nested command refuses.
    s.sidebar.outlineView()->selectAllSnippetsRow();
    const qsizetype before = s.sidebar.foldersNode()->childNodes().size();
    // A null action names no node, which leaves the selection to decide, and the All Snippets row
    // is not a folder to nest in.
    s.sidebar.addNestedFolder(nullptr);
    EXPECT_EQ(s.sidebar.foldersNode()->childNodes().size(), before);
}

TEST(SidebarEditingTest, RenamingRefusesEmptyNamesAndTagNamesTakenIgnoringCaseAndAccents) {
    FixtureStore fixture;
    Sidebar s;
    EditRecorder recorder;
    const Node swift = s.folder(TagSwift);
    const Node work = s.folder(FolderWork);
    using Outcome = QYOutlineCellView::RenameOutcome;
    // The rows run in order on the same two nodes, so each starts from the title the one before
    // left behind. "swift" must be tried as unchanged before it becomes "Swift". The last field is
    // the title after the attempt, which for a refused name is the old one.
    struct Case {
        Node node;
        QString title;
        Outcome outcome;
        QString kept;
    } cases[] = {
        {swift, "", Outcome::Refused, "swift"},
        {swift, "swift", Outcome::Unchanged, "swift"},
        {swift, "CAFE", Outcome::DuplicateTag, "swift"},
        {swift, "Swift", Outcome::Renamed, "Swift"},      // its own name in another case
        {work, "Personal", Outcome::Renamed, "Personal"}, // folders may share names
    };
    for (const Case& c : cases) {
        // The sidebar is passed along so that its alert runner can report a taken name. Of the
        // five attempts just "CAFE" raises an alert; the empty name is refused silently, which is
        // why one alert is expected further down.
        EXPECT_EQ(QYOutlineCellView::controlTextDidEndEditing(c.node, c.title, &s.sidebar), c.outcome)
            << c.title.toStdString();
        EXPECT_EQ(c.node->title(), c.kept);
    }
    // The rename command selects the node and opens its title field a moment later.
    QAction rename;
    rename.setData(QVariant::fromValue(work));
    s.sidebar.rename(&rename);
    // Everything after this needs the open editor, so the test stops here if it does not appear.
    ASSERT_TRUE(testsupport::waitUntil([&] { return s.sidebar.outlineView()->editedItem() == work; }));
    EXPECT_EQ(s.sidebar.outlineView()->selectedItem(), work);
    // The editor is found through the keyboard focus, which also proves that the user could type
    // at once. It shows "Personal" because the table above has already renamed Work.
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "Personal");
    // Aborting closes the open field once: a second close of the same editor makes the view warn.
    static QStringList abortWarnings;
    // A message handler is a plain function pointer, so its lambda can capture nothing and needs a
    // static list to write to. The list outlives the test, hence the clearing for repeated runs in
    // one process.
    abortWarnings.clear();
    // While installed, the handler swallows all Qt messages of the process. It is put back right
    // after the one call under test and before the checks, so nothing can leave the test with it
    // still in place.
    const QtMessageHandler previousHandler =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtWarningMsg)
                abortWarnings.append(message);
        });
    s.sidebar.outlineView()->abortEditingForAllCells();
    qInstallMessageHandler(previousHandler);
    EXPECT_EQ(abortWarnings, QStringList());
    EXPECT_EQ(s.sidebar.outlineView()->editedItem(), nullptr);
    ASSERT_EQ(s.alerts.size(), 1);
    EXPECT_TRUE(s.alerts[0].first.contains("CAFE") && s.alerts[0].first.contains("is already taken"));
    deliver();
    // The bus posts each event from its concurrent queue: two renames made one right after the
    // other may arrive in either order.
    QStringList renamed = recorder.renamed;
    renamed.sort();
    EXPECT_EQ(renamed, QStringList({"Personal", "Swift"}));
    // The rename is saved: the store's tags follow.
    bool found = false;
    for (const auto& tag : fixture.store->tags())
        found = found || tag->title() == "Swift";
    EXPECT_TRUE(found);
}

TEST(SidebarEditingTest, ShortcutsReplaceTheirOldPlaceAndKeepTheNodesOrder) {
    FixtureStore fixture;
    Sidebar s;
    // Favorites: All, Uncategorized, → Python, → Swift gists.
    s.sidebar.createShortcutForNodes({s.folder(FolderPython), s.folder(FolderWork)},
                                     s.sidebar.favoritesNode()->childNodes().size());
    QStringList uuids;
    for (const Node& node : s.sidebar.favoritesNode()->childNodes())
        uuids.append(node->UUID());
    // mid(2) leaves out the fixed rows All and Uncategorized; a shortcut carries the UUID of what
    // it points to. The call asked for index 4, the end of the list. Python's old shortcut at
    // index 2 goes away, so everything behind it moves up by one and the pair lands at 3 and 4, in
    // the order given.
    EXPECT_EQ(uuids.mid(2), QStringList({SmartGroup, FolderPython, FolderWork}));
    // The store counts shortcuts alone, without the two fixed rows: the Smart Group, Python and
    // Work.
    EXPECT_EQ(fixture.store->shortcutNodes().size(), 3);
}

TEST(SidebarEditingTest, TheSixDeleteConfirmationsNameWhatIsDeleted) {
    const Node f1 = QYCategoryNode::folderNodeWithTitle("Work");
    const Node f2 = QYCategoryNode::folderNodeWithTitle("Home");
    const Node t1 = QYCategoryNode::tagNodeWithTitle("swift");
    const Node t2 = QYCategoryNode::tagNodeWithTitle("ios");
    const Node g1 = QYCategoryNode::smartGroupNodeWithTitle("Recent");
    const Node g2 = QYCategoryNode::smartGroupNodeWithTitle("Old");
    // Every text ends with the same warning, joined by a space, so the table lists only the part
    // that differs.
    const QString undo = " " + AlertQuillery::standardCannotUndoText();
    const QString uncategorized = localizedQuoted("Uncategorized");
    struct Case {
        QList<Node> nodes;
        QString message, info;
    } cases[] = {
        {{f1},
         "Are you sure you want to delete " + localizedQuoted("Work") + "?",
         "All snippets in the deleted folder will be moved to " + uncategorized + "."},
        {{t1},
         "Are you sure you want to delete " + localizedQuoted("swift") + "?",
         "This tag will be removed from all snippets."},
        {{g1},
         "Are you sure you want to delete " + localizedQuoted("Recent") + "?",
         "Deleting a Smart Group will not affect its content."},
        {{f1, f2},
         "Are you sure you want to delete the 2 selected folders?",
         "All snippets in the deleted folders will be moved to " + uncategorized + "."},
        {{t1, t2},
         "Are you sure you want to delete the 2 selected tags?",
         "The tags will be deleted and removed from all snippets."},
        {{g1, g2},
         "Are you sure you want to delete the 2 selected Smart Groups?",
         "Deleting a Smart Group will not affect its content."},
    };
    for (const Case& c : cases) {
        // The wording depends on the type and on the count: one node is named in quotes, while
        // several are given as a number with the plural of their type. The function is static and
        // needs neither a store nor a sidebar.
        const auto [message, info] = QYSidebarViewController::deleteConfirmationTexts(c.nodes);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(info, c.info + undo);
    }
    // Refused are an empty list, a mix of types, for which none of the wordings above would fit,
    // and the built-in All Snippets node.
    EXPECT_FALSE(QYSidebarViewController::canDeleteNodes({}));
    EXPECT_FALSE(QYSidebarViewController::canDeleteNodes({f1, t1}));
    EXPECT_FALSE(QYSidebarViewController::canDeleteNodes({QYCategoryNode::allSnippetsNode()}));
}

TEST(SidebarDeletingTest, DeletingAFolderRehomesItsTreeRemovesShortcutsAndPostsOneEventOfEach) {
    FixtureStore fixture;
    Sidebar s;
    EditRecorder recorder;
    const Node work = s.folder(FolderWork);
    s.sidebar.outlineView()->selectItem(work);
    // Kept from before the deletion as the reference for the row check at the end.
    const int workRow = s.row(work);
    settle();
    recorder.selections.clear();

    s.response = AlertQuillery::SecondButtonReturn; // Cancel first: nothing changes
    s.sidebar.deleteNodes({work});
    settle();
    ASSERT_EQ(s.alerts.size(), 1);
    EXPECT_EQ(s.sidebar.foldersNode()->childNodes().size(), 2);

    s.response = AlertQuillery::FirstButtonReturn;
    // The same call as before; only the alert's answer has changed, so the effects below come from
    // confirming.
    s.sidebar.deleteNodes({work});
    settle();
    EXPECT_EQ(titlesOf(fixture.store->rootFolderNodes()), QStringList({"Personal"}));
    // Snippets of Python (a subfolder) and Scripts (below it) moved; the shortcut to Python went.
    EXPECT_EQ(fixture.snippet(SnippetA)->folderUUID(), QYCategoryNode::UncategorizedUUID);
    EXPECT_EQ(fixture.snippet(SnippetB)->folderUUID(), QYCategoryNode::UncategorizedUUID);
    // The two snippets come from different folders of the deleted tree, yet they arrive together
    // in one event. Listeners can therefore refresh once for a whole deletion.
    ASSERT_EQ(recorder.categoryChanges.size(), 1);
    EXPECT_EQ(recorder.categoryChanges[0].size(), 2);
    // Only the folder that was asked for is announced. Python and Scripts go with it but are not
    // listed, so a listener must not expect an event entry for each subfolder.
    EXPECT_EQ(recorder.foldersRemoved, QList<QStringList>({{"Work"}}));
    ASSERT_EQ(fixture.store->shortcutNodes().size(), 1);
    EXPECT_EQ(fixture.store->shortcutNodes()[0]->UUID(), SmartGroup);
    // The row that now follows the deleted one is selected (one shortcut row above went too).
    EXPECT_EQ(s.sidebar.outlineView()->selectedItem()->title(), "Personal");
    // Before: 0 Favorites, 1 All, 2 Uncategorized, 3 and 4 the shortcuts, 5 Folders, 6 Work. The
    // shortcut to Python and the tree of Work are gone afterwards, so the Folders header is at 4
    // and Personal at 5, one less than Work had.
    EXPECT_EQ(s.row(s.sidebar.outlineView()->selectedItem()), workRow - 1);
}

TEST(SidebarDeletingTest, DeletingATagUntagsSnippetsInOrderAndShortcutsGoSilently) {
    FixtureStore fixture;
    Sidebar s;
    EditRecorder recorder;
    const QStringList before = fixture.snippet(SnippetA)->tagUUIDs();
    // deleteTags() is the step behind the confirmation: called directly it asks nothing, which the
    // check for no alerts at the end of this test relies on as well.
    s.sidebar.deleteTags({s.folder(TagSwift)});
    settle();
    EXPECT_EQ(fixture.snippet(SnippetA)->tagUUIDs(), QStringList({TagIos}));
    ASSERT_EQ(recorder.tagChanges.size(), 1);
    // Only the snippet that carried the tag is in the event, not every snippet of the library.
    EXPECT_EQ(recorder.tagChanges[0].size(), 1);
    EXPECT_EQ(recorder.tagsRemoved, QList<QStringList>({{"swift"}}));
    EXPECT_NE(before, fixture.snippet(SnippetA)->tagUUIDs());

    // Shortcuts are removed without asking.
    const Node shortcut = s.sidebar.favoritesNode()->childNodes()[2];
    // Index 2 is the first shortcut, behind the two fixed rows. Four children become three, and
    // the folder it points to is not part of the deletion.
    s.sidebar.deleteNodes({shortcut});
    EXPECT_TRUE(s.alerts.isEmpty());
    EXPECT_EQ(s.sidebar.favoritesNode()->childNodes().size(), 3);
}

TEST(SidebarDeletingTest, TheNearestItemSkipsOnlyHeadersAndFallsBack) {
    FixtureStore fixture;
    Sidebar s;
    QYOutlineView* outline = s.sidebar.outlineView();
    // Rows: 0 Favorites, 1 All, 2 Uncategorized, 3 →Python, 4 →Swift gists, 5 Folders, 6 Work,
    // 7 Python, 8 Scripts, 9 Personal, 10 Smart Groups, 11 Swift gists, 12 Tags, 13… tags.
    ASSERT_EQ(outline->itemAtRow(10)->nodeType(), quint64(QYCategoryNode::Group));
    // The proposed values are literal row numbers, so they hold only for the fully expanded
    // fixture listed above; the check on row 10 catches a shift. The answer is the return value,
    // and selected is the title chosen, empty when nothing was.
    struct Case {
        int proposed;
        quint64 type;
        bool fallback;
        bool answer;
        QString selected;
    } cases[] = {
        {6, QYCategoryNode::Folder, true, true, "Work"},
        {10, QYCategoryNode::SmartGroup, true, true, "Swift gists"}, // over the header below
        {10, QYCategoryNode::Folder, true, true, "Personal"},        // over the header above
        {2, QYCategoryNode::Tag, false, false, QString()},           // stopped by other nodes
        {2, QYCategoryNode::Tag, true, true, "All Snippets"},
        {99, QYCategoryNode::Tag, true, true, outline->itemAtRow(outline->numberOfRows() - 1)->title()},
    };
    // Row 10 is a header and is stepped over in both directions: a Smart Group is found at 11, a
    // folder at 9. From row 2 no tag can be reached past the other nodes, so the fallback flag
    // decides between no selection and All Snippets. Row 99 lies beyond the end and is brought
    // back to the last row.
    for (const Case& c : cases) {
        // Without this a search that selects nothing would still show the selection of the case
        // before.
        outline->selectionModel()->clearSelection();
        EXPECT_EQ(s.sidebar.selectNearestItemWithProposedIndex(c.proposed, c.type, c.fallback), c.answer)
            << c.proposed;
        // value(0) gives a null node for an empty selection instead of reading out of range, and
        // the next line turns that into the empty title expected when the answer is false.
        const Node selected = outline->selectedItems().value(0);
        EXPECT_EQ(selected ? selected->title() : QString(), c.selected) << c.proposed;
    }
}

TEST(SidebarFilterTest, TypingFiltersTitlesAndExpandsTheWayToThem) {
    FixtureStore fixture;
    Sidebar s;
    // Work › Old Tasks and a folder Tasks beside it.
    const Node work = s.folder(FolderWork);
    // The parent's own title must not contain the search text, so that Work can stay visible only
    // as the way to a match.
    work->addChildNode(QYCategoryNode::folderNodeWithTitle("Old Tasks"));
    s.sidebar.foldersNode()->addChildNode(QYCategoryNode::folderNodeWithTitle("Tasks"));
    s.sidebar.outlineView()->selectItem(s.folder(FolderPersonal));
    settle();

    s.sidebar.searchField()->setText("t");
    // Setting the text from code does not tell the field's delegate, so the change is reported by
    // hand, as typing would.
    s.sidebar.controlTextDidChange(s.sidebar.searchField());
    s.sidebar.searchField()->setText("ta");
    s.sidebar.controlTextDidChange(s.sidebar.searchField());
    EXPECT_FALSE(s.sidebar.isSearching()); // debounced
    ASSERT_TRUE(testsupport::waitUntil([&] { return s.sidebar.isSearching(); }));
    // Two changes came in quick succession, and the search that took effect is the one for the
    // latest text.
    EXPECT_EQ(*s.sidebar.searchQuery(), "ta");
    QStringList rows;
    for (int row = 0; row < s.sidebar.outlineView()->numberOfRows(); ++row)
        rows.append(s.sidebar.outlineView()->itemAtRow(row)->title());
    // "ta" is found in "Old Tasks" and "Tasks". Work matches nothing itself but stays as the
    // parent of a match, while Personal and both shortcuts are gone. The section headers and the
    // two fixed rows remain even where nothing below them matches, as with Smart Groups and Tags.
    EXPECT_EQ(rows, QStringList({"Favorites", "All Snippets", "Uncategorized", "Folders", "Work", "Old Tasks",
                                 "Tasks", "Smart Groups", "Tags"}));
    // The selected folder is filtered away: no selection, nothing announced.
    EXPECT_TRUE(s.sidebar.outlineView()->selectedItems().isEmpty());
    // Commands that change nodes are refused while filtering.
    const qsizetype folders = s.sidebar.foldersNode()->childNodes().size();
    s.sidebar.addFolder(nullptr);
    EXPECT_EQ(s.sidebar.foldersNode()->childNodes().size(), folders);
    // Row 4 of the filtered list is Work, a folder that could normally be renamed. Preparing the
    // menu for it first makes sure that the refusal comes from the filter and not from a missing
    // target.
    s.sidebar.menuNeedsUpdate(4);
    EXPECT_FALSE(s.sidebar.validateMenuItem(s.action("rename")));

    // Escape clears; the selection comes back.
    s.sidebar.searchField()->clearField(nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !s.sidebar.isSearching(); }));
    EXPECT_EQ(s.sidebar.outlineView()->selectedItem(), s.folder(FolderPersonal));
    // The filtered list had 9 rows, so more than 12 means that the whole tree is back.
    EXPECT_GT(s.sidebar.outlineView()->numberOfRows(), 12);
}

TEST(SidebarMenuTest, TheContextMenuIsPreparedForWhatWasClicked) {
    FixtureStore fixture;
    Sidebar s;
    QYOutlineView* outline = s.sidebar.outlineView();
    // The folder is added to the node directly, without the command, so the sidebar has to be
    // told: the folders are updated and the content is loaded again. The nodes used below are
    // looked up after that.
    s.sidebar.foldersNode()->addChildNode(QYCategoryNode::folderNodeWithTitle("Third"));
    s.sidebar.updateFolders();
    s.sidebar.loadContent();
    outline->expandAll();
    const Node work = s.folder(FolderWork), personal = s.folder(FolderPersonal);
    const Node third = s.sidebar.foldersNode()->childNodes().last();
    outline->selectItems({work, personal, third});
    // A menu item carries either a list of nodes or a single one, and this reads both into titles.
    // A null node or no data gives an empty list, which stands for an item without a target.
    auto nodesOf = [&](const QString& selector) {
        const QVariant data = s.action(selector)->data();
        if (data.canConvert<QList<Node>>())
            return titlesOf(data.value<QList<Node>>());
        return data.canConvert<Node>() && data.value<Node>() ? QStringList{data.value<Node>()->title()}
                                                             : QStringList();
    };
    // Object names are the command names that action() takes. They are collected in menu order, so
    // comparing the lists checks the order of the items as well as their presence.
    auto shown = [&] {
        QStringList visible;
        for (QAction* action : s.sidebar.contextualMenu()->actions())
            if (action->isVisible() && !action->isSeparator())
                visible.append(action->objectName());
        return visible;
    };

    // One of three selected folders: every item for all three.
    s.sidebar.menuNeedsUpdate(s.row(personal));
    EXPECT_EQ(nodesOf("delete"), QStringList({"Work", "Personal", "Third"}));
    // A new folder goes behind one particular folder, so this item gets just the last of the
    // three, while delete gets them all. Rename works on one node and is left without any.
    EXPECT_EQ(nodesOf("addFolder"), QStringList({"Third"}));
    EXPECT_EQ(nodesOf("rename"), QStringList());
    EXPECT_EQ(shown(), QStringList({"addFolder", "changeIcon", "defaultLanguageMenuItem", "createShortcut",
                                    "delete"}));

    // An unselected folder: that folder only, the selection untouched; Alt swaps in the nested item.
    s.sidebar.menuNeedsUpdate(s.row(s.folder(FolderPython)));
    EXPECT_EQ(nodesOf("delete"), QStringList({"Python"}));
    EXPECT_EQ(outline->selectedItems().size(), 3);
    EXPECT_TRUE(shown().contains("addFolder") && !shown().contains("addNestedFolder"));
    // The key state is read while the menu is being prepared, so a change takes effect only with
    // the next menuNeedsUpdate().
    s.alternate = true;
    s.sidebar.menuNeedsUpdate(s.row(s.folder(FolderPython)));
    EXPECT_TRUE(shown().contains("addNestedFolder") && !shown().contains("addFolder"));
    // Alt is still held here, and Personal still belongs to the three selected folders, so it is
    // the number of folders that keeps the nested item away.
    s.sidebar.menuNeedsUpdate(s.row(personal)); // two or more folders: no nested item
    EXPECT_TRUE(shown().contains("addFolder") && !shown().contains("addNestedFolder"));
    s.alternate = false;

    // Empty space: new folder, new smart group (appending) and the tag sort.
    s.sidebar.menuNeedsUpdate(-1);
    // A row of -1 means that the click hit no item.
    EXPECT_EQ(shown(), QStringList({"addFolder", "addSmartGroup", "sortTagsMenuItem"}));
    EXPECT_TRUE(s.action("addFolder")->data().value<Node>()->isAllSnippets());

    // A shortcut: removed from Favorites.
    s.sidebar.menuNeedsUpdate(3);
    // Row 3 is the shortcut to Python. It gets the menu of a shortcut, not that of the folder
    // behind it, so nothing here can rename or delete the real folder.
    EXPECT_EQ(shown(), QStringList({"delete"}));
    EXPECT_EQ(s.action("delete")->text(), "Remove from Favorites");
    EXPECT_TRUE(s.sidebar.validateMenuItem(s.action("delete")));

    // All Snippets: nothing applies.
    s.sidebar.menuNeedsUpdate(1);
    EXPECT_TRUE(shown().isEmpty());
}

TEST(SidebarMenuTest, TheDefaultLanguageMenuShowsOnMixedAndOff) {
    FixtureStore fixture;
    Sidebar s;
    // Work: plain text, Python: PythonLexer, Personal: none.
    const Node work = s.folder(FolderWork), python = s.folder(FolderPython),
               personal = s.folder(FolderPersonal);
    // Selects the folders, prepares the menu on the first and returns the items that are on (1) or
    // mixed (-1). Items that are off are left out, so an exact match of the map also proves that
    // no other language is marked.
    auto states = [&](const QList<Node>& folders) {
        s.sidebar.outlineView()->selectItems(folders);
        s.sidebar.menuNeedsUpdate(s.row(folders.first()));
        QMap<QString, int> result;
        for (QAction* action : s.sidebar.defaultLanguageMenu()->actions())
            if (!action->isSeparator() && action->property("state").toInt() != 0)
                result.insert(action->data().canConvert<QYLanguage::Ptr>()
                                  ? action->data().value<QYLanguage::Ptr>()->identifier()
                                  : QString("None"),
                              action->property("state").toInt());
        return result;
    };
    EXPECT_EQ(states({python}), (QMap<QString, int>{{"PythonLexer", 1}}));
    EXPECT_EQ(states({personal}), (QMap<QString, int>{{"None", 1}}));
    // The two folders disagree, so each of their languages is marked as mixed and neither as on.
    // None is absent because both folders have a default.
    EXPECT_EQ(states({work, python}), (QMap<QString, int>{{"PythonLexer", -1}, {"TextLexer", -1}}));

    // Choosing None clears every folder the menu was opened for.
    states({work, python});
    // The states() call just above is made for its side effect: it selects both folders and opens
    // the menu for them, which decides what the triggered item acts on.
    for (QAction* action : s.sidebar.defaultLanguageMenu()->actions())
        if (action->text() == "None")
            action->trigger();
    EXPECT_TRUE(work->defaultLanguageIdentifier().isEmpty());
    EXPECT_TRUE(python->defaultLanguageIdentifier().isEmpty());
}

TEST(SidebarDropTest, DropsAreValidatedAndRetargetedByTheRules) {
    FixtureStore fixture;
    Sidebar s;
    QYSidebarViewController& sb = s.sidebar;
    const Node work = s.folder(FolderWork), python = s.folder(FolderPython),
               scripts = s.folder(FolderScripts);
    const Node personal = s.folder(FolderPersonal), tag = s.folder(TagSwift), group = s.folder(SmartGroup);
    const Node shortcut = sb.favoritesNode()->childNodes()[2];
    using P = QYSidebarViewController::DropProposal;
    // A proposal is a parent and a child index, where -1 means onto the parent itself and other
    // values mean the gap before that child. The validation may move the index, and the last field
    // is the index expected afterwards; it is compared only when the drop is allowed.
    struct Case {
        const char* name;
        QList<Node> dragged;
        P proposal;
        // With automatic sorting the position within a parent is not the user's to choose. Moving
        // Work among its own siblings is therefore refused, while putting Personal into Work
        // changes the parent and stays allowed.
        bool autoSort;
        Qt::DropAction expected;
        // In Favorites the places 0 and 1 belong to All and Uncategorized, so anything aimed at
        // the header or in front of them is moved to 2, the first free place. An index of 4 is
        // already behind them and stays.
        int retargetedIndex;
    } cases[] = {
        {"folder onto Favorites header", {work}, {sb.favoritesNode(), -1}, false, Qt::LinkAction, 2},
        {"folder between All and Uncategorized", {work}, {sb.favoritesNode(), 1}, false, Qt::LinkAction, 2},
        {"folder onto itself", {work}, {work, -1}, false, Qt::IgnoreAction, -1},
        {"folder onto its own subfolder", {work}, {scripts, -1}, false, Qt::IgnoreAction, -1},
        {"folder onto its parent", {python}, {work, -1}, false, Qt::MoveAction, -1},
        {"folder onto the Folders header", {python}, {sb.foldersNode(), -1}, false, Qt::MoveAction, 0},
        {"sorted: within the same parent", {work}, {sb.foldersNode(), 2}, true, Qt::IgnoreAction, 2},
        {"sorted: into another folder", {personal}, {work, -1}, true, Qt::MoveAction, -1},
        {"folder onto a tag", {work}, {tag, -1}, false, Qt::IgnoreAction, -1},
        {"shortcut onto a row", {shortcut}, {sb.favoritesNode(), -1}, false, Qt::IgnoreAction, -1},
        {"shortcut to index 0", {shortcut}, {sb.favoritesNode(), 0}, false, Qt::MoveAction, 2},
        {"tag on Favorites", {tag}, {sb.favoritesNode(), 4}, false, Qt::LinkAction, 4},
        {"tag among tags", {tag}, {sb.tagsNode(), 0}, false, Qt::IgnoreAction, 0},
        {"smart group onto its header", {group}, {sb.smartGroupsNode(), -1}, false, Qt::MoveAction, 0},
        {"sorted: smart groups do not move", {group}, {sb.smartGroupsNode(), 0}, true, Qt::IgnoreAction, 0},
        {"mixed types", {work, tag}, {sb.favoritesNode(), 2}, false, Qt::IgnoreAction, 2},
        {"a fixed node",
         {sb.favoritesNode()->childNodes()[0]},
         {sb.foldersNode(), 0},
         false,
         Qt::IgnoreAction,
         0},
        {"the root", {work}, {nullptr, 1}, false, Qt::IgnoreAction, 1},
    };
    // Work contains Python, which contains Scripts, so dropping Work on Scripts would hang a
    // folder below itself; that must be refused at any depth, not just for direct children.
    for (const Case& c : cases) {
        QYUserDefaults::standardUserDefaults().setAutomaticallySortFoldersAndSmartGroups(c.autoSort);
        // There is no mime data in these cases, so the session is what tells the validation which
        // nodes are being dragged. It is ended after each case to keep those nodes out of the next
        // one.
        sb.draggingSessionWillBegin(c.dragged);
        // validateDrop() changes the proposal it is given, so it works on a copy and the table
        // stays constant.
        P proposal = c.proposal;
        EXPECT_EQ(sb.validateDrop(nullptr, proposal), c.expected) << c.name;
        if (c.expected != Qt::IgnoreAction)
            EXPECT_EQ(proposal.childIndex, c.retargetedIndex) << c.name;
        sb.draggingSessionEnded();
    }
    QYUserDefaults::standardUserDefaults().setAutomaticallySortFoldersAndSmartGroups(false);

    // Accepting: Python becomes Work's… no, Personal's first child; Work keeps Python's sibling list.
    sb.draggingSessionWillBegin({python});
    // An accepted drop also needs the session to be open, since the mime data is null here too.
    EXPECT_TRUE(sb.acceptDrop(nullptr, {personal, -1}));
    sb.draggingSessionEnded();
    EXPECT_EQ(python->parentCategoryNode(), personal);
    EXPECT_TRUE(work->childNodes().isEmpty());
    // Index 1 is Personal, as Work keeps the first place. Reading it from the store shows that the
    // move was saved and not just displayed.
    EXPECT_EQ(titlesOf(fixture.store->rootFolderNodes()[1]->childNodes()), QStringList({"Python"}));
}

TEST(SidebarDropTest, SnippetsDroppedOnATagAreTaggedOnceAndOnAFolderMoved) {
    FixtureStore fixture;
    Sidebar s;
    EditRecorder recorder;
    QYSidebarViewController& sb = s.sidebar;
    // Snippets travel inside the mime data, unlike the nodes of the test before, so no dragging
    // session is begun here.
    QMimeData data;
    SnippetPasteboardItems::writeSnippets(
        data, {fixture.snippet(SnippetA), fixture.snippet(SnippetB), fixture.snippet(SnippetC)});
    ASSERT_EQ(SnippetPasteboardItems::readSnippets(data).size(), 3);
    const Node ios = s.folder(TagIos);
    QYSidebarViewController::DropProposal onTag{ios, -1};
    EXPECT_EQ(sb.validateDrop(&data, onTag), Qt::MoveAction);
    // A tag takes snippets only on its row: the same tag with index 0 means a gap below it, where
    // a snippet cannot go.
    QYSidebarViewController::DropProposal between{ios, 0};
    EXPECT_EQ(sb.validateDrop(&data, between), Qt::IgnoreAction);
    QYSidebarViewController::DropProposal onAll{sb.favoritesNode()->childNodes()[0], -1};
    EXPECT_EQ(sb.validateDrop(&data, onAll), Qt::IgnoreAction);
    QYSidebarViewController::DropProposal onGroup{s.folder(SmartGroup), -1};
    EXPECT_EQ(sb.validateDrop(&data, onGroup), Qt::IgnoreAction);

    // A carries ios already: B and C get it, after their own tags.
    EXPECT_TRUE(sb.acceptDrop(&data, onTag));
    deliver();
    EXPECT_EQ(fixture.snippet(SnippetC)->tagUUIDs(), QStringList({TagCafe, TagIos}));
    ASSERT_EQ(recorder.tagChanges.size(), 1);
    // The event names B and C alone. A had the tag already and was not changed, so listeners are
    // not told about it, though the count below includes all three.
    EXPECT_EQ(recorder.tagChanges[0].size(), 2);
    EXPECT_EQ(sb.itemCountForNode(*ios), 3);
    // Tagging by a drop must leave the user's place in the sidebar alone, so no selection change
    // may have been announced.
    EXPECT_TRUE(recorder.selections.isEmpty());

    // On a shortcut to a folder: moved to that folder; dropping them there again is refused.
    const Node pythonShortcut = sb.favoritesNode()->childNodes()[2];
    QYSidebarViewController::DropProposal onShortcut{pythonShortcut, -1};
    EXPECT_TRUE(sb.acceptDrop(&data, onShortcut));
    EXPECT_EQ(fixture.snippet(SnippetC)->folderUUID(), FolderPython);
    QMimeData again;
    // Both snippets are in Python by now, so the drop would change nothing. The shortcut has to be
    // resolved to its folder to notice that.
    SnippetPasteboardItems::writeSnippets(again, {fixture.snippet(SnippetB), fixture.snippet(SnippetC)});
    EXPECT_EQ(sb.validateDrop(&again, onShortcut), Qt::IgnoreAction);
}

TEST(VibrantSearchFieldTest, TextShowsTheClearButtonAndClearingTellsTheDelegate) {
    VibrantSearchField field;
    int told = 0;
    field.setDelegate([&](VibrantSearchField*) { ++told; });
    field.show();
    // isHidden() tells whether the button itself was hidden. isVisible() would also depend on its
    // parents being on screen.
    EXPECT_TRUE(field.clearButton()->isHidden());
    EXPECT_FALSE(field.statusIndicator()->isChecked());
    field.setText("ab");
    EXPECT_FALSE(field.clearButton()->isHidden());
    EXPECT_TRUE(field.statusIndicator()->isChecked());
    field.clearField(nullptr);
    // setText() ran before this as well, so a count of one shows that a text set from code is not
    // reported and clearing is.
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_TRUE(field.clearButton()->isHidden());
    field.setTintColor(std::nullopt); // the accent colour
    EXPECT_FALSE(field.statusIndicator()->icon().isNull());
}

TEST(SidebarMenuTest, KeysDoubleClickSortingAndIcons) {
    FixtureStore fixture;
    Sidebar s;
    QYOutlineView* outline = s.sidebar.outlineView();
    // Delete with a folder selected asks, whatever the modifiers; with All Snippets it is not taken.
    outline->selectItem(s.folder(FolderPersonal));
    QKeyEvent shiftDelete(QEvent::KeyPress, Qt::Key_Backspace, Qt::ShiftModifier);
    EXPECT_TRUE(s.sidebar.keyDown(&shiftDelete));
    // The answer has to be in place before the alert is run. Cancelling keeps Personal, which the
    // icon part further down still needs.
    s.response = AlertQuillery::SecondButtonReturn;
    settle();
    EXPECT_EQ(s.alerts.size(), 1);
    outline->selectAllSnippetsRow();
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    // False hands the key back as not handled, so it can still be used elsewhere.
    EXPECT_FALSE(s.sidebar.keyDown(&backspace));
    QKeyEvent find(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(s.sidebar.keyDown(&find));

    // A double click opens and closes a folder with subfolders.
    const QModelIndex work = outline->outlineModel()->indexForNode(s.folder(FolderWork).get());
    // Compared with the state found before the double click, so the check does not depend on
    // whether the folder starts open or closed.
    const bool expanded = outline->isExpanded(work);
    s.sidebar.doubleAction(work);
    EXPECT_NE(outline->isExpanded(work), expanded);

    // Sorting tags by count.
    s.sidebar.menuNeedsUpdate(-1);
    // The item is found by its tag, which is the number stored as the sort method, and not by its
    // title.
    for (QAction* action : s.sidebar.sortTagsMenuItem()->menu()->actions())
        if (action->property("tag").toInt() == 1)
            action->trigger();
    EXPECT_EQ(QYUserDefaults::standardUserDefaults().tagsSortMethod(), 1);

    // Two folders get the picked symbol; their shortcut shows it; the folders are saved.
    QPointer<QDialog> sheet;
    // The sheet is caught through the signal, as changeIcon() returns nothing. The QPointer turns
    // null by itself when the dialog is deleted, so it never points to a dead sheet.
    QObject::connect(&s.sidebar, &QYSidebarViewController::changeIconSheetShown,
                     [&](QDialog* dialog) { sheet = dialog; });
    QAction change;
    change.setData(QVariant::fromValue(QList<Node>{s.folder(FolderPersonal), s.folder(FolderPython)}));
    s.sidebar.changeIcon(&change);
    // The cast gives null both when no sheet was shown and when it is of another class, so one
    // check covers the two.
    auto* picker = qobject_cast<ChangeIconWindowController*>(sheet.data());
    ASSERT_TRUE(picker);
    // The row is asked from the view model because the position of a symbol in the list is not
    // fixed by this test. The nodes are checked only after the sheet is dismissed and the events
    // have settled.
    picker->didSelectItemAtRow(picker->viewModel()->rowForSymbol("star"));
    picker->dismissWindow();
    settle();
    EXPECT_EQ(s.folder(FolderPersonal)->systemSymbolName(), "star");
    EXPECT_EQ(s.folder(FolderPython)->systemSymbolName(), "star");
    EXPECT_EQ(fixture.store->rootFolderNodes()[1]->systemSymbolName(), "star");
    // No common type: refused.
    change.setData(QVariant::fromValue(QList<Node>{s.folder(FolderPersonal), s.folder(TagIos)}));
    // Emptied first, because the earlier dialog may still exist and would make it look as if a
    // second sheet had been shown.
    sheet.clear();
    s.sidebar.changeIcon(&change);
    EXPECT_TRUE(sheet.isNull());
}

TEST(SidebarEditingTest, LoadingWithAutomaticSortingSortsAndSavesBothSections) {
    FixtureStore fixture;
    // Switched on before the Sidebar is built, since the sorting under test happens while it loads
    // its content.
    QYUserDefaults::standardUserDefaults().setAutomaticallySortFoldersAndSmartGroups(true);
    fixture.store->setRootFolderNodes({QYCategoryNode::folderNodeWithTitle("folder10"),
                                       QYCategoryNode::folderNodeWithTitle("Folder2"),
                                       QYCategoryNode::folderNodeWithTitle("alpha")});
    // The children go to "alpha", which stands last here and first after sorting. They are in the
    // wrong order themselves, so the test also sees whether deeper levels are sorted.
    fixture.store->rootFolderNodes()[2]->addChildNode(QYCategoryNode::folderNodeWithTitle("b"));
    fixture.store->rootFolderNodes()[2]->addChildNode(QYCategoryNode::folderNodeWithTitle("A"));
    Sidebar s;
    // The order ignores case and compares numbers by value: 2 comes before 10. Compared character
    // by character, "folder10" would precede "folder2" because '1' is less than '2'.
    EXPECT_EQ(titlesOf(fixture.store->rootFolderNodes()), QStringList({"alpha", "Folder2", "folder10"}));
    EXPECT_EQ(titlesOf(fixture.store->rootFolderNodes()[0]->childNodes()), QStringList({"A", "b"}));
    // A rename moves the folder to its place at once.
    QYOutlineCellView::controlTextDidEndEditing(s.sidebar.foldersNode()->childNodes()[0], "zulu", &s.sidebar);
    // Index 0 was "alpha"; as "zulu" it goes to the end. The store is read without waiting for
    // events, so the sorting and the saving must be done when the call returns.
    EXPECT_EQ(titlesOf(fixture.store->rootFolderNodes()), QStringList({"Folder2", "folder10", "zulu"}));
    QYUserDefaults::standardUserDefaults().setAutomaticallySortFoldersAndSmartGroups(false);
}
