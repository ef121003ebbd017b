// The context menus of the main window, each opened with a right click as a person does and each
// item clicked: the item must change what its row says, an item that must be off is off, and an
// item missing from its menu's table fails the walk.
#include "library/QYCategoryNode.h"
#include "snippetview/QYPartSelectorView.h"
#include "tests/app/WiringSupport.h"

// Inside the helpers' namespace: the test files are built together, and other files have
// helpers of the same names.
namespace wiring {

namespace {

// Pairs each menu with a preparing step, a way to open it and a table from item paths to
// expectations, and hands them to walkMenu. A table entry notes the state before the click and
// returns a check, which gives an empty string when the item worked and a description of the
// trouble when it did not. The fixture supplies the common starting state and the points to click
// in the sidebar. Each test collects the complaints of its walks in two lists and asserts on them
// at the end, so that one bad item does not hide the others.
class ContextMenuWiring : public WiringFixture {
protected:
    // Puts back what the items of these menus switch and closes what they opened, so that one
    // item's effect does not leak into the next. Sort settings are left alone here, because the
    // sort rows choose their own starting values.
    void resetSettings() {
        QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
        // The call toggles, so it must run only while the sidebar is hidden; otherwise it would
        // hide the rows that the sidebar tests click.
        if (!settings.showSidebar())
            m_delegate->toggleSidebar(nullptr);
        settings.setCompactMode(false);
        settings.setSnippetListIncludesSubfolders(false);
        // Menus are top-level widgets too, so they are left out by type and the main window by
        // identity.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window != m_window.get() && !qobject_cast<QMenu*>(window))
                window->close();
        // QApplication::focusWidget() looks in the active window, and the rename rows depend on
        // it, so the main window has to be active again after others were closed.
        if (QApplication::activeWindow() != m_window.get())
            activateMainWindow();
    }
    int snippetCount() const { return int(m_library->store().snippets().size()); }
    // Counts all descendants but not the node itself. With children A and B, and one child below
    // B, the result is (1 + 0) + (1 + 1) = 3. A new folder is therefore noticed at whatever depth
    // it is created.
    int countBelow(const QYCategoryNode::Ptr& node) const {
        int count = 0;
        for (const QYCategoryNode::Ptr& child : node->childNodes())
            count += 1 + countBelow(child);
        return count;
    }
    // The centre of the node's row in the sidebar.
    QPoint sidebarPoint(const QYCategoryNode::Ptr& node) const {
        // The rectangle is in viewport coordinates, which is why the sidebar menus are opened on
        // the viewport. A node without an index gives the point (0, 0), since first() must not be
        // called on an empty list.
        const QModelIndexList index = sidebar()->outlineView()->indexesForItems({node});
        return index.isEmpty() ? QPoint() : sidebar()->outlineView()->visualRect(index.first()).center();
    }
};

} // namespace

// The list's row menu, on the shown snippet's row.
TEST_F(ContextMenuWiring, TheListsRowMenu) {
    int alertsAsked = 0;
    // Takes the place of a modal box that would wait for a person: it counts the request and
    // answers 1001 at once. Items that ask first are judged by this count.
    list()->setAlertRunner([&](QMessageBox*) {
        ++alertsAsked;
        return 1001;
    });
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    // Methods (1 to 3) and orders (11 and 12) share one range of tags without overlap, so the
    // check can compare the tag with both settings and only the right one can match.
    const auto sortBy = [&](qint64 tag) -> Row {
        return on([&settings, tag](QAction*) -> Outcome {
            // From another order, so that the item changes it.
            settings.setSnippetsSortMethod(tag == 1 ? 2 : 1);
            // For tag 11 the start is method 1 and order 12, for tag 3 it is method 1 and order
            // 11. Neither setting equals the tag before the click, so a match afterwards comes
            // from the item.
            settings.setSnippetsSortOrder(tag == 11 ? 12 : 11);
            return [&settings, tag] {
                return settings.snippetsSortMethod() == tag || settings.snippetsSortOrder() == tag
                           ? QString()
                           : QStringLiteral("sort unchanged");
            };
        });
    };
    MenuWalk walk{
        QStringLiteral("list"),
        [&] {
            resetSettings();
            freshen();
            show(m_code);
            list()->tableView()->setFocus();
        },
        rightClickMenu([this] { return list()->tableView()->viewport(); },
                       [this] {
                           // Looked up when the menu is opened, because sorting, pinning or
                           // duplicating can move the row. The snippet must be displayed by then:
                           // indexOf() would otherwise give -1, and the rectangle of an invalid
                           // index is empty.
                           const int row = int(list()->displayedSnippets().indexOf(m_code));
                           return list()->tableView()->visualRect(list()->tableView()->model()->index(row, 0)).center();
                       }),
        {
            {"Open in New Window", on(opens())},
            {"Copy", on(clipboardIs([](const QString& text) { return text.contains(QStringLiteral("zebracorn")); }))},
            {"Copy Link",
             on(clipboardIs([this](const QString& text) {
                 return text.startsWith(QStringLiteral("quillery://snippet/")) && text.contains(m_code->UUID());
             }))},
            {"Pin", on(changes([this] { return m_code->pinned(); }, "pin"))},
            {"Duplicate", on(changes([this] { return snippetCount(); }, "snippet count"))},
            {"Move To/*", on(changes([this] { return m_code->folderUUID(); }, "folder"))},
            {"Change Language/*", on([this](QAction* item) -> Outcome {
                 // One row serves the whole submenu, so the expected language comes from the
                 // item's own title. It is copied now, and the later check does not need the item
                 // to exist any more.
                 return [this, wanted = shownText(item)] {
                     // The item has to reach each fragment of the snippet, not just the first; the
                     // message names the first language that differs.
                     for (const QYSnippetPart::Ptr& part : m_code->parts())
                         if (part->language()->displayName() != wanted)
                             return QStringLiteral("language %1").arg(part->language()->displayName());
                     return QString();
                 };
             })},
            // The snippet is not on GitHub: only publishing applies, and it asks for an account first.
            {"GitHub/Open in GitHub", off},
            {"GitHub/Publish as New Gist…", on(changes([&] { return alertsAsked; }, "account alert"))},
            {"GitHub/Update Gist…", off},
            {"GitHub/Unlink with GitHub…", off},
            {"Sort By/Date Modified", sortBy(1)},
            {"Sort By/Date Created", sortBy(2)},
            {"Sort By/Title", sortBy(3)},
            {"Sort By/Descending", sortBy(11)},
            {"Sort By/Ascending", sortBy(12)},
            {"Display Options/Compact Mode", on(changes([&settings] { return settings.compactMode(); }, "compact mode"))},
            {"Display Options/Include Snippets from Subfolders",
             on(changes([&settings] { return settings.snippetListIncludesSubfolders(); }, "subfolders setting"))},
            {"Delete", on(changes([&] { return alertsAsked; }, "confirmation"))},
        }};
    QStringList failed, missing;
    walkMenu(walk, failed, missing);
    EXPECT_TRUE(missing.isEmpty()) << "items without a row:\n" << missing.join(u'\n').toStdString();
    EXPECT_TRUE(failed.isEmpty()) << failed.join(u'\n').toStdString();
}

// The sidebar's menu on a folder, on a smart group and on the empty space below the rows.
TEST_F(ContextMenuWiring, TheSidebarsMenu) {
    int alertsAsked = 0;
    // The sidebar asks through a runner of its own, so replacing the list's would not keep its
    // boxes from appearing.
    sidebar()->setModalAlertRunner([&](QMessageBox*) {
        ++alertsAsked;
        return 1001;
    });
    // Folders are counted at all depths, since a new one may land inside the clicked folder. Smart
    // groups are counted only directly below their header.
    const auto folders = [this] { return countBelow(sidebar()->foldersNode()); };
    const auto smartGroups = [this] { return int(sidebar()->smartGroupsNode()->childNodes().size()); };
    // Afterwards exactly one shortcut to the node is among the favourites (one already there is
    // moved, not doubled); a node that was not a favourite becomes one.
    const auto favourite = [this](std::function<QYCategoryNode::Ptr()> node) {
        return on([this, node](QAction*) -> Outcome {
            // A shortcut carries the UUID of the node it stands for, so comparing UUIDs finds the
            // favourites that lead to the node.
            const auto shortcuts = [this](const QString& uuid) {
                int count = 0;
                for (const QYCategoryNode::Ptr& shortcut : sidebar()->favoritesNode()->childNodes())
                    count += shortcut->isShortcut() && shortcut->UUID() == uuid ? 1 : 0;
                return count;
            };
            const QString uuid = node()->UUID();
            // Both counts must be taken before the click, as they decide what the check expects.
            // They are captured by value because this function has returned when the check runs.
            const int before = shortcuts(uuid);
            const qsizetype favourites = sidebar()->favoritesNode()->childNodes().size();
            return [this, shortcuts, uuid, before, favourites] {
                if (shortcuts(uuid) != 1)
                    return QStringLiteral("%1 shortcuts to it").arg(shortcuts(uuid));
                // With four favourites, a node that was not among them must bring the total to
                // five, and one that was must leave it at four. This catches another favourite
                // being lost, which the count of shortcuts alone would miss.
                return sidebar()->favoritesNode()->childNodes().size() == favourites + (before == 0 ? 1 : 0)
                           ? QString()
                           : QStringLiteral("favourites miscounted");
            };
        });
    };
    // The item only has to put a line edit in keyboard focus; no new title is typed.
    const Row renames = on(changes([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; },
                                   "title field"));
    // The tags sorted the other way first, so that the item changes the order.
    const auto tagOrder = [](qint64 method) {
        return on([method](QAction*) -> Outcome {
            // Method 3 starts from 1 and any other from 3, so the setting differs from the
            // expected value before the click.
            QYUserDefaults::standardUserDefaults().setTagsSortMethod(method == 3 ? 1 : 3);
            return [method] {
                return QYUserDefaults::standardUserDefaults().tagsSortMethod() == method ? QString()
                                                                                       : QStringLiteral("tag order unchanged");
            };
        });
    };
    const auto prepare = [this] {
        resetSettings();
        // Takes the focus away from a title field left by an earlier rename; with a line edit
        // already focused, the rename row would see no change.
        sidebar()->outlineView()->setFocus();
    };
    // One node of each kind, one that is not a favourite yet where there is one.
    const auto pick = [this](const QYCategoryNode::Ptr& group) {
        QSet<QString> favourites;
        for (const QYCategoryNode::Ptr& shortcut : sidebar()->favoritesNode()->childNodes())
            favourites.insert(shortcut->UUID());
        for (const QYCategoryNode::Ptr& node : group->childNodes())
            if (!favourites.contains(node->UUID()))
                return node;
        // Reached when each child is already a favourite, or when there are none. value(0) then
        // gives the first child or a null pointer, which the assertions below catch.
        return group->childNodes().value(0);
    };
    // The nodes are chosen once, before the walks, so that rows and checks keep to the same node
    // even after Add to Favorites has changed what pick() would return.
    const QYCategoryNode::Ptr folder = pick(sidebar()->foldersNode());
    const QYCategoryNode::Ptr smartGroup = pick(sidebar()->smartGroupsNode());
    const QYCategoryNode::Ptr tag = pick(sidebar()->tagsNode());
    // These are assertions and not expectations because the rows below dereference the nodes.
    ASSERT_TRUE(folder);
    ASSERT_TRUE(smartGroup);
    ASSERT_TRUE(tag);
    const auto firstFolder = [folder] { return folder; };
    const auto firstSmartGroup = [smartGroup] { return smartGroup; };
    const auto firstTag = [tag] { return tag; };
    QStringList failed, missing;
    // The point is worked out at each opening, because items such as New Folder add rows and can
    // push this one down.
    walkMenu({QStringLiteral("sidebar, folder"), prepare,
              rightClickMenu([this] { return sidebar()->outlineView()->viewport(); },
                             [&] { return sidebarPoint(firstFolder()); }),
              {
                  {"New Folder", on(changes(folders, "folders"))},
                  {"Rename", renames},
                  {"Change Icon…", on(opens())},
                  // None takes the default away: one is set first.
                  {"Default Language/None", on([firstFolder](QAction*) -> Outcome {
                       const QYCategoryNode::Ptr folder = firstFolder();
                       folder->setDefaultLanguageIdentifier(QStringLiteral("PythonLexer"));
                       return [folder] {
                           return folder->defaultLanguageIdentifier().isEmpty() ? QString()
                                                                                : QStringLiteral("default language kept");
                       };
                   })},
                  {"Default Language/*", on([firstFolder](QAction* item) -> Outcome {
                       const QYCategoryNode::Ptr folder = firstFolder();
                       return [folder, wanted = shownText(item)] {
                           // The folder keeps an identifier while the menu shows a display name,
                           // so the identifier is resolved before the two are compared. A null
                           // language counts as a failure.
                           const QYLanguage::Ptr language =
                               QYLanguage::languageWithIdentifier(folder->defaultLanguageIdentifier());
                           return language && language->displayName() == wanted ? QString()
                                                                                : QStringLiteral("default language unchanged");
                       };
                   })},
                  {"Add to Favorites", favourite(firstFolder)},
                  {"Delete…", on(changes([&] { return alertsAsked; }, "confirmation"))},
              }},
             failed, missing);
    walkMenu({QStringLiteral("sidebar, smart group"), prepare,
              rightClickMenu([this] { return sidebar()->outlineView()->viewport(); },
                             [&] { return sidebarPoint(firstSmartGroup()); }),
              {
                  {"New Smart Group…", on(opens())},
                  {"Rename", renames},
                  {"Edit Smart Group…", on(opens())},
                  {"Duplicate", on(changes(smartGroups, "smart groups"))},
                  {"Change Icon…", on(opens())},
                  {"Add to Favorites", favourite(firstSmartGroup)},
                  {"Delete…", on(changes([&] { return alertsAsked; }, "confirmation"))},
              }},
             failed, missing);
    // The click lands on the header row of the folders, not on a folder. The table has no row for
    // renaming or deleting, so such an item turning up here would be reported as missing.
    walkMenu({QStringLiteral("sidebar, folders header"), prepare,
              rightClickMenu([this] { return sidebar()->outlineView()->viewport(); },
                             [this] { return sidebarPoint(sidebar()->foldersNode()); }),
              {
                  {"New Folder", on(changes(folders, "folders"))},
                  {"New Smart Group…", on(opens())},
              }},
             failed, missing);
    walkMenu({QStringLiteral("sidebar, tag"), prepare,
              rightClickMenu([this] { return sidebar()->outlineView()->viewport(); },
                             [&] { return sidebarPoint(firstTag()); }),
              {
                  {"Rename", renames},
                  {"Change Icon…", on(opens())},
                  {"Add to Favorites", favourite(firstTag)},
                  {"Delete…", on(changes([&] { return alertsAsked; }, "confirmation"))},
                  {"Sort Tags By/Name", tagOrder(3)},
                  {"Sort Tags By/Snippet Count", tagOrder(1)},
              }},
             failed, missing);
    EXPECT_TRUE(missing.isEmpty()) << "items without a row:\n" << missing.join(u'\n').toStdString();
    EXPECT_TRUE(failed.isEmpty()) << failed.join(u'\n').toStdString();
}

// The editor's menu, on a code fragment and on a Markdown note, and the fragment tabs' menu.
TEST_F(ContextMenuWiring, TheEditorsAndFragmentsMenus) {
    int alertsAsked = 0;
    // Only the fragment tab's Delete row reads this count; the editor's Delete is judged by the
    // text.
    view()->setAlertRunner([&](QMessageBox*) {
        ++alertsAsked;
        return 1001;
    });
    // Asked for at each use instead of being kept as a pointer, so the rows act on whichever
    // editor the view holds after a snippet is loaded.
    const auto editor = [this] { return view()->editor(); };
    // Text with a step to undo and one to redo, its first word selected and text to paste.
    const auto prepareEditor = [this, editor](const QYSnippet::Ptr& snippet) {
        return [this, editor, snippet] {
            resetSettings();
            freshen();
            show(snippet);
            view()->loadSnippet(snippet, 0);
            focusEditor();
            // Setting the whole text also clears Qt's undo history, so the two insertions below
            // are the only steps in it.
            editor()->setPlainText(QStringLiteral("one"));
            // Two steps apart, so that they are undone one at a time.
            editor()->moveCursor(QTextCursor::End);
            editor()->insertPlainText(QStringLiteral(" two"));
            editor()->moveCursor(QTextCursor::Start);
            editor()->insertPlainText(QStringLiteral("zero "));
            // The text goes from "one" to "one two" to "zero one two", and this undo brings back
            // "one two". Undo can now give "one" and Redo "zero one two", so both items are
            // enabled and both change the text.
            editor()->undo();
            // textCursor() returns a copy, so the selection takes effect only with
            // setTextCursor(). It is made after the undo, which moves the cursor itself.
            QTextCursor cursor = editor()->textCursor();
            cursor.setPosition(0);
            cursor.setPosition(3, QTextCursor::KeepAnchor);
            editor()->setTextCursor(cursor);
            // Comes last and differs from the selected word, so finding "one" on the clipboard
            // later proves that Copy put it there.
            QApplication::clipboard()->setText(QStringLiteral("pasted"));
        };
    };
    const auto editorText = [editor] { return changes([editor] { return editor()->toPlainText(); }, "editor text"); };
    const auto editorAt = [editor] { return editor()->viewport(); };
    const auto corner = [] { return QPoint(5, 5); };
    // Starting from "one two" with "one" selected, Cut and Delete leave " two", Paste gives
    // "pasted two", and Select All extends the selection to "one two".
    const std::map<QString, Row> editingRows{
        {"Undo", on(editorText())},
        {"Redo", on(editorText())},
        {"Cut", on(editorText())},
        {"Copy", on(clipboardIs([](const QString& text) { return text == QStringLiteral("one"); }))},
        {"Paste", on(editorText())},
        {"Delete", on(editorText())},
        {"Select All", on(changes([editor] { return editor()->textCursor().selectedText(); }, "selection"))},
    };
    QStringList failed, missing;
    walkMenu({QStringLiteral("editor, code"), prepareEditor(m_code), rightClickMenu(editorAt, corner), editingRows},
             failed, missing);

    std::map<QString, Row> markdownRows = editingRows;
    // Each language's fence goes in; each format changes the text or asks for its parts first.
    markdownRows["Insert Markdown Code Block/*"] = on(editorText());
    // Stricter than the row for the other formats: a heading has to change the text, and opening a
    // window is not enough.
    markdownRows["Format/Heading/*"] = on(editorText());
    markdownRows["Format/*"] = on([editorText](QAction* item) -> Outcome {
        // Which of the two effects an item has is not known beforehand, so both starting states
        // are recorded before the click.
        const Outcome text = editorText()(item);
        const Outcome window = opens()(item);
        return [text, window] {
            // A window that opened settles it. Without one the text must have changed, and the
            // message about the text is the one reported.
            const QString windowWrong = window();
            return windowWrong.isEmpty() ? QString() : text();
        };
    });
    walkMenu({QStringLiteral("editor, Markdown"), prepareEditor(m_markdown), rightClickMenu(editorAt, corner), markdownRows},
             failed, missing);

    // Given in the selector view's own coordinates, so the menu is opened on that view. This first
    // fragment is the "F1" that appears in the titles of the Rename and Delete items.
    const auto firstTab = [this] { return view()->partSelectorView()->rectOfColumn(0).center(); };
    // Move Right is seen through the UUID of the first fragment: with A before B, the first
    // changes from A to B. The snippet therefore needs at least two fragments, or there would be
    // nothing to swap.
    walkMenu({QStringLiteral("fragment tab"),
              [&] {
                  resetSettings();
                  freshen();
                  show(m_code);
                  view()->loadSnippet(m_code, 0);
              },
              rightClickMenu([this] { return static_cast<QWidget*>(view()->partSelectorView()); }, firstTab),
              {
                  {"Rename \"F1\"", on(changes([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; },
                                        "title field"))},
                  {"Delete \"F1\"…", on(changes([&] { return alertsAsked; }, "confirmation"))},
                  {"Move Right", on(changes([this] { return m_code->parts().first()->UUID(); }, "fragment order"))},
                  // The first fragment goes no further left.
                  {"Move Left", off},
                  {"Copy Link", on(clipboardIs([this](const QString& text) {
                       // The link begins like a snippet's but must contain the UUID of the
                       // fragment, so a link naming only the snippet fails.
                       return text.startsWith(QStringLiteral("quillery://snippet/")) &&
                              text.contains(m_code->parts().first()->UUID());
                   }))},
              }},
             failed, missing);
    EXPECT_TRUE(missing.isEmpty()) << "items without a row:\n" << missing.join(u'\n').toStdString();
    EXPECT_TRUE(failed.isEmpty()) << failed.join(u'\n').toStdString();
}

} // namespace wiring
