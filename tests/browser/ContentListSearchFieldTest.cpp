// The snippet list's side of the token search field: the placeholder, the reports that switch the
// search mode, clearing, and the keys the list takes from the field.
#include "BrowserTestSupport.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "browser/QYContentListViewController.h"
#include "search/UI/QYSearchView.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace browsertest;

TEST(ContentListSearchFieldTest, PlaceholderTeachesFiltersUntilFiftyUses) {
    QYContentListViewController list;
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    // The hint needs both conditions: the field is being edited and fewer than 50 filters were
    // inserted. So 49 uses still show it, 50 do not, and without editing even 0 uses give the
    // plain text.
    const struct {
        qint64 uses;
        bool editing;
        const char* expected;
    } cases[] = {
        {0, true, "Type “in:” to insert filter…"},
        {49, true, "Type “in:” to insert filter…"},
        {50, true, "Search…"},
        {0, false, "Search…"},
    };
    for (const auto& c : cases) {
        settings.setTimesInsertingSearchFilter(c.uses);
        list.updateSearchViewPlaceholderWithEditingState(c.editing);
        EXPECT_EQ(list.searchView()->placeholderString(), QString::fromUtf8(c.expected)) << c.uses;
    }
    settings.setTimesInsertingSearchFilter(0);
    // Beginning and ending editing go through the delegate methods here, and must choose the same
    // texts as the direct calls with true and false above.
    list.searchViewTextDidBeginEditing(list.searchView());
    EXPECT_EQ(list.searchViewPlaceholder(), QStringLiteral("Type “in:” to insert filter…"));
    list.searchViewTextDidEndEditing(list.searchView());
    EXPECT_EQ(list.searchViewPlaceholder(), QStringLiteral("Search…"));
}

TEST(ContentListSearchFieldTest, TheFieldsReportsSwitchSearchingAndClearingEndsIt) {
    FixtureStore fixture;
    QYContentListViewController list;
    list.categorySelectionDidChange(nullptr, {QYCategoryNode::allSnippetsNode()}, QString(), QString());
    deliver();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    // sendEvent returns after the key was handled, so the search mode can be checked without
    // running the event loop.
    QApplication::sendEvent(list.searchView(), &press);
    EXPECT_TRUE(list.isSearching()); // one character is reported at once

    list.clearSearch();
    EXPECT_FALSE(list.isSearching());
    EXPECT_TRUE(list.searchView()->isEmpty());

    // The keyword is in the field at once, but the search mode may follow later, so it is waited
    // for.
    list.beginSearch(QStringLiteral("ab"));
    EXPECT_EQ(list.searchView()->searchKeyword(), QStringLiteral("ab"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return list.isSearching(); }));
    list.clearSearch();
    EXPECT_FALSE(list.isSearching());
}

TEST(ContentListSearchFieldTest, ShiftTabIsTheListsOtherCommandsTheFields) {
    QYContentListViewController list;
    // True means that the list has dealt with the command, false leaves it to the field. No
    // library is needed for this.
    EXPECT_EQ(list.searchViewDoCommandBySelector(list.searchView(), platform::TextCommand::InsertBacktab), true);
    EXPECT_EQ(list.searchViewDoCommandBySelector(list.searchView(), platform::TextCommand::InsertTab), false);
    EXPECT_EQ(list.searchViewDoCommandBySelector(list.searchView(), platform::TextCommand::MoveDown), false);
}
