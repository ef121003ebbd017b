// Quitting while a field is being edited: what the field holds is written with the library, by
// every way of quitting.
#include "search/UI/QYSearchView.h"
#include "snippetview/Controls/QYSnippetTitleField.h"
#include "snippetview/QYPartSelectorView.h"
#include "snippetview/QYSnippetNotesView.h"
#include "snippetview/QYTagView.h"
#include "tests/app/WiringSupport.h"

#include <csignal>

namespace wiring {

namespace {

// The numeric values matter: the test builds the typed text from them, so reordering changes the
// texts but keeps them distinct. The first four belong to the shown snippet, the last two to rows
// of the sidebar.
enum class Field { Title, Notes, Tags, FragmentName, FolderName, SmartGroupName };
enum class Way { Menu, Key, Signal, Logout };

// Runs a whole quit inside the test process. The exit handler records the status instead of ending
// the process, so one test can edit, quit, read the package and start again with the next field.
class QuitWhileEditing : public WiringFixture {
protected:
    void SetUp() override {
        // The notes and tag areas show, empty as they are.
        QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
        // Read before the two settings are changed, as TearDown puts these values back; first is
        // the notes area, second the tags area. The changes come before the base class's SetUp, so
        // they are already in force when it runs.
        m_shownAreas = {settings.showNotes(), settings.showTags()};
        settings.setShowNotes(true);
        settings.setShowTags(true);
        WiringFixture::SetUp();
        // The application object is shared and outlives each test, so a termination begun earlier
        // has to be cleared before a new one is asked for.
        app().resetTerminationStateForTesting();
        app().setExitHandler([this](int status) { m_exits.append(status); });
        // Without this, raise(SIGTERM) would meet the signal's default action and kill the test
        // process instead of asking the program to quit.
        app().watchTerminationSignals();
    }
    void TearDown() override {
        // The handler from SetUp captures this fixture; it is replaced before the fixture is
        // destroyed, so that a later exit does not call into a dead object.
        app().setExitHandler([](int) {});
        app().resetTerminationStateForTesting();
        WiringFixture::TearDown();
        QYUserDefaults::standardUserDefaults().setShowNotes(m_shownAreas.first);
        QYUserDefaults::standardUserDefaults().setShowTags(m_shownAreas.second);
    }
    static platform::Application& app() { return platform::Application::shared(); }

    // Starts editing the field as a person does and types `text` into it, without ending the edit.
    void typeInto(Field field, const QString& text) {
        show(m_code);
        activateMainWindow();
        QWidget* editor = nullptr;
        switch (field) {
        case Field::Title:
            QTest::mouseClick(view()->titleField(), Qt::LeftButton);
            editor = view()->titleField();
            break;
        case Field::Notes:
            editor = view()->notesView();
            editor->setFocus(Qt::MouseFocusReason);
            break;
        case Field::Tags:
            editor = view()->tagView();
            editor->setFocus(Qt::MouseFocusReason);
            break;
        case Field::FragmentName:
            view()->partSelectorView()->beginEditingPartAtIndex(0);
            // Asked for after beginEditingPartAtIndex(), as it is the editor of the edit that call
            // starts.
            editor = view()->partSelectorView()->fieldEditor();
            break;
        case Field::FolderName:
        case Field::SmartGroupName: {
            const QYCategoryNode::Ptr node = renamedNode(field);
            ASSERT_TRUE(node);
            sidebar()->outlineView()->editItem(node);
            // The outline view does not hand over its editor, so it is recognised by having the
            // focus. The ancestor check rules out a line edit elsewhere in the window that may
            // still have the focus when the wait begins.
            ASSERT_TRUE(testsupport::waitUntil([this] {
                return qobject_cast<QLineEdit*>(QApplication::focusWidget()) &&
                       sidebar()->outlineView()->isAncestorOf(QApplication::focusWidget());
            }));
            editor = QApplication::focusWidget();
            break;
        }
        }
        // The keys below go straight to this widget, but the quit is about a field with the focus:
        // Way::Key sends its shortcut to whatever widget has it. A null editor would fail here or
        // at the first key.
        ASSERT_TRUE(testsupport::waitUntil([editor] { return QApplication::focusWidget() == editor; }));
        // In place of what the field held before.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        // Typing replaces the selected text. No Return follows and the focus stays where it is, so
        // committing the text is left to the quit.
        QTest::keyClicks(editor, text);
        QCoreApplication::processEvents();
    }

    // Answers the first child of the folders or smart groups node, or null when there is none.
    // typeInto() edits this node and written() looks it up by UUID, so both must get the same one.
    QYCategoryNode::Ptr renamedNode(Field field) const {
        const QList<QYCategoryNode::Ptr> nodes =
            (field == Field::FolderName ? sidebar()->foldersNode() : sidebar()->smartGroupsNode())
                ->childNodes();
        return nodes.isEmpty() ? nullptr : nodes.first();
    }

    // Asks to quit in the given way and returns once the exit handler has run. It relies on
    // m_exits being empty on entry; a status left from an earlier round would satisfy the wait at
    // once.
    void quit(Way way) {
        switch (way) {
        case Way::Menu: {
            QMenu* menu = apptest::menuTitled(menuBar(), QStringLiteral("Quillery"));
            ASSERT_TRUE(menu);
            QAction* item = nullptr;
            // The item is found by its command, not by its text, so a changed title does not break
            // the test.
            for (QAction* action : menu->actions())
                if (platform::commandOf(action) == platform::CommandId::Terminate)
                    item = action;
            ASSERT_TRUE(item);
            // popup() returns at once, where exec() would block until the menu closes; hence the
            // wait for the menu to be visible before it is clicked.
            menu->popup(m_window->mapToGlobal(QPoint(0, 0)));
            ASSERT_TRUE(testsupport::waitUntil([menu] { return menu->isVisible(); }));
            clickInMenu(menu, item);
            break;
        }
        case Way::Key:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
            break;
        case Way::Signal:
            ::raise(SIGTERM);
            break;
        case Way::Logout: {
            // What the session manager sends when the user logs out.
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
            break;
        }
        }
        // One wait serves all the ways, because the exit may come later than the request, when the
        // library has been written. The list must then be exactly {0}: a second exit would make it
        // {0, 0}.
        ASSERT_TRUE(testsupport::waitUntil([this] { return !m_exits.isEmpty(); }));
        EXPECT_EQ(m_exits, QList<int>{0});
    }

    // What the field's value is in the package on disk.
    QString written(Field field) const {
        // A second data center opened on the same path reads what is on disk; asking the running
        // one would show the change even if it had not been written.
        QYDataCenter reader(m_library->path());
        const QYSnippet::Ptr snippet = reader.snippetWithUUID(m_code->UUID());
        if (!snippet)
            return QStringLiteral("(no snippet)");
        switch (field) {
        case Field::Title:
            return snippet->title();
        case Field::Notes:
            // value(0) gives null for a snippet without fragments, where indexing an empty list
            // would be out of range.
            return snippet->parts().value(0) ? snippet->parts()[0]->note() : QString();
        case Field::FragmentName:
            return snippet->parts().value(0) ? snippet->parts()[0]->title() : QString();
        case Field::Tags: {
            // A snippet holds the UUIDs of its tags, so their titles are looked up among all the
            // tags. A tag left over from before the edit would show as "old,typed2x0" and fail the
            // comparison.
            QStringList names;
            for (const QYTag::Ptr& tag : reader.tags())
                if (snippet->tagUUIDs().contains(tag->UUID()))
                    names.append(tag->title());
            return names.join(QLatin1Char(','));
        }
        case Field::FolderName:
        case Field::SmartGroupName: {
            // The node comes from the running sidebar and gives just the UUID; the title is taken
            // from the reader, thus from the disk.
            const QYCategoryNode::Ptr node = renamedNode(field);
            const QYDataCenter::NodeLookup lookup =
                field == Field::FolderName ? reader.foldersLookup() : reader.smartGroupsLookup();
            return node && lookup.value(node->UUID()) ? lookup.value(node->UUID())->title() : QString();
        }
        }
        return QString();
    }

    QList<int> m_exits;
    std::pair<bool, bool> m_shownAreas;
};

} // namespace

// Every field that commits when its editing ends, quit by the menu, by its key, by SIGTERM and by
// the session at logout while the field is still being edited: the quit ends the editing before
// the library is saved.
TEST_F(QuitWhileEditing, WhatAFieldHoldsIsWrittenByEveryWayOfQuitting) {
    const std::pair<Field, const char*> fields[] = {
        {Field::Title, "title"},       {Field::Notes, "notes"},
        {Field::Tags, "tags"},         {Field::FragmentName, "fragment name"},
        {Field::FolderName, "folder"}, {Field::SmartGroupName, "smart group"},
    };
    const std::pair<Way, const char*> ways[] = {
        {Way::Menu, "menu"}, {Way::Key, "key"}, {Way::Signal, "SIGTERM"}, {Way::Logout, "logout"}};
    // Six fields by four ways make 24 quits in one process, against the same library.
    for (const auto& [field, fieldName] : fields) {
        for (const auto& [way, wayName] : ways) {
            SCOPED_TRACE(std::string(fieldName) + " by " + wayName);
            // A text of its own for each round, so that a value written by an earlier one cannot
            // pass for this one: Tags (2) by Signal (2) types "typed2x2", and by Logout (3)
            // "typed2x3".
            const QString typed = QStringLiteral("typed%1x%2").arg(int(field)).arg(int(way));
            // An ASSERT inside a helper returns from that helper alone; this wrapper ends the test
            // too, before it goes on without an editor or an exit.
            ASSERT_NO_FATAL_FAILURE(typeInto(field, typed));
            ASSERT_NO_FATAL_FAILURE(quit(way));
            EXPECT_EQ(written(field), typed);
            // Both resets are needed for the next round: quit() waits for the list to fill, and
            // the application must no longer count itself as terminating.
            m_exits.clear();
            app().resetTerminationStateForTesting();
        }
    }
}

} // namespace wiring
