/*
 * Exercises the completion list from the inside out: first the controller's static functions that
 * turn index tables into candidates, rows and a window frame, then the popup window, the list view
 * and the background as real widgets. The static functions get plain values, so limits and
 * ordering are checked with exact numbers. The tests of announcing and clicking go through
 * FieldWindow, whose controller reads sampleTables(). Fading needs the event loop, so a check that
 * depends on its end has to wait or process events first.
 */
#include "SearchUITestSupport.h"
#include "search/UI/QYSearchCompletionBackgroundView.h"
#include "search/UI/QYSearchCompletionMenuItem.h"
#include "search/UI/QYSearchCompletionTableCellView.h"

#include <QStandardItemModel>

#include <gtest/gtest.h>

using namespace searchuitest;
using Controller = QYSearchCompletionWindowController;

namespace {

// Reduces constraints to their display names in list order, so one comparison covers content,
// order and count, and a failure prints readable names.
QStringList names(const QList<QYSearchConstraint>& constraints) {
    QStringList result;
    for (const QYSearchConstraint& constraint : constraints)
        result.append(constraint.constraintDisplayValue());
    return result;
}

// Fills the folder table only and leaves the other two unset. Counts start at 1 because an entry
// with a zero count is never offered. With count 150, "Folder 149" has 150 snippets and "Folder 0"
// has 1.
Controller::IndexTables manyFolders(int count) {
    QList<std::tuple<QString, QString, qint64>> entries;
    for (int i = 0; i < count; ++i)
        entries.append({QStringLiteral("Folder %1").arg(i), QStringLiteral("F%1").arg(i), i + 1});
    return {table(entries), std::nullopt, std::nullopt};
}

} // namespace

TEST(QYSearchCompletionCandidatesTest, LimitsFiltersAndOrder) {
    // The empty keyword lists at most 8 per group, the most snippets first; any other keyword up to 100.
    const auto many = manyFolders(150);
    const auto all = Controller::availableSearchConstraints(QString(), {}, many);
    // The assertion stops the test on a wrong size, because first() and last() below need a
    // non-empty list. The eight largest of the counts 1 to 150 are 150 down to 143, so the two
    // ends prove both the sorting and the cut.
    ASSERT_EQ(all[Controller::Folder].size(), 8);
    EXPECT_EQ(all[Controller::Folder].first().constriantTargetCount(), 150);
    EXPECT_EQ(all[Controller::Folder].last().constriantTargetCount(), 143);
    // All 150 names contain "folder", so nothing but the limit shortens this list.
    EXPECT_EQ(
        Controller::availableSearchConstraints(QStringLiteral("folder"), {}, many)[Controller::Folder].size(),
        100);
    EXPECT_TRUE(all[Controller::Tags].isEmpty()); // no table built yet: no candidates

    // Zero counts and filters in use are skipped; the keyword is a case-blind substring.
    const auto sample = sampleTables();
    // The filter in use carries the default count 1 while the table says 3, so it is recognised
    // without regard to the count. Swift drops out because its count is 0.
    auto options = Controller::availableSearchConstraints(QString(), {folder("Work", "F-WORK")}, sample);
    EXPECT_EQ(names(options[Controller::Folder]), QStringList{"Home"});
    EXPECT_EQ(names(options[Controller::Languages]), QStringList{"Python"});
    options = Controller::availableSearchConstraints(QStringLiteral("PY"), {}, sample);
    EXPECT_EQ(names(options[Controller::Languages]), QStringList{"Python"});
    EXPECT_TRUE(options[Controller::Folder].isEmpty());
    // A filter of another kind with the same value does not hide it.
    options = Controller::availableSearchConstraints(
        QString(), {QYSearchConstraint(QYSearchConstraint::TagName, "x", "F-WORK", 1)}, sample);
    // Work stands before Home because 3 snippets outrank 2.
    EXPECT_EQ(names(options[Controller::Folder]), (QStringList{"Work", "Home"}));

    // An exact match comes first even with fewer snippets.
    const Controller::IndexTables exact{table({{"Go", "F1", 1}, {"Google", "F2", 9}, {"Cargo", "F3", 5}}),
                                        std::nullopt, std::nullopt};
    // By count alone the order would be Google 9, Cargo 5, Go 1. The exact match, itself
    // case-blind, moves Go to the front, and the others keep their order by count.
    EXPECT_EQ(
        names(Controller::availableSearchConstraints(QStringLiteral("go"), {}, exact)[Controller::Folder]),
        (QStringList{"Go", "Google", "Cargo"}));
}

// A group with candidates becomes a title row followed by its items, and a separator stands
// between two groups. Tags has no candidates here, so it adds neither a title nor a second
// separator.
TEST(QYSearchCompletionCandidatesTest, RowsAreGroupsWithSeparatorsOrNoFilterResult) {
    Controller::CompletionOptions options;
    options[Controller::Folder] = {folder("Work", "F-WORK", 3)};
    options[Controller::Languages] = {
        QYSearchConstraint(QYSearchConstraint::LanguageName, "Python", "PythonLexer", 4)};
    double width = 0;
    const auto rows = Controller::rowsForCompletionOptions(options, &width);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_TRUE(rows[0].isGroupItem());
    EXPECT_EQ(rows[0].stringValue(), QStringLiteral("Folder"));
    EXPECT_TRUE(rows[1].isSelectable());
    EXPECT_TRUE(rows[2].isSeperatorItem());
    EXPECT_EQ(rows[3].stringValue(), QStringLiteral("Languages"));
    EXPECT_TRUE(rows[4].isSelectable()); // no trailing separator
    // The width of the names depends on the installed font, so only a lower bound is checked: some
    // text width must come on top of the fixed spacing.
    EXPECT_GT(width, QYSearchCompletionTableCellView::extraSpacingRequired());

    // Empty options still give one row, so the list is never blank. It is a group item like the
    // titles, not an item to pick.
    const auto none = Controller::rowsForCompletionOptions({}, &width);
    ASSERT_EQ(none.size(), 1);
    EXPECT_TRUE(none[0].isGroupItem());
    EXPECT_EQ(none[0].stringValue(), QStringLiteral("No filter result"));
}

TEST(QYSearchCompletionWindowTest, FrameWidthAndHeightLimits) {
    const QRect screen(0, 0, 1600, 1000);
    struct Case {
        QPoint anchor;
        int fieldWidth;
        double required;
        double intrinsic;
        QRect expected;
    };
    // The frame starts 6 below the anchor, and 20 is added to the required width: 500 gives 520.
    // At x = 1300 that is cut to 1600 - 1300 = 300. An anchor at 900 puts the top at 906, which
    // leaves 94 of the 500 wanted. At 990 only 4 would remain, so the minimum of 32 wins although
    // the frame then ends at 1028, past the bottom edge.
    const Case cases[] = {
        {{100, 100}, 150, 0, 200, {100, 106, 200, 200}},     // field 150: at least 200 wide
        {{100, 100}, 400, 0, 200, {100, 106, 300, 200}},     // field 400: at least 300
        {{100, 100}, 150, 500, 200, {100, 106, 520, 200}},   // long names widen it
        {{100, 100}, 150, 900, 200, {100, 106, 600, 200}},   // up to 600
        {{1300, 100}, 150, 500, 200, {1300, 106, 300, 200}}, // never past the right edge
        {{100, 900}, 150, 0, 500, {100, 906, 200, 94}},      // 100 above the bottom: 94 high
        {{100, 990}, 150, 0, 500, {100, 996, 200, 32}},      // at the bottom: still one row
        {{100, 1200}, 150, 0, 500, {100, 1206, 200, 32}},    // below the visible area: one row
    };
    // All cases share one expectation, so the streamed anchor and field width tell which one
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(Controller::windowFrame(c.anchor, screen, c.fieldWidth, c.required, c.intrinsic),
                  c.expected)
            << c.anchor.x() << "," << c.anchor.y() << " field " << c.fieldWidth;
}

TEST(QYSearchCompletionWindowTest, OpensOnceFadesAndAnnounces) {
    FieldWindow f;
    QYSearchCompletionWindow* window = f.controller()->window();
    int opens = 0;
    int closes = 0;
    QObject::connect(window, &QYSearchCompletionWindow::QYSearchCompletionWindowWillOpenNotification, window,
                     [&] { ++opens; });
    QObject::connect(window, &QYSearchCompletionWindow::QYSearchCompletionWindowDidCloseNotification, window,
                     [&] { ++closes; });
    f.controller()->showSearchCompletionWindowWithKeyword(QString());
    // This call finds the window open and only changes its keyword, so the open signal must not
    // come again. Five title and item rows of 22, one separator of 13 and a fixed 10 make the
    // height 133.
    f.controller()->showSearchCompletionWindowWithKeyword(QStringLiteral("o"));
    EXPECT_EQ(opens, 1);
    // The user goes on typing in the field while the list is shown, so the window must neither
    // become active nor take the focus.
    EXPECT_FALSE(window->canBecomeKeyWindow());
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // "o": Folder, Work, Home, separator, Languages, Python.
    EXPECT_EQ(f.controller()->intrinsicWindowHeight(), 10 + 22 * 5 + 13);
    // Below the field, 6 points down.
    EXPECT_EQ(window->geometry().top(), f.view->mapToGlobal(QPoint(0, f.view->height())).y() + 6);

    f.controller()->closeWindow();
    EXPECT_TRUE(f.waitUntilClosed());
    // Read after the wait, when the window has been hidden, and exactly one close must have been
    // announced.
    EXPECT_EQ(closes, 1);
}

TEST(QYSearchCompletionWindowTest, OpeningDuringTheFadeKeepsTheWindow) {
    QYSearchCompletionWindow window;
    window.resize(200, 100);
    window.open();
    window.fadeOut();
    EXPECT_TRUE(window.isFadingOut());
    // The window stops being active as soon as the fade starts, although it may still be on
    // screen; isVisible() changes only later.
    EXPECT_FALSE(window.isActive());
    window.open();
    EXPECT_TRUE(window.isActive());
    // Gives a fade that was wrongly left running the time to hide the window. Still being visible
    // afterwards shows that open() cancelled it, and the second fadeOut() shows that the window
    // can still be closed.
    testsupport::processEvents(std::chrono::milliseconds(400));
    EXPECT_TRUE(window.isVisible());
    window.fadeOut();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !window.isVisible(); }));
}

TEST(QYSearchCompletionWindowTest, ClickPicksTheRowUnderThePointer) {
    FieldWindow f;
    f.type(QStringLiteral("in:"));
    QYSearchCompletionTableView* list = f.list();
    // With an empty keyword the first rows are 0 Folder, 1 Work (3 snippets) and 2 Home (2
    // snippets).
    const QRect row = list->visualRect(list->model()->index(2, 0)); // Home
    list->pointerMovedTo(row.center());
    EXPECT_EQ(list->highlightedRowIndex(), 2);
    list->pointerMovedTo(list->visualRect(list->model()->index(0, 0)).center()); // a title changes nothing
    EXPECT_EQ(list->highlightedRowIndex(), 2);
    // Emits the signal directly instead of sending a mouse event, so this covers what a click on a
    // row causes, not how the view detects it.
    emit list->rowClicked(2, Qt::NoModifier);
    ASSERT_EQ(f.view->searchConstraints().size(), 1);
    EXPECT_EQ(f.view->searchConstraints()[0].constraintDisplayValue(), QStringLiteral("Home"));
    EXPECT_FALSE(f.view->hasActiveSearchCompletionWindow());
    // Pointer movements while fading out are ignored.
    list->pointerMovedTo(row.center());
    // -1 means that no row is highlighted; the pick has cleared row 2, and the late movement must
    // not bring it back.
    EXPECT_EQ(list->highlightedRowIndex(), -1);
}

TEST(QYSearchCompletionTableViewTest, SixRowExampleMoves) {
    // Title, item, item, separator, title, item.
    QStandardItemModel model;
    // The view learns which rows are items from the selectable flag alone; titles and separators
    // are enabled but not selectable. The model takes ownership of each appended item.
    for (bool selectable : {false, true, true, false, false, true}) {
        auto* item = new QStandardItem(QStringLiteral("row"));
        item->setFlags(selectable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled);
        model.appendRow(item);
    }
    QYSearchCompletionTableView table;
    table.setModel(&model);
    table.reloadData();
    // The first selectable row after each title, here 1 and 5, is where the moves by section land.
    EXPECT_EQ(table.firstRowInSectionIndexes(), (QList<int>{1, 5}));

    struct Move {
        int from;
        void (QYSearchCompletionTableView::*command)();
        int expected;
        const char* name;
    };
    using T = QYSearchCompletionTableView;
    // Moves by section go between 1 and 5, moves by row visit 1, 2 and 5 and skip the separator 3
    // and the title 4. Both kinds wrap at the ends. With nothing highlighted, down and up alike
    // start at row 1.
    const Move moves[] = {
        {2, &T::advanceHighlightBySection, 5, "advance from 2"},
        {5, &T::advanceHighlightBySection, 1, "advance from 5"},
        {5, &T::recedeHighlightBySection, 1, "recede from 5"},
        {1, &T::recedeHighlightBySection, 5, "recede from 1"},
        {2, &T::highlightNextRow, 5, "next from 2"},
        {5, &T::highlightNextRow, 1, "next from 5"},
        {5, &T::highlightPreviousRow, 2, "previous from 5"},
        {1, &T::highlightPreviousRow, 5, "previous from 1"},
        {-1, &T::highlightNextRow, 1, "down with nothing"},
        {-1, &T::highlightPreviousRow, 1, "up with nothing"},
        {2, &T::moveToLastRow, 5, "last"},
        {5, &T::moveToFirstRow, 1, "first"},
    };
    for (const Move& move : moves) {
        // Each case sets its own start row, so no result depends on the move before it.
        table.setHighlightedRowIndex(move.from);
        (table.*move.command)();
        EXPECT_EQ(table.highlightedRowIndex(), move.expected) << move.name;
    }
    // Row 3 is the separator, and row 6 lies one past the end of the six rows.
    EXPECT_FALSE(table.tryToHighlightRow(3));
    EXPECT_FALSE(table.tryToHighlightRow(6));
    table.reloadData();
    EXPECT_EQ(table.highlightedRowIndex(), -1);

    // Only "No filter result": nothing can be highlighted.
    QStandardItemModel empty;
    auto* only = new QStandardItem(QStringLiteral("No filter result"));
    only->setFlags(Qt::ItemIsEnabled);
    empty.appendRow(only);
    table.setModel(&empty);
    table.reloadData();
    // Without a selectable row, each kind of move has to leave -1 instead of settling on the
    // title.
    table.highlightNextRow();
    table.advanceHighlightBySection();
    table.moveToLastRow();
    EXPECT_EQ(table.highlightedRowIndex(), -1);
}

// The outline is inset by half a pixel on every side, so a width of 100 gives 99 starting at 0.5.
// The second resize shows that the path is not kept from the earlier size.
TEST(QYSearchCompletionBackgroundViewTest, PathFollowsTheSize) {
    QYSearchCompletionBackgroundView view;
    view.resize(100, 50);
    EXPECT_EQ(view.path().boundingRect(), QRectF(0.5, 0.5, 99, 49));
    view.resize(200, 50);
    EXPECT_EQ(view.path().boundingRect(), QRectF(0.5, 0.5, 199, 49));
}
