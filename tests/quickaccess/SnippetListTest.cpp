// The assistant's list: the default list, the keyboard and the mouse, the row actions, and how
// the list follows the library.
#include "QuickAccessTestSupport.h"
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/StateDefaults.h"
#include "quickaccess/QYMenubarPanel.h"
#include "quickaccess/QYMenubarPanelController.h"
#include "quickaccess/QYMenubarSnippetTitleFieldCell.h"
#include "quickaccess/QYMenubarTableView.h"
#include "quickaccess/QuickAccessServices.h"
#include "search/UI/QYSearchView.h"
#include "snippetview/Preview/SnippetPreviewPopoverManager.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>

#include <gtest/gtest.h>

using namespace quickaccesstest;
using Controller = QYMenubarPanelController;

namespace {

// Filled by the last defaultTitles call and read by the test right after it, so a check of it
// belongs directly behind the call it is about.
QString predicateError;

QStringList defaultTitles(const QList<QYSnippet::Ptr>& library, qint64 mode, const QString& predicate,
                          qint64 sort) {
    // Without this, the error of an earlier case would still be there if the next call leaves the
    // string alone on success, and the isEmpty checks would fail for the wrong case.
    predicateError.clear();
    return titles(Controller::defaultSnippets(library, mode, predicate, sort, &predicateError));
}

// Restores the settings a test changes.
struct SettingsGuard {
    // The reference has to be declared first: members are initialised in declaration order, and
    // the three saved values below are read through it.
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    quint64 primary = settings.assistantPrimaryAction();
    quint64 secondary = settings.assistantSecondaryAction();
    qint64 mode = settings.assistantDefaultSnippetsMode();
    // Runs on a failed ASSERT too, since that returns from the test body. Besides the settings it
    // replaces the shared services with a default-constructed object, which drops callbacks that
    // capture a test's local variables.
    ~SettingsGuard() {
        settings.setAssistantPrimaryAction(primary);
        settings.setAssistantSecondaryAction(secondary);
        settings.setAssistantDefaultSnippetsMode(mode);
        QuickAccessServices::shared() = QuickAccessServices();
    }
};

// Sends one key press per UTF-16 unit, with key code 0 and the character as the event's text, so
// the receiver has to go by the text. sendEvent delivers synchronously: the widget has handled all
// presses on return. An empty string sends nothing.
void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

// The counterpart of typeText: the event carries a key code and no text. It goes straight to the
// given widget, whichever widget has the focus.
void pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
}

// Opening finishes later on the event loop, hence the wait. The ASSERT needs a void function and
// on failure leaves only this helper; the calling test carries on with its next line.
void openAndWait(Controller& controller) {
    controller.openPanel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller.isShown(); }));
}

} // namespace

TEST(AssistantDefaultList, ModesAndSortMethods) {
    // The second number is the modification date and the last one the creation date; a larger
    // number is newer. The pinned snippet is also the one modified last, so the date-modified rows
    // would look the same without the pin. The date-created row shows the pin at work: by date
    // alone its 5 would put it between item 10 (8) and item 9 (3).
    const QList<QYSnippet::Ptr> library{
        makeSnippet(QStringLiteral("item 10"), 10, false, {}, 8),
        makeSnippet(QStringLiteral("pinned"), 30, true, {}, 5),
        makeSnippet(QStringLiteral("item 9"), 20, false, {}, 3),
        makeSnippet(QStringLiteral("Item 2"), 25, false, {}, 1),
    };
    // Takes all four titles. The [c] matters for "Item 2", whose only i is a capital one.
    const QString all = QStringLiteral("title CONTAINS[c] 'i'");
    // Title order ignores case and compares digits as numbers, so Item 2, item 9, item 10 and not
    // item 10 first. In the last row CONTAINS has no [c]: "Item 2" drops out, "pinned" does not
    // contain the word, and item 9 and item 10 remain.
    const struct {
        qint64 mode;
        QString predicate;
        qint64 sort;
        QStringList expected;
    } cases[] = {
        {0, all, 3, {"pinned", "Item 2", "item 9", "item 10"}},           // newest, pinned first; sort unused
        {1, all, 1, {"pinned", "Item 2", "item 9", "item 10"}},           // date modified
        {1, all, 2, {"pinned", "item 10", "item 9", "Item 2"}},           // date created
        {1, all, 3, {"pinned", "Item 2", "item 9", "item 10"}},           // title, as file names sort
        {1, all, 7, {"item 10", "pinned", "item 9", "Item 2"}},           // library order, pins not moved
        {1, QStringLiteral("title CONTAINS '9'"), 1, {"item 9"}},         // only what the predicate takes
        {2, QStringLiteral("title CONTAINS 'item'"), 3, {"item 9", "item 10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.predicate.toStdString() + " sort " + std::to_string(c.sort));
        EXPECT_EQ(defaultTitles(library, c.mode, c.predicate, c.sort), c.expected);
        EXPECT_TRUE(predicateError.isEmpty());
    }
    // A stored predicate that does not parse: the newest snippets, and an error to log.
    EXPECT_EQ(defaultTitles(library, 1, QStringLiteral("title LIKE ("), 1),
              (QStringList{"pinned", "Item 2", "item 9", "item 10"}));
    // The fallback list alone would hide the bad predicate, so the error text must be set together
    // with it.
    EXPECT_FALSE(predicateError.isEmpty());
}

// The lists sort by each snippet's effective date (a fragment changed later counts), put
// snippets without dates last, keep library order for ties, skip null entries, and compare
// relative dates with the present.
TEST(AssistantDefaultList, EffectiveDatesTiesMissingSnippetsAndRelativeDates) {
    // Starts with the old date 10, which would put it behind both "tie" snippets. Only the
    // fragment change further down moves it to the top.
    const QYSnippet::Ptr edited = makeSnippet(QStringLiteral("edited"), 10);
    // Built with the constructor so that it has no parts and two invalid dates, leaving nothing to
    // derive an effective date from.
    const QYSnippet::Ptr undated = std::make_shared<QYSnippet>(
        QStringLiteral("undated"), QStringLiteral("U-NONE"), QString(), QStringList(), QString(), QString(), QString(),
        QList<QYSnippetPart::Ptr>(), false, QDateTime(), QDateTime());
    // Taken before the fragment is changed, so it is a lower bound for the stamp that the change
    // sets; the check after the loop relies on this order.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The undated snippet comes first and a null entry sits between the ties, so neither the right
    // place for the one nor the skipping of the other can come from library order. "tie b" stands
    // before "tie a": sorting by date keeps that order, sorting by title reverses it.
    const QList<QYSnippet::Ptr> library{
        undated, makeSnippet(QStringLiteral("tie b"), 20), nullptr, makeSnippet(QStringLiteral("tie a"), 20),
        edited, makeSnippet(QStringLiteral("same"), 5), makeSnippet(QStringLiteral("same"), 6)};
    // The list holds shared pointers, so a change made after it was built is still seen through
    // it.
    edited->parts().first()->setContent(QStringLiteral("changed")); // stamps the fragment: now
    const QString all = QStringLiteral("TRUEPREDICATE");
    const struct {
        qint64 mode;
        QString predicate;
        qint64 sort;
        QStringList expected;
    } cases[] = {
        {0, all, 1, {"edited", "tie b", "tie a", "same", "same", "undated"}},
        {1, all, 1, {"edited", "tie b", "tie a", "same", "same", "undated"}},
        {1, all, 3, {"edited", "same", "same", "tie a", "tie b", "undated"}},
        // Changed within the last hour: only the edited fragment's snippet.
        {1, QStringLiteral("canonicalDateModified > CAST(CAST(now(), \"NSNumber\") - 3600, \"NSDate\")"), 1, {"edited"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.predicate.toStdString() + " sort " + std::to_string(c.sort));
        EXPECT_EQ(defaultTitles(library, c.mode, c.predicate, c.sort), c.expected);
        EXPECT_TRUE(predicateError.isEmpty()) << predicateError.toStdString();
    }
    // The snippet's own date is still the old one; the result can reach the present only by way of
    // its fragment.
    EXPECT_GE(edited->canonicalDateModifiedMSecs(), now.toMSecsSinceEpoch());
    EXPECT_EQ(undated->canonicalDateModifiedMSecs(), QYSnippetPart::NoDateMSecs);
}

TEST(AssistantDefaultList, LatestModeStopsAtAHundredNewest) {
    QList<QYSnippet::Ptr> library;
    // The index serves as title and as date, so library order is oldest first and the expected
    // list runs the other way. Of 0 to 149 the hundred newest are 149 down to 50, as 150 - 100 =
    // 50.
    for (int index = 0; index < 150; ++index)
        library.append(makeSnippet(QString::number(index), index));
    const QList<QYSnippet::Ptr> list = Controller::defaultSnippets(library, 0, QString(), 1);
    // Has to be an ASSERT: first() and last() below need a list that is not empty.
    ASSERT_EQ(list.size(), 100);
    EXPECT_EQ(list.first()->title(), QStringLiteral("149"));
    EXPECT_EQ(list.last()->title(), QStringLiteral("50"));
}

TEST(AssistantRowActions, OrderFollowsThePrimaryAndSecondaryActions) {
    const QStringList openFirst{"Preview", "Open", "Copy"};
    const QStringList copyFirst{"Preview", "Copy", "Open"};
    // Preview leads in both orders; only Open and Copy trade places. A primary action of 1 or 2
    // decides alone, while 3 hands the choice to the secondary action: 3 with 1 gives Open first,
    // 3 with 2 or 3 gives Copy first. The last row shows that an unknown primary action, here 9,
    // does not look at the secondary one, since 1 would have given Open first.
    const struct {
        quint64 primary, secondary;
        QStringList expected;
    } cases[] = {
        {1, 1, openFirst}, {1, 2, openFirst}, {1, 3, openFirst},  // k = primary = copy
        {2, 1, copyFirst}, {2, 2, copyFirst}, {2, 3, copyFirst},  // k = primary = open
        {3, 1, openFirst},                                        // paste: k = secondary
        {3, 2, copyFirst}, {3, 3, copyFirst},                     // both paste: k = open
        {9, 1, copyFirst},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Controller::rowActionTitles(c.primary, c.secondary), c.expected) << c.primary << c.secondary;
}

TEST(AssistantKeyboard, ArrowsWrapTabStaysAndOtherCommandsFallThrough) {
    // Declared before the controller, so the library outlives the controller that lists its
    // snippets.
    browsertest::FixtureStore fixture;
    Controller controller;
    controller.loadWindow();
    // The rows in the table below are written for three snippets: 2 is the last row, and wrapping
    // goes between 0 and 2.
    ASSERT_EQ(controller.filteredResult().size(), 3);
    QYSearchView* view = controller.searchView();
    using C = platform::TextCommand;
    // A selectedBefore of -1 means no selection, and from there both Down and Up go to row 0. With
    // a selection they wrap: Down from 2 gives 0, Up from 0 gives 2. Tab and Backtab are reported
    // as handled without moving the selection. The last three commands return false, which leaves
    // them to the search field, and the selection stays as well.
    const struct {
        C command;
        int selectedBefore;
        std::optional<bool> handled;
        int selectedAfter;
    } cases[] = {
        {C::MoveDown, -1, true, 0}, {C::MoveDown, 2, true, 0},  {C::MoveDown, 0, true, 1},
        {C::MoveUp, 0, true, 2},    {C::MoveUp, -1, true, 0},   {C::MoveUp, 2, true, 1},
        {C::MoveToEndOfDocument, 0, true, 2}, {C::MoveToBeginningOfDocument, 2, true, 0},
        {C::InsertTab, 1, true, 1}, {C::InsertBacktab, 1, true, 1},
        {C::MoveLeft, 1, false, 1}, {C::MoveRight, 1, false, 1}, {C::DeleteBackward, 1, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::textCommandName(c.command).data());
        // The starting selection is set anew for each case, so the cases do not depend on the
        // result of the one before.
        if (c.selectedBefore < 0)
            controller.tableView()->clearSelection();
        else
            controller.selectRow(c.selectedBefore);
        EXPECT_EQ(controller.searchViewDoCommandBySelector(view, c.command), c.handled);
        EXPECT_EQ(controller.selectedRow(), c.selectedAfter);
    }
}

TEST(AssistantKeyboard, AnEmptyListLetsEveryCommandThrough) {
    Controller controller; // no library: an empty default list
    controller.loadWindow();
    ASSERT_TRUE(controller.filteredResult().isEmpty());
    using C = platform::TextCommand;
    // Up, Down, Tab and the jump to the end are handled when the list has rows, as the test above
    // shows. Without rows there is nothing to select, and the same commands must come back as not
    // handled.
    for (const C command : {C::MoveUp, C::MoveDown, C::InsertTab, C::InsertNewline, C::MoveToEndOfDocument})
        EXPECT_EQ(controller.searchViewDoCommandBySelector(controller.searchView(), command), false)
            << platform::textCommandName(command).data();
}

TEST(AssistantActions, ReturnRightAfterTypingCopiesWhatWasTypedForAndCloses) {
    browsertest::FixtureStore fixture;
    SettingsGuard guard;
    // Action 1 copies, so the result can be read from the recorded clipboard.
    guard.settings.setAssistantPrimaryAction(1);
    RecordedEnvironment recorded;
    Controller controller;
    controller.loadWindow();
    openAndWait(controller);
    // The events are delivered synchronously and no event loop runs between the last letter and
    // Return, so a report of the query that waits for the loop cannot have arrived yet.
    typeText(controller.searchView(), QStringLiteral("echo"));
    // Return before the field reported the query: the query counts, not the list before it.
    pressKey(controller.searchView(), Qt::Key_Return);
    // One entry exactly: the content of the snippet that matches "echo", copied once.
    EXPECT_EQ(recorded.environment->clipboard, QStringList{QStringLiteral("echo hi\n")});
    EXPECT_EQ(recorded.environment->copiedAlerts, 1);
    // Both states are allowed because the panel either fades out or, without the fade, is hidden
    // at once. The wait below covers the end of the fade.
    EXPECT_TRUE(controller.isClosing() || !controller.isShown());
    EXPECT_TRUE(testsupport::waitUntil([&] { return !controller.isShown(); }));
    // The query stays for the next opening.
    EXPECT_EQ(controller.searchView()->searchKeyword(), QStringLiteral("echo"));
}

TEST(AssistantActions, AClickActsAfterTheIntervalUnlessADoubleClickFollows) {
    browsertest::FixtureStore fixture;
    SettingsGuard guard;
    guard.settings.setAssistantPrimaryAction(1);
    guard.settings.setAssistantSecondaryAction(2);
    QStringList opened;
    // Captures a local list by reference. The guard's destructor replaces the shared services, so
    // the callback does not stay behind for later tests.
    QuickAccessServices::shared().openSnippet = [&](const QYSnippet::Ptr& snippet, const QString&) {
        opened.append(snippet->title());
    };
    RecordedEnvironment recorded;
    Controller controller;
    controller.loadWindow();
    openAndWait(controller);

    // The first click only arms the delayed action. The double click that follows must cancel it
    // and show the preview instead of copying.
    controller.handleSingleAction(1, Qt::NoModifier);
    EXPECT_TRUE(controller.hasPendingPrimaryAction());
    EXPECT_TRUE(recorded.environment->clipboard.isEmpty());
    controller.handleDoubleAction(1);
    EXPECT_FALSE(controller.hasPendingPrimaryAction());
    EXPECT_TRUE(controller.popoverManager()->isStandardPopoverShown());
    // Keeps events running for a while, so that a copy still left over from the first click would
    // have the chance to show up before the clipboard is checked again.
    testsupport::processEvents(std::chrono::milliseconds(400));
    EXPECT_TRUE(recorded.environment->clipboard.isEmpty());
    EXPECT_TRUE(controller.isShown());

    // While the preview shows, a click does nothing.
    controller.handleSingleAction(0, Qt::NoModifier);
    EXPECT_FALSE(controller.hasPendingPrimaryAction());
    // Needed for the next step, because a click is ignored while the preview shows.
    controller.popoverManager()->closeStandardPopover();

    // This time no double click follows: nothing is copied at first, then one entry arrives and
    // the panel closes by itself. The wait for the closing also lets the next openAndWait start
    // from a hidden panel.
    controller.handleSingleAction(0, Qt::NoModifier);
    EXPECT_TRUE(recorded.environment->clipboard.isEmpty());
    EXPECT_TRUE(testsupport::waitUntil([&] { return !recorded.environment->clipboard.isEmpty(); }));
    EXPECT_EQ(recorded.environment->clipboard.size(), 1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !controller.isShown(); }));

    // Alt-click: the secondary action at once.
    openAndWait(controller);
    // The checks follow without any wait: the snippet must already have been passed to openSnippet
    // when the call returns, and no delayed action may be pending.
    controller.handleSingleAction(2, Qt::AltModifier);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(controller.hasPendingPrimaryAction());
}

TEST(AssistantPanel, ToggleWhileOpeningOrClosingChangesNothing) {
    Controller controller;
    controller.loadWindow();
    controller.toggle();
    EXPECT_TRUE(controller.isOpening());
    controller.toggle(); // still opening: stays opening
    EXPECT_TRUE(controller.isOpening());
    EXPECT_TRUE(testsupport::waitUntil([&] { return controller.isShown(); }));
    EXPECT_TRUE(controller.window()->isVisible());
    controller.toggle();
    // Without the fade the panel is hidden as soon as toggle returns, and a second toggle would
    // open it again. The inner checks therefore run only while it is really closing. During the
    // fade isShown stays true, so it turning false marks the end of the closing.
    if (controller.isClosing()) { // no fade when the desktop asks for reduced motion
        controller.toggle();
        EXPECT_TRUE(controller.isClosing());
        EXPECT_TRUE(controller.isShown());
    }
    EXPECT_TRUE(testsupport::waitUntil([&] { return !controller.isShown(); }));
    EXPECT_FALSE(controller.window()->isVisible());
    EXPECT_FALSE(controller.isClosing());
}

TEST(AssistantPanel, EscapeClosesAndPanesSwitch) {
    Controller controller;
    controller.loadWindow();
    openAndWait(controller);
    controller.switchToNewSnippetPane();
    EXPECT_EQ(controller.currentPane(), Controller::NewSnippetPane);
    EXPECT_TRUE(controller.searchPane()->isHidden());
    controller.switchToSearchPane();
    EXPECT_EQ(controller.currentPane(), Controller::SearchPane);
    EXPECT_TRUE(controller.newSnippetPane()->isHidden());
    // Sent to the panel's window itself; the way through the search field has its own test below.
    pressKey(controller.window(), Qt::Key_Escape);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !controller.isShown(); }));
}

// Escape typed in the search field reaches the panel, whether the field holds a query or not.
TEST(AssistantPanel, EscapeInTheSearchFieldCloses) {
    Controller controller;
    controller.loadWindow();
    // The first round sends no text at all, the second leaves a query in the field. The same
    // controller serves both, so the second round also shows that the panel opens again after
    // Escape.
    for (const QString& query : {QString(), QStringLiteral("zebra")}) {
        openAndWait(controller);
        typeText(controller.searchView(), query);
        pressKey(controller.searchView(), Qt::Key_Escape);
        EXPECT_TRUE(testsupport::waitUntil([&] { return !controller.isShown(); })) << query.toStdString();
        // The next round must start from a panel at rest: a request made during the closing may
        // change nothing, as the toggle test shows for toggle.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !controller.isClosing(); }));
    }
}

TEST(AssistantList, FollowsTheLibraryByBusEvents) {
    browsertest::FixtureStore fixture;
    SettingsGuard guard;
    guard.settings.setAssistantDefaultSnippetsMode(0);
    Controller controller;
    controller.loadWindow();
    // Holding the shared pointer keeps the snippet alive after it is removed from the store, so it
    // can still be passed to the delegate call and looked up in the result.
    const QYSnippet::Ptr snippet = fixture.snippet(browsertest::SnippetB);

    // Hidden: a change only marks the list; the next opening refreshes it.
    snippet->setTitle(QStringLiteral("Renamed"));
    // Goes through the bus, so the controller hears of it only once the events are delivered; the
    // delegate calls further down reach it directly and need no delivery.
    QYMulticastDelegateHandler::globalHandler().noteSnippetTitleChanged(snippet, nullptr);
    browsertest::deliver();
    EXPECT_TRUE(controller.needsUpdate());
    openAndWait(controller);
    EXPECT_FALSE(controller.needsUpdate());

    // Tags and languages count only for the custom list.
    controller.closePanel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !controller.isShown(); }));
    controller.snippetsTagsDidChange(nullptr, {snippet});
    EXPECT_FALSE(controller.needsUpdate());
    // The controller reads the mode when the change arrives: the switch alone is enough for the
    // next language change to mark the list, with no reload in between.
    guard.settings.setAssistantDefaultSnippetsMode(1);
    controller.snippetsLanguageDidChange(nullptr, {snippet});
    EXPECT_TRUE(controller.needsUpdate());
    guard.settings.setAssistantDefaultSnippetsMode(0);

    // A removal refreshes at once, shown or not.
    fixture.store->removeSnippetsFromArray({snippet});
    // The snippet has to leave the store first, because the refresh reads the library again: 3 - 1
    // = 2. The list is still marked from the language change, so the cleared mark shows that this
    // call did refresh it, although the panel is hidden.
    controller.snippetsDidRemove(nullptr, {snippet});
    EXPECT_FALSE(controller.needsUpdate());
    EXPECT_EQ(controller.filteredResult().size(), 2);
    EXPECT_FALSE(controller.filteredResult().contains(snippet));
}

TEST(AssistantPanel, OpensOnTheRememberedPaneWithTheFocusInItsField) {
    StateDefaults& state = StateDefaults::shared();
    // Put back by hand on the last line. That line is reached even after a failure, because the
    // body uses EXPECT and a failed ASSERT in openAndWait ends only that helper.
    const quint64 remembered = state.assistantDefaultPane();
    // Set before the controller exists, since the remembered pane is what it starts with.
    state.setAssistantDefaultPane(Controller::NewSnippetPane);
    {
        browsertest::FixtureStore fixture; // a library: the title field is enabled
        fixture.store->snippets();
        Controller controller;
        controller.loadWindow();
        EXPECT_EQ(controller.currentPane(), Controller::NewSnippetPane);
        EXPECT_EQ(controller.titleField()->placeholderText(), QStringLiteral("untitled snippet"));
        openAndWait(controller);
        // The focus may arrive only after the panel counts as shown, so it is waited for.
        EXPECT_TRUE(testsupport::waitUntil([&] { return controller.titleField()->hasFocus(); }));
        controller.setUpUserInterface(); // a theme change keeps the placeholder
        EXPECT_EQ(controller.titleField()->placeholderText(), QStringLiteral("untitled snippet"));
    }
    state.setAssistantDefaultPane(remembered);
}

TEST(AssistantSearch, InsertFilterOpensTheTokenCompletionWindow) {
    Controller controller;
    controller.loadWindow();
    openAndWait(controller);
    QAction* insertFilter = nullptr;
    // Searches by object name, so a changed label fails at the text check and not as a missing
    // action. If there is no such action the pointer stays null, and the ASSERT stops the test
    // before it is used.
    for (QAction* action : controller.searchOptionsMenu()->actions())
        if (action->objectName() == QLatin1String("insertFilter"))
            insertFilter = action;
    ASSERT_NE(insertFilter, nullptr);
    EXPECT_EQ(insertFilter->text(), QStringLiteral("Insert Filter"));
    EXPECT_TRUE(insertFilter->isEnabled());
    EXPECT_FALSE(controller.searchView()->hasActiveSearchCompletionWindow());
    // The completion window opens by way of the event loop. The focus must end up in the search
    // field, so that typing can go on there.
    insertFilter->trigger();
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return controller.searchView()->hasActiveSearchCompletionWindow(); }));
    EXPECT_TRUE(controller.searchView()->hasFocus());
    EXPECT_TRUE(controller.searchView()->isEmpty()); // nothing is typed for the user
}
