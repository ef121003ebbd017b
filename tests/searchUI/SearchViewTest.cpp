/*
 * Drives the search field the way a user does, through typing, keys, clipboard, menu and focus,
 * and ends with the geometry of a token's cell. The content is one text in which a filter token
 * takes up a single position; searchKeyword() leaves the tokens out and searchConstraints() lists
 * them. The word "in:" opens the completion list; while it is open, keys steer the list and query
 * reports are held back until it closes. Reports and fading are timed, so the tests wait for them
 * before they compare.
 */
#include "SearchUITestSupport.h"
#include "search/UI/QYSearchToken.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace searchuitest;
using testsupport::processEvents;
using testsupport::waitUntil;

namespace {

// U+FFFC is the character Qt's text documents use in place of an embedded object. The tests bring
// it in from outside to check that the bare character is not taken for a token.
const QChar Attachment(0xFFFC);

// Has the same key as the "Work" entry of the sample tables, so the list treats it as that folder
// already in use.
QYSearchConstraint work() {
    return folder(QStringLiteral("Work"), QStringLiteral("F-WORK"), 3);
}

} // namespace

TEST(QYSearchViewTest, ContentMixesKeywordAndTokens) {
    FieldWindow f;
    f.view->setSearchConstraints(
        {work(), QYSearchConstraint(QYSearchConstraint::TagName, QStringLiteral("urgent"),
                                    QStringLiteral("T-URGENT"), 1)},
        QStringLiteral(" a b "));
    EXPECT_EQ(f.view->searchKeyword(), QStringLiteral(" a b ")); // nothing trimmed
    ASSERT_EQ(f.view->searchConstraints().size(), 2);
    EXPECT_EQ(f.view->searchConstraints()[0].constraintUnderlyingValue(), QStringLiteral("F-WORK"));
    EXPECT_EQ(f.view->searchConstraints()[1].constraintName(), QYSearchConstraint::TagName);
    // Two tokens of one position each and the five characters of " a b " make 7. Positions 0 and 1
    // are the tokens, and 2 is the leading space.
    EXPECT_EQ(f.view->textLength(), 7);
    ASSERT_TRUE(f.view->tokenAtIndex(0));
    EXPECT_FALSE(f.view->tokenAtIndex(2));

    // Replaces the whole content, so both the second token and the old keyword must be gone.
    f.view->setSearchConstraints({work()}, QString());
    EXPECT_FALSE(f.view->isEmpty()); // only a token, but not empty
    EXPECT_TRUE(f.view->searchKeyword().isEmpty());
}

TEST(QYSearchViewTest, CompletionWordOpensTheWindowOnlyForInColon) {
    struct Case {
        const char* before; // typed first ("#" stands for a token)
        const char* typed;
        bool opens;
        const char* remaining; // the keyword afterwards
    };
    const Case cases[] = {
        {"", "in:", true, ""},       {"abc ", "in:", true, "abc "}, // after a space
        {"#", "in:", true, ""},      // right after a token: the word stops there
        {"", "In:", false, "In:"},   // case matters
        {"x", "in:", false, "xin:"}, // inside a word
        {"a\t", "in:", true, "a\t"}, // after a tab
        {"", "in", false, "in"},
    };
    for (const Case& c : cases) {
        // A fresh field per case, so neither an open list nor left-over text reaches the next one.
        FieldWindow f;
        const QString before = QString::fromUtf8(c.before);
        // The text before is inserted by method calls, so that only the part under test arrives as
        // key presses.
        for (QChar character : before) {
            if (character == u'#')
                f.view->insertSearchToken(QYSearchToken::tokenWithSearchConstraint(work(), f.view->font()),
                                          false);
            else
                f.view->insertText(QString(character));
        }
        f.type(QString::fromUtf8(c.typed));
        EXPECT_EQ(f.view->hasActiveSearchCompletionWindow(), c.opens) << c.before << "|" << c.typed;
        // When the list opens, "in:" is taken out of the text: "abc in:" leaves "abc " with its
        // space. When it does not open, all that was typed stays, as in "xin:".
        EXPECT_EQ(f.view->searchKeyword(), QString::fromUtf8(c.remaining)) << c.before << "|" << c.typed;
    }
}

TEST(QYSearchViewTest, CompletionRangeStopsAtSpacesTabsAndTokens) {
    FieldWindow f;
    f.view->insertText(QStringLiteral("one c++"));
    // The range is start and length: "c++" starts at 4 and is 3 long. Punctuation does not end the
    // word.
    EXPECT_EQ(f.view->rangeForUserCompletion(), (QYSearchView::TextRange{4, 3}));
    f.view->insertSearchToken(QYSearchToken::tokenWithSearchConstraint(work(), f.view->font()), false);
    f.view->insertText(QStringLiteral("py"));
    // "one c++" fills positions 0 to 6 and the token takes 7, so "py" starts at 8 with length 2.
    // The token bounds the word and is not part of it.
    EXPECT_EQ(f.view->rangeForUserCompletion(), (QYSearchView::TextRange{8, 2}));
    EXPECT_FALSE(f.view->userCompletionRangeHasAttachments());
}

TEST(QYSearchViewTest, KeysDriveTheOpenListAndTheTextWhenClosed) {
    FieldWindow f;
    f.type(QStringLiteral("in:"));
    ASSERT_TRUE(f.view->hasActiveSearchCompletionWindow());
    // Folder: Home, Work; Tags: urgent; Languages: Python (Swift has no snippets).
    // Rows: 0 Folder, 1 Work, 2 Home, 3 sep, 4 Tags, 5 urgent, 6 sep, 7 Languages, 8 Python.
    QYSearchCompletionTableView* list = f.list();
    ASSERT_EQ(list->rowCount(), 9);
    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    };
    // Each step starts where the one before ended, so their order matters. Down from 2 reaches 5
    // because the separator 3 and the title 4 are skipped. Alt moves between the first items 1, 5
    // and 8, and Control jumps to either end.
    const Step steps[] = {
        {Qt::Key_Down, Qt::NoModifier, 1},      {Qt::Key_Down, Qt::NoModifier, 2},
        {Qt::Key_Down, Qt::NoModifier, 5},      {Qt::Key_Up, Qt::NoModifier, 2},
        {Qt::Key_Down, Qt::AltModifier, 5},                                           // by section
        {Qt::Key_Down, Qt::AltModifier, 8},     {Qt::Key_Down, Qt::AltModifier, 1},   // wraps
        {Qt::Key_Up, Qt::AltModifier, 8},       {Qt::Key_Up, Qt::ControlModifier, 1}, // first
        {Qt::Key_Up, Qt::NoModifier, 8},                                              // wraps upwards
        {Qt::Key_Down, Qt::NoModifier, 1},                                            // and downwards
        {Qt::Key_Down, Qt::ControlModifier, 8},                                       // last
    };
    for (const Step& step : steps) {
        f.key(step.key, step.modifiers);
        EXPECT_EQ(list->highlightedRowIndex(), step.expected) << step.key << " " << step.modifiers;
    }
    // The text's own insertion point did not move meanwhile.
    EXPECT_TRUE(f.view->isEmpty());

    // Option-Return adds the filter and keeps the list, which no longer offers it.
    f.key(Qt::Key_Return, Qt::AltModifier);
    EXPECT_TRUE(f.view->hasActiveSearchCompletionWindow());
    ASSERT_EQ(f.view->searchConstraints().size(), 1);
    EXPECT_EQ(f.view->searchConstraints()[0].constraintUnderlyingValue(), QStringLiteral("PythonLexer"));
    // Python was the only language with snippets, so its title and the separator before it go too:
    // 9 - 3 = 6 rows.
    EXPECT_EQ(list->rowCount(), 6);
    // The rows were rebuilt, and the old index 8 would now lie past the end.
    EXPECT_EQ(list->highlightedRowIndex(), -1);

    // Return with nothing highlighted does nothing; Escape closes.
    f.key(Qt::Key_Return);
    EXPECT_EQ(f.view->searchConstraints().size(), 1);
    EXPECT_TRUE(f.view->hasActiveSearchCompletionWindow());
    f.key(Qt::Key_Escape);
    EXPECT_FALSE(f.view->hasActiveSearchCompletionWindow());
    EXPECT_TRUE(f.waitUntilClosed());

    // Closed: Return inserts no newline and goes to the client; Up and Down go to the client.
    f.key(Qt::Key_Return);
    f.key(Qt::Key_Up);
    // The one remaining position is the Python token; neither "in:" nor a newline is in the text.
    EXPECT_EQ(f.view->textLength(), 1);
    EXPECT_TRUE(f.client.commands.contains(platform::TextCommand::InsertNewline));
    EXPECT_TRUE(f.client.commands.contains(platform::TextCommand::MoveUp));
}

TEST(QYSearchViewTest, TypedWordNarrowsAndReturnReplacesItByTheToken) {
    FieldWindow f;
    f.type(QStringLiteral("abc in:wor"));
    ASSERT_TRUE(f.view->hasActiveSearchCompletionWindow());
    // The list opens at the colon, and "wor" then acts as its keyword. Only the folder Work
    // contains it, so one title and one item remain.
    EXPECT_EQ(f.list()->rowCount(), 2); // Folder, Work
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Return);
    EXPECT_FALSE(f.view->hasActiveSearchCompletionWindow());
    // The token takes the place of "wor" only; the text before it keeps its space.
    EXPECT_EQ(f.view->searchKeyword(), QStringLiteral("abc "));
    ASSERT_EQ(f.view->searchConstraints().size(), 1);
    EXPECT_EQ(f.view->searchConstraints()[0].constraintDisplayValue(), QStringLiteral("Work"));
    EXPECT_EQ(f.view->undoActionName(), QStringLiteral("Insert Search Filter"));
    // The report comes with the closing of the list, so the client's reports are read only after
    // this wait.
    EXPECT_TRUE(f.waitUntilClosed());
    // The closing reported the final query.
    ASSERT_FALSE(f.client.reports.isEmpty());
    EXPECT_EQ(f.client.reports.last().constraints().size(), 1);
}

TEST(QYSearchViewTest, BackspaceAfterATokenSelectsItThenDeletesIt) {
    FieldWindow f;
    // Leaves the cursor behind the token with nothing selected, which is the starting position
    // each part of this test needs. That is why the content is set again before every further
    // part.
    f.view->setSearchConstraints({work()}, QString());
    f.key(Qt::Key_Backspace);
    // The first press only selects, so the length is still 1; it takes a second press to remove
    // the filter.
    EXPECT_EQ(f.view->textLength(), 1);
    EXPECT_TRUE(f.view->textCursor().hasSelection());
    f.key(Qt::Key_Backspace);
    EXPECT_TRUE(f.view->isEmpty());

    // Left arrow right after a token selects it, unless the client handles the command.
    f.view->setSearchConstraints({work()}, QString());
    f.key(Qt::Key_Left);
    EXPECT_EQ(f.view->textCursor().selectionStart(), 0);
    EXPECT_EQ(f.view->textCursor().selectionEnd(), 1);
    f.view->setSearchConstraints({work()}, QString());
    // The client now claims the command, so the field must leave its cursor and selection alone.
    f.client.handled = {platform::TextCommand::MoveLeft};
    f.key(Qt::Key_Left);
    EXPECT_FALSE(f.view->textCursor().hasSelection());
}

TEST(QYSearchViewTest, BackspaceWithTheListOpenClosesItFirst) {
    FieldWindow f;
    f.view->setSearchConstraints({work()}, QString());
    f.type(QStringLiteral("in:"));
    ASSERT_TRUE(f.view->hasActiveSearchCompletionWindow());
    // The keyword of the open list is empty, so the character before the cursor is the token. This
    // press is spent on closing the list and must not reach it.
    f.key(Qt::Key_Backspace);
    EXPECT_FALSE(f.view->hasActiveSearchCompletionWindow());
    EXPECT_EQ(f.view->textLength(), 1); // the token is still there and not selected
    EXPECT_FALSE(f.view->textCursor().hasSelection());
}

TEST(QYSearchViewTest, ReportsAreImmediateOrDebouncedAndNeverRepeated) {
    FieldWindow f;
    // One character: at once.
    f.type(QStringLiteral("a"));
    // No events are processed between the key and this check, so the report has to be made within
    // the key press itself.
    ASSERT_EQ(f.client.reports.size(), 1);
    EXPECT_EQ(f.client.reports[0].string(), QStringLiteral("a"));
    // Two characters: only after the delay.
    f.type(QStringLiteral("b"));
    EXPECT_EQ(f.client.reports.size(), 1);
    EXPECT_TRUE(f.view->hasPendingSearchQueryReport());
    // Waits for the report instead of a fixed time, so the test does not depend on the exact
    // delay.
    EXPECT_TRUE(waitUntil([&] { return f.client.reports.size() == 2; }));
    EXPECT_EQ(f.client.reports[1].string(), QStringLiteral("ab"));
    // A change back to the same query within the delay reports nothing.
    f.type(QStringLiteral("c"));
    f.key(Qt::Key_Backspace);
    // Has to last longer than the delay, or the unchanged count would prove nothing.
    processEvents(std::chrono::milliseconds(450));
    EXPECT_EQ(f.client.reports.size(), 2);

    // Clearing reports the empty query at once; clearing again reports nothing.
    f.view->clearContent();
    ASSERT_EQ(f.client.reports.size(), 3);
    EXPECT_TRUE(f.client.reports[2].string().isEmpty());
    EXPECT_EQ(f.view->undoActionName(), QStringLiteral("Clear Search"));
    // The query is empty already, so it equals the last report and is not sent again.
    f.view->clearContent();
    EXPECT_EQ(f.client.reports.size(), 3);

    // A single token: at once.
    f.view->insertSearchToken(QYSearchToken::tokenWithSearchConstraint(work(), f.view->font()), false);
    ASSERT_EQ(f.client.reports.size(), 4);
    EXPECT_EQ(f.client.reports[3].constraints().size(), 1);
}

TEST(QYSearchViewTest, NothingIsReportedWhileTheListIsOpenAndOnceWhenItCloses) {
    FieldWindow f;
    f.type(QStringLiteral("in:"));
    ASSERT_TRUE(f.view->hasActiveSearchCompletionWindow());
    // The "i" on the way to "in:" may have been reported already, so later counts are compared
    // with this value and not with zero.
    const qsizetype before = f.client.reports.size();
    f.type(QStringLiteral("xy"));
    // Long enough for a delayed report to show up if one had been started while the list was open.
    processEvents(std::chrono::milliseconds(400));
    EXPECT_EQ(f.client.reports.size(), before);
    f.key(Qt::Key_Escape);
    EXPECT_TRUE(f.waitUntilClosed());
    ASSERT_EQ(f.client.reports.size(), before + 1);
    // The two letters served as the list's keyword and stay in the text when Escape closes it
    // without a pick.
    EXPECT_EQ(f.client.reports.last().string(), QStringLiteral("xy"));
}

TEST(QYSearchViewTest, CopyLeavesTokensOutAndPasteMakesOneLineOfKeywordText) {
    FieldWindow f;
    f.view->insertText(QStringLiteral("a"));
    f.view->insertSearchToken(QYSearchToken::tokenWithSearchConstraint(work(), f.view->font()), false);
    f.view->insertText(QStringLiteral("b"));
    f.view->selectAll();
    f.view->copy();
    // Only the characters around the token reach the clipboard, joined without a gap.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ab"));

    // A drag carries the token as its display value.
    std::unique_ptr<QMimeData> dragged(f.view->createMimeDataForDrag());
    // The returned data belongs to the caller, here the unique_ptr.
    EXPECT_EQ(dragged->text(), QStringLiteral("aWorkb"));

    f.view->clearContent();
    QApplication::clipboard()->setText(QStringLiteral("one\ntwo\r\nthree") + Attachment +
                                       QStringLiteral("x"));
    f.view->paste();
    // Each line break character becomes one space, so "\n" gives one and "\r\n" gives two. U+FFFC
    // is dropped, which joins "three" and "x".
    EXPECT_EQ(f.view->searchKeyword(), QStringLiteral("one two  threex"));
    EXPECT_TRUE(f.view->searchConstraints().isEmpty()); // a pasted U+FFFC never becomes a token

    // Pasting "in:" opens the list like typing it.
    f.view->clearContent();
    QApplication::clipboard()->setText(QStringLiteral("in:"));
    f.view->paste();
    EXPECT_TRUE(f.view->hasActiveSearchCompletionWindow());
}

TEST(QYSearchViewTest, TypedAttachmentCharacterIsKeywordText) {
    FieldWindow f;
    f.type(QString(Attachment) + QStringLiteral("z"));
    EXPECT_TRUE(f.view->searchConstraints().isEmpty());
    // The typed U+FFFC does not show up in the keyword either; only "z" does.
    EXPECT_EQ(f.view->searchKeyword(), QStringLiteral("z"));
}

TEST(QYSearchViewTest, ContextMenuKeepsCopyCutAndPasteByAction) {
    FieldWindow f;
    f.view->insertText(QStringLiteral("abc"));
    f.view->selectAll();
    // The caller owns the menu. The names are compared as a complete list, so a further entry,
    // even a separator with its empty name, would fail the test.
    std::unique_ptr<QMenu> menu(f.view->createSearchContextMenu(QPoint(5, 5)));
    QStringList names;
    for (QAction* action : menu->actions())
        names.append(action->objectName());
    // Told apart by the actions, so a translated interface keeps them.
    EXPECT_EQ(names, (QStringList{QStringLiteral("edit-cut"), QStringLiteral("edit-copy"),
                                  QStringLiteral("edit-paste")}));
}

TEST(QYSearchViewTest, FocusTellsTheClientAndTabMovesOn) {
    FieldWindow f;
    // FieldWindow has already focused the field once, so the focus is moved away and the counts
    // taken as a base before the real check.
    f.other->setFocus();
    processEvents();
    const int begins = f.client.beginCount;
    const int ends = f.client.endCount;
    f.view->setFocus(Qt::MouseFocusReason);
    processEvents();
    EXPECT_EQ(f.client.beginCount, begins + 1);
    f.key(Qt::Key_Tab);
    processEvents();
    // Tab must hand the focus to the next widget instead of ending up in the text, and leaving the
    // field counts as the end of editing.
    EXPECT_TRUE(f.other->hasFocus());
    EXPECT_EQ(f.client.endCount, ends + 1);
    // A client that handles Shift-Tab keeps the focus where it is.
    f.view->setFocus(Qt::MouseFocusReason);
    f.client.handled = {platform::TextCommand::InsertBacktab};
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    processEvents();
    EXPECT_TRUE(f.view->hasFocus());
}

TEST(QYSearchViewTest, PickingCountsTheUseAndReadOnlyFieldsRefuseEdits) {
    FieldWindow f;
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    // The counter lives in the shared user defaults, where earlier tests may have raised it, so it
    // is reset first.
    settings.setTimesInsertingSearchFilter(0);
    f.view->insertSearchConstraint(work(), false);
    f.view->insertSearchConstraint(std::nullopt, false); // nothing
    // Only the insertion of a real constraint counts as a use; the call with std::nullopt changes
    // neither the counter nor the content.
    EXPECT_EQ(settings.timesInsertingSearchFilter(), 1);
    EXPECT_EQ(f.view->searchConstraints().size(), 1);

    f.view->setReadOnly(true);
    f.type(QStringLiteral("x"));
    f.view->clearContent();
    // The length is still 1 for the token: a read-only field refuses the typed character and also
    // clearContent().
    EXPECT_EQ(f.view->textLength(), 1);
}

TEST(QYSearchViewTest, WindowChangesCloseTheList) {
    FieldWindow f;
    f.type(QStringLiteral("in:"));
    ASSERT_TRUE(f.view->hasActiveSearchCompletionWindow());
    f.window->resize(500, 260);
    processEvents();
    EXPECT_FALSE(f.view->hasActiveSearchCompletionWindow());
    // The second part opens the list anew, so the first fade has to be over by then.
    EXPECT_TRUE(f.waitUntilClosed());

    // Opens the list without any typed "in:".
    f.view->showFilterWindow();
    ASSERT_TRUE(f.view->hasActiveSearchCompletionWindow());
    QMenu menu;
    menu.addAction(QStringLiteral("x"));
    // popup() returns at once, unlike exec(), so the test can go on and check that the opened menu
    // has closed the list.
    menu.popup(QPoint(0, 0));
    processEvents();
    EXPECT_FALSE(f.view->hasActiveSearchCompletionWindow());
    menu.close();
}

TEST(QYSearchTokenCellTest, GeometryFollowsTheValueWidth) {
    QFont font = QApplication::font();
    // Fixes the text size; the width of "Work" still varies with the font family, so it is
    // measured and the expected size is computed from it.
    font.setPixelSize(14);
    const auto token = QYSearchToken::tokenWithSearchConstraint(work(), font);
    const QYSearchTokenCell& cell = token->cell();
    const qreal w = cell.tokenValueStringSize().width();
    EXPECT_EQ(cell.cellSize(), QSizeF(std::ceil(22 + w + 10 + 4), 18));
    // The bounds have no size, so only their origin (10, 5) matters. The icon area starts 2
    // further in each direction and is 22 wide, which puts the value at 12 + 22 = 34. The 14 x 11
    // icon is centred in it: 12 + (22 - 14) / 2 = 16 and 7 + (16 - 11) / 2 = 9.5.
    EXPECT_EQ(cell.tokenIconGridRectForBounds(QRectF(10, 5, 0, 0)), QRectF(12, 7, 22, 16));
    EXPECT_EQ(cell.tokenValueGridRectForBounds(QRectF(10, 5, 0, 0)).left(), 34);
    EXPECT_EQ(cell.tokenIconBoundingRectForBounds(QRectF(10, 5, 0, 0)), QRectF(16, 9.5, 14, 11));
    EXPECT_LT(cell.cellBaselineOffset().y(), 0); // partly below the baseline

    const struct {
        QString kind;
        const char* icon;
    } icons[] = {{QYSearchConstraint::FolderName, "ic_sm_Folder"},
                 {QYSearchConstraint::TagName, "ic_sm_Tag"},
                 {QYSearchConstraint::LanguageName, "ic_sm_Code"},
                 {QStringLiteral("OTHER"), ""}};
    for (const auto& c : icons) {
        const auto other =
            QYSearchToken::tokenWithSearchConstraint(QYSearchConstraint(c.kind, "x", "y", 1), font);
        EXPECT_EQ(other->cell().iconName(), QString::fromLatin1(c.icon));
        // A known kind must load a real image, so a missing icon resource fails here. An unknown
        // kind has an empty name and a null image.
        EXPECT_EQ(other->cell().iconImage(Qt::black).isNull(), QString::fromLatin1(c.icon).isEmpty());
    }
}
