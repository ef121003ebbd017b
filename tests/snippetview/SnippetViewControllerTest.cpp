/*
 * Drives the snippet view's controller with input events, menu actions and direct calls, then
 * checks what it displays, announces and hands over for storing. Tests that need a controller
 * share a fixture whose show() announces a selection and waits for the view to follow, since the
 * change may come after the announcement returns. Results are read from two places: the list
 * filled by the store handler and, where a test makes one, a BusRecorder that collects
 * announcements. Alerts, URL opening and export paths are replaced by lambdas where a test needs
 * to see them or answer them. The table tests at the end call static functions with fixed inputs
 * and need no controller.
 */
#include "platform/appkit/Command.h"
#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "QuilleryKit/UI/Views/ToolbarDelayedPulldownButton.h"
#include "QuilleryKit/UI/Views/ToolbarPulldownButton.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "platform/appkit/Application.h"
#include "snippetview/Controls/QYSnippetTitleField.h"
#include "snippetview/EditorAlertView.h"
#include "snippetview/QYPartSelectorView.h"
#include "snippetview/QYSnippetViewController.h"
#include "snippetview/QYTagView.h"
#include "tests/snippetview/SnippetViewTestSupport.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace snippetviewtest;
using namespace std::chrono_literals;

namespace {

// Gives a test its own visible controller and a record of what that controller hands over. Tests
// compare counts in that record, so a handover that comes twice is noticed as well as one that is
// missing.
class SnippetViewTest : public ::testing::Test {
protected:
    // Registers the default settings before the controller is constructed, so that they are in
    // place for whatever it reads while being built.
    void SetUp() override {
        registerDefaultUserDefaults();
        controller = std::make_unique<QYSnippetViewController>();
        // Appends instead of replacing, so handedOver.count(a) is the number of handovers of that
        // object since the start of the test, or since the test last cleared the list.
        controller->setSnippetStoreHandler([this](const QYSnippetList& snippets) { handedOver += snippets; });
        controller->resize(700, 500);
        // The view has a real size and is shown because later checks depend on layout, scrolling,
        // focus and key events.
        controller->show();
    }
    // Destroys the controller while handedOver still exists. Members are destroyed in reverse
    // order of declaration, so without this the list would go first and a handover made during
    // destruction would append to a dead object.
    void TearDown() override { controller.reset(); }
    // Announces the selection and waits until the view shows it (or, for none or several, until
    // it shows nothing).
    void show(const QYSnippetList& snippets, const QString& fragment = QString()) {
        select(snippets, fragment);
        // None or several snippets both map to null, because the view displays a snippet for a
        // selection of exactly one.
        const QYSnippet::Ptr expected = snippets.size() == 1 ? snippets.first() : nullptr;
        // A fatal assertion returns from this helper but not from the test that called it, which
        // is why some tests assert the displayed snippet again. If the expected snippet is already
        // on display the wait ends at once, so showing the same one again needs a further
        // condition to wait for.
        ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == expected; }));
    }

    std::unique_ptr<QYSnippetViewController> controller;
    // Holds one entry per snippet handed over, in order, duplicates included.
    QYSnippetList handedOver;
};

// Builds an action like those the controller's menus send: the data holds the fragment index and
// the "tag" property the direction of a move. A negative tag leaves the property unset. The action
// has no parent, so the caller owns it, and the selector must name a known command because the
// lookup result is dereferenced unchecked.
QAction* menuItem(const char* selector, qint64 index, int tag = -1) {
    auto* action = new QAction(QString::fromLatin1(selector));
    platform::setCommand(action, *platform::commandNamed(QLatin1StringView(selector)));
    action->setData(index);
    if (tag >= 0)
        action->setProperty("tag", tag);
    return action;
}

} // namespace

TEST_F(SnippetViewTest, ReturningToASnippetRestoresItsFragmentScrollAndSelection) {
    // Created before the first show() so that the first display of A is recorded too.
    BusRecorder recorder;
    const QYSnippet::Ptr a = makeSnippet(QStringLiteral("A"), 4, 200);
    const QYSnippet::Ptr b = makeSnippet(QStringLiteral("B"), 2);
    show({a});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == a; }));
    controller->selectSnippetPartAtIndex(2);
    QYSyntaxHighlightedTextView* editor = controller->editor();
    QTextCursor cursor(editor->document());
    // The first call places the anchor at 40 and the second moves the position to 52, which
    // selects 12 characters.
    cursor.setPosition(40);
    cursor.setPosition(52, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    editor->verticalScrollBar()->setValue(30);
    // A scroll bar clamps its value to its range, so the value reached is read back and compared
    // later instead of the 30 asked for. It must be above 0, or a view that forgot its scroll
    // position would pass as well.
    const int scrolled = editor->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    show({b});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == b; }));
    // B has not been shown before, so it starts at its first fragment. It has two fragments, so
    // index 2 carried over from A would be out of range.
    EXPECT_EQ(controller->displayedPartIndex(), 0);
    show({a});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == a; }));
    EXPECT_EQ(controller->displayedPartIndex(), 2);
    // The index alone could be right while the editor still held B's text, so the content is
    // compared as well.
    EXPECT_EQ(editor->string(), a->parts()[2]->content());
    EXPECT_EQ(editor->textCursor().selectionStart(), 40);
    EXPECT_EQ(editor->textCursor().selectionEnd(), 52);
    EXPECT_EQ(editor->verticalScrollBar()->value(), scrolled);
    // Every selection is announced, which feeds the history.
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.displayedSnippets.count(a) >= 2; }));

    // A designated fragment wins over the remembered one; an unknown one selects the first.
    show({a}, a->parts()[1]->UUID());
    // A is already on display, so show() returns without waiting and the change of fragment has to
    // be awaited here.
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedPartIndex() == 1; }));
    show({b}, QStringLiteral("no such fragment"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == b; }));
    EXPECT_EQ(controller->displayedPartIndex(), 0);
}

TEST_F(SnippetViewTest, SeveralOrNoSnippetsShowAMessageAndAnnounceNothingDisplayed) {
    BusRecorder recorder;
    // Displays a single snippet first, so that the later null is a real change from something to
    // nothing.
    show({makeSnippet(QStringLiteral("A"), 1)});
    show({makeSnippet(QStringLiteral("A"), 1), makeSnippet(QStringLiteral("B"), 1)});
    // The wait in show() ends when the displayed snippet is null, which does not prove that the
    // message has been set.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return controller->placeholderText() == QStringLiteral("2 Snippets Selected"); }));
    EXPECT_EQ(controller->displayedSnippet(), nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.displayed.contains(nullptr); }));
    // Nothing is displayed before this call either, so show() returns at once and the changed
    // message is the sign that the empty selection arrived.
    show({});
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return controller->placeholderText() == QStringLiteral("No Snippet Selected"); }));
}

TEST_F(SnippetViewTest, TypingIsAnnouncedAndHandedOverOncePerPauseAndNeverReloadsTheView) {
    BusRecorder recorder;
    const QYSnippet::Ptr a = makeSnippet(QStringLiteral("A"), 1);
    const QYSnippet::Ptr b = makeSnippet(QStringLiteral("B"), 1);
    show({a});
    QYSyntaxHighlightedTextView* editor = controller->editor();
    editor->setFocus();
    // Typing has to happen at the end of the text, because the checks below look for the typed
    // letters as its suffix.
    editor->moveCursor(QTextCursor::End);
    type(editor, QStringLiteral("abc"));
    // The fragment is current at once; the announcement waits.
    EXPECT_TRUE(a->parts()[0]->content().endsWith(QStringLiteral("abc")));
    EXPECT_TRUE(recorder.changed.isEmpty());
    // Pending updates are looked up by the snippet's UUID, so the question can be asked for a
    // snippet that is not on display.
    EXPECT_TRUE(controller->hasPendingContentUpdate(a->UUID()));
    // Waits for both outputs, with at least one of each, and the exact counts are checked
    // afterwards. Waiting for exactly one could hide a second announcement as a mere timeout.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return recorder.changed.count(a) >= 1 && handedOver.count(a) >= 1; }));
    // Three keystrokes give one announcement and one handover.
    EXPECT_EQ(recorder.changed.count(a), 1);
    EXPECT_EQ(handedOver.count(a), 1);
    // Its own announcement did not reload the editor: the typing can still be undone.
    EXPECT_TRUE(editor->document()->isUndoAvailable());
    // characterCount() includes the final paragraph separator, so the last cursor position is one
    // less. A reload would have moved the cursor away from there.
    EXPECT_EQ(editor->textCursor().position(), editor->document()->characterCount() - 1);

    // Typing in A, then B within half a second: A is still announced and saved.
    type(editor, QStringLiteral("d"));
    // Switches away while the "d" is still waiting to be announced. The pending update must stay
    // tied to A and not follow the snippet on display.
    show({b});
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == b; }));
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return recorder.changed.count(a) >= 2 && handedOver.count(a) >= 2; }));
    // The counts run over the whole test: one for "abc" and one for "d". B was displayed but not
    // edited, so its count stays 0.
    EXPECT_EQ(recorder.changed.count(a), 2);
    EXPECT_EQ(handedOver.count(a), 2);
    EXPECT_TRUE(a->parts()[0]->content().endsWith(QStringLiteral("abcd")));
    EXPECT_EQ(recorder.changed.count(b), 0);
}

TEST_F(SnippetViewTest, AQuitRightAfterAKeystrokeHandsTheTextOverBeforeTheAnswer) {
    const QYSnippet::Ptr a = makeSnippet(QStringLiteral("A"), 1);
    show({a});
    controller->editor()->setFocus();
    type(controller->editor(), QStringLiteral("x"));
    // Proves that the text is still waiting when the quit begins; otherwise the handover checked
    // below could have come from the normal pause.
    ASSERT_TRUE(handedOver.isEmpty());
    platform::Application& application = platform::Application::shared();
    bool exited = false;
    // Records the exit in a flag, so the test can go on and look at the state the quit left
    // behind.
    application.setExitHandler([&](int) { exited = true; });
    application.terminate();
    EXPECT_TRUE(exited);
    // The handover has to be complete when terminate() returns, so this is checked without running
    // the event loop.
    EXPECT_EQ(handedOver.count(a), 1);
    EXPECT_FALSE(controller->hasPendingContentUpdate(a->UUID()));
    // The application object is shared by the whole process, so its state is put back for the
    // tests that follow.
    application.resetTerminationStateForTesting();
    // Nothing is announced a second time when the debounce would have run.
    testsupport::processEvents(700ms);
    // Still one after the events have run: the handover made on quitting also used up the delayed
    // one.
    EXPECT_EQ(handedOver.count(a), 1);
}

TEST_F(SnippetViewTest, TitleEditsAreTrimmedAndSpacesOnlyBecomeUntitled) {
    const QYSnippet::Ptr a = makeSnippet(QStringLiteral("A"), 1);
    show({a});
    QYSnippetTitleField* field = controller->titleField();
    // The field is read-only at rest and becomes editable through renameCurrentSnippet(); the end
    // of editing makes it read-only again.
    EXPECT_FALSE(field->isEditable());
    controller->renameCurrentSnippet();
    EXPECT_TRUE(field->isEditable());
    field->setText(QStringLiteral("  Renamed  "));
    // Ends the edit by a direct call, so the trimming is tested without depending on focus or
    // keys: "  Renamed  " is stored as "Renamed".
    controller->titleDidEndEditing();
    EXPECT_EQ(a->title(), QStringLiteral("Renamed"));
    EXPECT_FALSE(field->isEditable());
    EXPECT_EQ(handedOver.count(a), 1);
    // No change: nothing handed over, still read-only afterwards.
    controller->renameCurrentSnippet();
    controller->titleDidEndEditing();
    // The count stays at 1 because an unchanged title is not worth a save.
    EXPECT_EQ(handedOver.count(a), 1);
    controller->renameCurrentSnippet();
    field->setText(QStringLiteral("   "));
    controller->titleDidEndEditing();
    // Three spaces trim to nothing, and the stored title is then the fixed text instead of an
    // empty string.
    EXPECT_EQ(a->title(), QStringLiteral("untitled snippet"));
    show({makeSnippet(QStringLiteral("B"), 1)});
    show({a});
    // The stored text "untitled snippet" is displayed as an empty field. Another snippet is shown
    // in between so that the field is filled afresh from the stored title.
    EXPECT_TRUE(field->text().isEmpty());
    // Another snippet shown while a title is typed (a new one made with the field still focused):
    // the title typed goes to the snippet it was typed for, and the field shows the other's.
    controller->renameCurrentSnippet();
    field->setText(QStringLiteral("Typed"));
    show({makeSnippet(QStringLiteral("C"), 1)});
    // The edit is finished for A when C arrives, without a call to titleDidEndEditing() from the
    // test. Were the title written after the switch, C would be renamed instead.
    EXPECT_EQ(a->title(), QStringLiteral("Typed"));
    EXPECT_EQ(field->text(), QStringLiteral("C"));
    EXPECT_FALSE(field->isEditable());
}

// The snippet on show shown again while its title is typed (the same object, or a new one read
// after a change made elsewhere): the rename goes on, and ends for the snippet as it is now.
TEST_F(SnippetViewTest, ARenameGoesOnWhenItsSnippetIsShownAgain) {
    // Each row restarts the rename with a fresh snippet titled "A". With Return, the text typed
    // before and after the second show() is joined to "TypedX"; with Escape, the title falls back
    // to that of the object now on display.
    const struct {
        const char* name;
        bool newObject;
        const char* renamedElsewhere; // the title the new object brings, or null
        Qt::Key end;
        const char* expected; // the shown snippet's title afterwards
    } rows[] = {
        {"same object", false, nullptr, Qt::Key_Return, "TypedX"},
        {"new object", true, nullptr, Qt::Key_Return, "TypedX"},
        {"new object renamed elsewhere, Escape", true, "Elsewhere", Qt::Key_Escape, "Elsewhere"},
    };
    QYSnippetTitleField* field = controller->titleField();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QYSnippet::Ptr a = makeSnippet(QStringLiteral("A"), 1);
        show({a});
        controller->renameCurrentSnippet();
        // The expected "TypedX" has no leading "A", so starting a rename must select the old title
        // for the first key to replace it.
        QTest::keyClicks(field, QStringLiteral("Typed"));
        QYSnippet::Ptr now = a;
        // The new object keeps the UUID and the fragments, which is how the controller can tell
        // that it is the same snippet. Without a title from elsewhere it takes over "A".
        if (row.newObject)
            now = std::make_shared<QYSnippet>(
                row.renamedElsewhere ? QString::fromUtf8(row.renamedElsewhere) : a->title(), a->UUID(),
                a->folderUUID(), a->tagUUIDs(), QString(), QString(), QString(), a->parts(), false,
                a->dateCreated(), a->dateModified());
        // Drops what earlier steps handed over, so the comparison below sees the end of this
        // rename alone.
        handedOver.clear();
        show({now}, now->parts().first()->UUID());
        ASSERT_TRUE(field->isEditable());
        // This letter must land after "Typed". It would not if showing the snippet again had
        // refilled the field, selected its text or moved the cursor.
        QTest::keyClicks(field, QStringLiteral("X"));
        QTest::keyClick(field, row.end);
        EXPECT_EQ(now->title(), QString::fromUtf8(row.expected));
        EXPECT_EQ(field->text(), QString::fromUtf8(row.expected));
        EXPECT_FALSE(field->isEditable());
        // Return hands over exactly one object, the one now on display and not the older one.
        // Escape hands over nothing.
        EXPECT_EQ(handedOver, row.end == Qt::Key_Return ? QYSnippetList{now} : QYSnippetList{});
        // The object read before the change is left as it was.
        if (row.newObject) {
            // Writing the title into the old object would lose it, since the store is given the
            // new one.
            EXPECT_EQ(a->title(), QStringLiteral("A"));
        }
    }
}

TEST_F(SnippetViewTest, FragmentCommandsKeepTheDisplayedFragmentAndSaveAtOnce) {
    const QYSnippet::Ptr a = makeSnippet(QStringLiteral("A"), 3);
    show({a});
    EXPECT_TRUE(controller->isPartSelectorVisible());
    // The strip has this height with several fragments and 0 with a single one, as checked further
    // down.
    EXPECT_EQ(controller->partSelectorHeight(), 27);

    // Moving the displayed fragment right keeps it displayed one further on.
    const QYSnippetPart::Ptr first = a->parts()[0];
    // The index in the action names the fragment to move, here 0, and the tag gives the direction.
    std::unique_ptr<QAction> right(menuItem("movePart", 0, QYSnippetViewController::MoveRight));
    controller->movePart(right.get());
    EXPECT_EQ(a->parts()[1], first);
    // The displayed fragment is followed by identity: the part that was at 0 is now at 1, and the
    // displayed index moves with it. Keeping index 0 would switch the editor to another fragment.
    EXPECT_EQ(controller->displayedPart(), first);
    EXPECT_EQ(controller->displayedPartIndex(), 1);
    // Checked without waiting, because a change of structure is handed over at once, unlike
    // typing.
    EXPECT_EQ(handedOver.count(a), 1);
    // Validation: right is disabled on the last, left on the first.
    std::unique_ptr<QAction> lastRight(menuItem("movePart", 2, QYSnippetViewController::MoveRight));
    std::unique_ptr<QAction> firstLeft(menuItem("movePart", 0, QYSnippetViewController::MoveLeft));
    EXPECT_FALSE(controller->validateMenuItem(lastRight.get()));
    EXPECT_FALSE(controller->validateMenuItem(firstLeft.get()));
    EXPECT_TRUE(controller->validateMenuItem(right.get()));

    // Deleting the displayed last fragment selects the new last one.
    controller->selectSnippetPartAtIndex(2);
    // performDeletePart() removes the fragment without asking, while deletePart() goes through the
    // alert runner first. Of three fragments the last, index 2, goes; two remain and the displayed
    // index falls back to 1.
    controller->performDeletePart(2);
    EXPECT_EQ(a->partsCount(), 2);
    EXPECT_EQ(controller->displayedPartIndex(), 1);
    // Down to one fragment: no tabs, and deleting is refused.
    controller->performDeletePart(0);
    EXPECT_EQ(a->partsCount(), 1);
    EXPECT_EQ(controller->partSelectorHeight(), 0);
    std::unique_ptr<QAction> deleteItem(menuItem("deletePart", 0));
    EXPECT_FALSE(controller->validateMenuItem(deleteItem.get()));
    QString alerted;
    controller->setAlertRunner([&](QMessageBox* alert) {
        alerted = alert->text();
        return 1000;
    });
    // Calls the command although its menu item is disabled, to show that the command refuses by
    // itself and does not rely on validation. A snippet keeps at least one fragment.
    controller->deletePart(deleteItem.get());
    EXPECT_EQ(alerted, QStringLiteral("The last fragment couldn’t be deleted."));
    EXPECT_EQ(a->partsCount(), 1);

    // Adding names the fragment after the free number.
    a->parts()[0]->setTitle(QStringLiteral("Fragment 3"));
    controller->addSnippetPart();
    // The one existing title is "Fragment 3", so the plain name is free and is taken without a
    // number. The added fragment is also displayed, at index 1.
    EXPECT_EQ(a->parts().last()->title(), QStringLiteral("Fragment"));
    EXPECT_EQ(controller->displayedPartIndex(), 1);
    EXPECT_TRUE(a->parts().last()->language()->isPlainText());

    // Next after the last wraps to the first, previous before the first to the last.
    controller->showNextFragment();
    EXPECT_EQ(controller->displayedPartIndex(), 0);
    controller->showPreviousFragment();
    EXPECT_EQ(controller->displayedPartIndex(), 1);

    // Renames store the title as typed, empty included.
    controller->setTitleForPartAtIndex(0, QString());
    EXPECT_EQ(a->parts()[0]->title(), QString());
}

TEST_F(SnippetViewTest, ToolbarButtonsAddOnAClickAndPullTheirMenusDown) {
    const QYSnippet::Ptr a = makeSnippet(QStringLiteral("A"), 1);
    show({a});
    // Finds the button by its object name, so renaming that object in the controller breaks this
    // lookup.
    auto* add = controller->findChild<ToolbarDelayedPulldownButton*>(QStringLiteral("addButton"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->pulldownMenu(), controller->addMenu());
    // A quick click adds a fragment without opening the menu.
    const QPointF inside(add->width() / 2.0, add->height() / 2.0);
    // Press and release are sent directly, one after the other, with no event loop run by the test
    // in between. The delayed menu therefore gets no time to open, which makes this a quick click.
    QMouseEvent press(QEvent::MouseButtonPress, inside, add->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(add, &press);
    // The button state is empty here because a release event reports the buttons still held, and
    // the left one has just been let go.
    QMouseEvent release(QEvent::MouseButtonRelease, inside, add->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(add, &release);
    EXPECT_EQ(a->partsCount(), 2);
    EXPECT_FALSE(add->menuShownForLastMouseDown());
    EXPECT_FALSE(controller->addMenu()->isVisible());

    auto* more = controller->findChild<ToolbarPulldownButton*>(QStringLiteral("moreButton"));
    ASSERT_NE(more, nullptr);
    ASSERT_NE(more->menu(), nullptr);
    EXPECT_FALSE(more->menu()->actions().isEmpty());
    EXPECT_EQ(more->pullDownImageOffset(), 1.0);
    EXPECT_EQ(more->pullDownIndicatorOffset(), 0.0);
    EXPECT_NE(controller->findChild<ToolbarButton*>(QStringLiteral("copyButton")), nullptr);
    EXPECT_NE(controller->findChild<ToolbarButton*>(QStringLiteral("shareButton")), nullptr);
}

TEST_F(SnippetViewTest, ConfirmedDeletionRemovesTheFragmentAfterTheAlert) {
    const QYSnippet::Ptr a = makeSnippet(QStringLiteral("A"), 3);
    show({a});
    int asked = 0;
    controller->setAlertRunner([&](QMessageBox* alert) {
        ++asked;
        // The question names the fragment the action points to, index 1 titled "Fragment 2", and
        // not the displayed one at index 0.
        EXPECT_EQ(alert->text(), QStringLiteral("Are you sure you want to delete %1?")
                                     .arg(localizedQuoted(QStringLiteral("Fragment 2"))));
        // This answer leads to the deletion, as the fragment count below shows.
        return 1000;
    });
    std::unique_ptr<QAction> item(menuItem("deletePart", 1));
    controller->deletePart(item.get());
    // The removal may come after deletePart() has returned, so it is waited for.
    ASSERT_TRUE(testsupport::waitUntil([&] { return a->partsCount() == 2; }));
    EXPECT_EQ(asked, 1);
}

TEST_F(SnippetViewTest, FragmentLinksAndMailBodiesAreBuiltSafely) {
    const QYSnippet::Ptr a = makeSnippet(QStringLiteral("A & B"), 2);
    // The content holds characters with a meaning in a URL: unescaped, "&" would start another
    // query item and "#" would cut off the rest as a fragment.
    a->parts()[0]->setContent(QStringLiteral("x = 1&body=evil#frag\n?cc=someone@example.com"));
    show({a});
    std::unique_ptr<QAction> item(menuItem("copyFragmentLink", 1));
    controller->copyFragmentLink(item.get());
    // The link holds the snippet's UUID and then the fragment's. The fragment is the one from the
    // action, index 1, while index 0 is on display.
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("quillery://snippet/%1/%2/").arg(a->UUID(), a->parts()[1]->UUID()));

    QUrl opened;
    // Keeps the URL and reports success, so nothing is opened on the desktop.
    controller->setURLOpener([&](const QUrl& url) {
        opened = url;
        return true;
    });
    controller->shareByEmail();
    EXPECT_EQ(opened.scheme(), QStringLiteral("mailto"));
    const QUrlQuery query(opened);
    // Exactly subject and body. Had "&body=evil" from the text leaked into the query, a third item
    // would appear.
    EXPECT_EQ(query.queryItems().size(), 2);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), a->parts()[0]->content());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("A & B"));
    EXPECT_FALSE(opened.hasFragment());
}

// The desktop's opener tells only by its exit status that no mail program took the mail; the
// person is told in an alert, as for any share that fails, and a mail that went out says nothing.
TEST_F(SnippetViewTest, AShareThatReachesNoMailProgramIsTold) {
    show({makeSnippet(QStringLiteral("Mail me"), 1)});
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString opened = bin.filePath(QStringLiteral("opened"));
    // Kept in full so that the search path can be put back exactly as it was.
    const QByteArray path = qgetenv("PATH");
    // Puts the temporary directory first, so that the xdg-open written below is found before an
    // installed one.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    // A guard is used because a failed ASSERT returns from the test early, and the changed path
    // would then stay in force for later tests.
    auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    QStringList alerts;
    // Joins the alert's two texts with a bar, so one string comparison covers both.
    controller->setAlertRunner([&](QMessageBox* alert) {
        alerts.append(alert->text() + QLatin1Char('|') + alert->informativeText());
        return 1000;
    });
    const QString title = QStringLiteral("“Mail me” couldn’t be shared.|");
    // An exit status of 0 gives no alert; 3 and 4 give the same title with different explanations.
    const struct {
        int exitStatus;
        QString alert;
    } cases[] = {
        {0, QString()},
        {3, title + QStringLiteral("No application is set to send e-mail.")},
        {4, title + QStringLiteral("The desktop could not open a new e-mail message.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exitStatus);
        // Removes the file left by the row before. Otherwise the wait below could be satisfied
        // before this row's script has run.
        QFile::remove(opened);
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The script writes its first argument, the address, to the file the test reads, and ends
        // with the row's status.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                         .arg(opened)
                         .arg(c.exitStatus)
                         .toUtf8());
        // Closing writes out the buffered text and leaves the script no longer open for writing
        // when it is started.
        script.close();
        // A newly written file is not executable, and the opener could not be started without this
        // permission.
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        alerts.clear();
        controller->shareByEmail();
        // Done once the opener ran and was put away.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            // The file appears before the script has ended, so it is not enough by itself: the
            // alert depends on the exit status. The second condition waits until no process object
            // is left directly under the application.
            return QFile::exists(opened) &&
                   qApp->findChildren<QProcess*>(Qt::FindDirectChildrenOnly).isEmpty();
        }));
        QFile address(opened);
        ASSERT_TRUE(address.open(QIODevice::ReadOnly));
        // The prefix stops after "Mail" because the space that follows in the title is escaped in
        // the address.
        EXPECT_TRUE(address.readAll().startsWith("mailto:?subject=Mail"));
        EXPECT_EQ(alerts, c.alert.isEmpty() ? QStringList() : QStringList{c.alert});
    }
}

TEST_F(SnippetViewTest, HTMLExportReportsAFailedWrite) {
    show({makeSnippet(QStringLiteral("A"), 1)});
    QTemporaryDir dir;
    // Returns the text unchanged, so the test is about writing the file and not about conversion.
    controller->setHTMLExportSource([](const QString& markdown, const QString&) { return markdown; });
    // Points into a subdirectory that was not created, so opening the file for writing fails.
    controller->setHTMLExportPathProvider(
        [&](const QString& name) { return dir.filePath(QStringLiteral("missing/") + name); });
    QString alerted;
    controller->setAlertRunner([&](QMessageBox* alert) {
        alerted = alert->text();
        return 1000;
    });
    controller->exportHTML();
    EXPECT_EQ(alerted, QStringLiteral("The HTML file couldn’t be saved."));
    // A writable place writes the page and says nothing.
    alerted.clear();
    controller->setHTMLExportPathProvider([&](const QString& name) { return dir.filePath(name); });
    controller->exportHTML();
    EXPECT_TRUE(alerted.isEmpty());
    // The suggested name is made from the snippet's title: "A" becomes "A.html".
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("A.html"))));
}

TEST_F(SnippetViewTest, AreasFollowTheSnippet) {
    const QYSnippet::Ptr one = makeSnippet(QStringLiteral("A"), 1);
    show({one});
    // One fragment, no notes, no tags: tabs, notes and tags hidden, no editor inset.
    EXPECT_FALSE(controller->isPartSelectorVisible());
    EXPECT_FALSE(controller->isNotesViewVisible());
    EXPECT_FALSE(controller->isTagViewVisible());
    EXPECT_EQ(controller->editorInset(), QMargins());
    EXPECT_EQ(controller->tagViewLeadingSpace(), 12);

    const QYSnippet::Ptr noted = makeSnippet(QStringLiteral("B"), 1);
    QString note;
    // Forty lines are meant to need more room than the notes may take, so the height below tests
    // the upper limit and not the size of a short note.
    for (int line = 0; line < 40; ++line)
        note += QStringLiteral("note line\n");
    noted->parts()[0]->setNote(note);
    show({noted});
    EXPECT_TRUE(controller->isNotesViewVisible());
    EXPECT_LE(controller->notesContainerHeight(), 121);
    // Visible notes give the editor 10 above and below; the sides stay at 0.
    EXPECT_EQ(controller->editorInset(), QMargins(0, 10, 0, 10));
    EXPECT_EQ(controller->languageButtonTitle(), QStringLiteral("Python"));
}

TEST(SnippetViewTables, StatusTexts) {
    // The number of lines is mentioned from two lines on. For a single line the text has the
    // character count alone, with the singular for 1.
    const struct {
        qint64 lines, characters;
        const char* text;
    } selections[] = {{1, 1, "1 character"},
                      {2, 3, "2 lines, 3 characters"},
                      {1, 5, "5 characters"},
                      {1, 1200, "1,200 characters"}};
    // The separator in "1,200" comes from the default locale, so it is fixed here and does not
    // depend on the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const auto& row : selections)
        EXPECT_EQ(QYSnippetViewController::statusTextForSelection(row.lines, row.characters),
                  QString::fromUtf8(row.text));
    EXPECT_EQ(QYSnippetViewController::statusTextForCursor(3, 14), QStringLiteral("Line 3, Column 14"));
}

TEST(SnippetViewTables, NoticeTimes) {
    // The values fit 0.24 seconds a word, held between 2 and 5. Ten words give 2.4; two words
    // would give 0.48 and get 2.0; the long row would exceed 5 and stops there. Line breaks
    // separate words as spaces do.
    const struct {
        const char* message;
        double seconds;
    } rows[] = {{"Code formatted.", 2.0},
                {"one two three four five six seven eight nine ten", 2.4},
                {"w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w", 5.0},
                {"", 2.0},
                {"words\nseparated\nby\nbreaks", 2.0}};
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(EditorAlertView::displayTimeForMessage(QString::fromUtf8(row.message)), row.seconds)
            << row.message;
}

TEST(SnippetViewTables, FragmentNames) {
    // The plain name is taken and so is number 3. The first free number is 2, and once that is
    // added the next free one is 4, so a gap is filled before counting on.
    QStringList titles = {QStringLiteral("Fragment"), QStringLiteral("Fragment 3")};
    const QString second =
        QYSnippetViewController::titleForAddedSnippetPart(QStringLiteral("Fragment"), titles);
    EXPECT_EQ(second, QStringLiteral("Fragment 2"));
    titles.append(second);
    EXPECT_EQ(QYSnippetViewController::titleForAddedSnippetPart(QStringLiteral("Fragment"), titles),
              QStringLiteral("Fragment 4"));
    EXPECT_EQ(QYSnippetViewController::titleForAddedSnippetPart(QStringLiteral("Fragment"), {}),
              QStringLiteral("Fragment"));
}

TEST(SnippetViewTables, SelectorWidths) {
    // Three columns of 197 make 591, so 9 of the 600 are not given to columns. At 601 there are
    // 592 to share: twice 197, and 198 for the last.
    EXPECT_EQ(QYPartSelectorView::distributedColumnWidths(600, 3), (QList<int>{197, 197, 197}));
    // Below the minimum every column keeps 120 and the strip grows wider than the view.
    EXPECT_EQ(QYPartSelectorView::distributedColumnWidths(300, 4), (QList<int>{120, 120, 120, 120}));
    // The last column absorbs the remainder.
    EXPECT_EQ(QYPartSelectorView::distributedColumnWidths(601, 3), (QList<int>{197, 197, 198}));
}

TEST(SnippetViewTables, TagCompletion) {
    const QStringList library = {QStringLiteral("Docker"), QStringLiteral("godoc"), QStringLiteral("DocBook"),
                                 QStringLiteral("swift")};
    // Starts at a value that is not a valid result here, so a function that failed to set it would
    // be noticed.
    qsizetype selected = 7;
    // The match ignores case and may lie inside a name, which is how "godoc" is found. The result
    // is in alphabetical order and not in the library's.
    EXPECT_EQ(QYSnippetViewController::tagCompletions(QStringLiteral("doc"), library, {}, &selected),
              (QStringList{QStringLiteral("DocBook"), QStringLiteral("Docker"), QStringLiteral("godoc")}));
    // No name equals "doc" as a whole, so none is preselected. For "docker" the match ignoring
    // case is exact, and its index 0 is returned.
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(QYSnippetViewController::tagCompletions(QStringLiteral("docker"), library, {}, &selected),
              QStringList{QStringLiteral("Docker")});
    EXPECT_EQ(selected, 0);
    // Names already in the field are not offered; blank words get nothing.
    EXPECT_EQ(QYSnippetViewController::tagCompletions(QStringLiteral("doc"), library,
                                                      {QStringLiteral("Docker")}, &selected),
              (QStringList{QStringLiteral("DocBook"), QStringLiteral("godoc")}));
    EXPECT_TRUE(
        QYSnippetViewController::tagCompletions(QStringLiteral("  "), library, {}, &selected).isEmpty());
}

TEST(SnippetViewTables, TagNormalising) {
    const QStringList library = {QStringLiteral("docker"), QStringLiteral("swift")};
    // A tag known to the library takes the library's spelling, so "Docker" becomes "docker". Of
    // two new names that differ in case alone the first is kept, and names left empty after
    // trimming are dropped.
    const struct {
        QStringList typed, expected;
    } rows[] = {
        {{QStringLiteral("Docker")}, {QStringLiteral("docker")}},
        {{QStringLiteral("New"), QStringLiteral("new")}, {QStringLiteral("New")}},
        // Typed after a comma and a space: the space is no part of the name.
        {{QStringLiteral("python"), QStringLiteral(" swift")},
         {QStringLiteral("python"), QStringLiteral("swift")}},
        {{QStringLiteral("   "), QStringLiteral("")}, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(QYSnippetViewController::normalizedTags(row.typed, library), row.expected)
            << row.typed.join('|').toStdString();
}
