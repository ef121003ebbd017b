/*
 * Tests text searching and the find bar that drives it. The first two tests call the search engine
 * directly on strings. The others use a fixture that puts a real text view in its scroll frame,
 * drives the bar with text, key presses and menu-like actions, and reads the outcome from the
 * finder's matches, the status label and the view's selection. A search finishes in the event
 * loop, so a test waits for it to complete before relying on a new set of matches. Ranges are a
 * location and a length in UTF-16 units.
 */
#include "platform/appkit/Command.h"
#include "../common/TestSupport.h"
#include "EditorUITestSupport.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "editor/TextView/QYThemeCompliantScrollView.h"
#include "platform/appkit/TextFinder.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace editoruitest;
using platform::Range;
using platform::TextFindEngine;
using platform::TextFinder;
using platform::TextFinderBar;
using platform::TextFindOptions;
using MatchType = TextFindOptions::MatchType;

namespace {

struct FindCase {
    const char* name;
    QString text;
    QString pattern;
    bool ignoreCase;
    MatchType type;
    std::vector<Range> expected;
};

// A text view in its find-bar frame, as the snippet view holds it.
class FinderFixture : public ::testing::Test {
protected:
    // The settings are reset before the view exists, so it is built from known values. The view is
    // created as a child of the frame and is kept here as a plain pointer. It must sit in the
    // frame before the find bar is used, because a view without one does not take the find keys.
    void SetUp() override {
        resetEditorSettings();
        frame = std::make_unique<QYThemeCompliantScrollView>();
        view = new QYSyntaxHighlightedTextView(frame.get());
        frame->setDocumentView(view);
        frame->resize(640, 400);
        view->prepareEditor(nullptr, QYTextViewRoleSnippetEditor, testHighlighterOptions());
        // Refused actions are counted instead of sounding, so a test can compare the count before
        // and after.
        view->setBeepHandler([this] { ++beeps; });
        frame->show();
        finder = view->textFinder();
    }
    // Destroying the frame takes its child view along, so view and finder must not be used after
    // this point. The settings are reset once no view is left to react to them, and the events
    // still queued are then handled before the next test.
    void TearDown() override {
        frame.reset();
        resetEditorSettings();
        testsupport::processEvents();
    }
    void load(const QString& text) {
        view->loadContent(text, QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer")), std::nullopt);
    }
    // Opens the bar the way a menu item would, with the action's "tag" property choosing plain
    // find or find and replace. Setting the field's text starts the search, and the helper returns
    // when it is complete. A failed ASSERT in here ends the helper but not the test that called
    // it.
    void openAndSearch(const QString& pattern, int tag = TextFinder::ShowFindInterface) {
        QAction find;
        find.setProperty("tag", tag);
        view->performFindPanelAction(&find);
        ASSERT_TRUE(finder->isFindBarVisible());
        finder->findBar()->searchField()->setText(pattern);
        ASSERT_TRUE(testsupport::waitUntil([&] { return finder->isSearchComplete(); }));
    }
    QString status() const { return finder->findBar()->statusLabel()->text(); }
    QString selected() const { return view->textCursor().selectedText(); }

    std::unique_ptr<QYThemeCompliantScrollView> frame;
    QYSyntaxHighlightedTextView* view = nullptr;
    TextFinder* finder = nullptr;
    int beeps = 0;
};

} // namespace

TEST(TextFindEngine, FindsWithEachOption) {
    // Takes two UTF-16 units, which is why each emoji match below has length 2. In "x", emoji, "y
    // ", emoji, emoji, they start at 1, 5 and 7.
    const QString emoji = QStringLiteral("\U0001F600");
    // The capital and small letter are a case pair outside the BMP. Folding single UTF-16 units
    // would not relate them, so the engine has to compare whole code points.
    const QString deseretCapital = QStringLiteral("\U00010400");
    const QString deseretSmall = QStringLiteral("\U00010428");
    const QString scriptA = QStringLiteral("\U0001D49C"); // a letter beyond the BMP
    // After a match the search goes on at its end: "aa" in "aaaaa" gives 0 and 2, and the last
    // letter is left over. Word edges depend on the neighbouring characters, where digits, the
    // underscore and letters outside the BMP count as part of a word. In "foobar foo barfoo foo_x"
    // that leaves the foo at 7 alone.
    const std::vector<FindCase> cases{
        {"ignore case", "Foo foo FOO", "foo", true, MatchType::Contains, {{0, 3}, {4, 3}, {8, 3}}},
        {"match case", "Foo foo FOO", "foo", false, MatchType::Contains, {{4, 3}}},
        {"starts with", "foobar foo barfoo", "foo", true, MatchType::StartsWith, {{0, 3}, {7, 3}}},
        {"full word", "foobar foo barfoo foo_x", "foo", true, MatchType::FullWord, {{7, 3}}},
        {"never overlapping", "aaaaa", "aa", true, MatchType::Contains, {{0, 2}, {2, 2}}},
        {"empty pattern", "abc", "", true, MatchType::Contains, {}},
        {"emoji", "x" + emoji + "y " + emoji + emoji, emoji, true, MatchType::Contains, {{1, 2}, {5, 2}, {7, 2}}},
        {"case beyond the BMP", deseretSmall + deseretCapital, deseretCapital, true, MatchType::Contains,
         {{0, 2}, {2, 2}}},
        {"case beyond the BMP, matched", deseretSmall + deseretCapital, deseretCapital, false, MatchType::Contains,
         {{2, 2}}},
        {"a letter beyond the BMP is part of the word", scriptA + "bc bc", "bc", true, MatchType::FullWord, {{5, 2}}},
        {"across a line end", "end\nstart\nend", "d\ns", true, MatchType::Contains, {{2, 3}}},
        {"full words across a line end", "end\nstart\nending", "end\nstart", true, MatchType::FullWord, {{0, 9}}},
        {"starts with after a line end", "x\nfoo xfoo", "foo", true, MatchType::StartsWith, {{2, 3}}},
        {"digits are word characters", "a1 1 11", "1", true, MatchType::FullWord, {{3, 1}}},
    };
    for (const FindCase& c : cases) {
        const TextFindEngine engine(c.pattern, {c.ignoreCase, c.type});
        EXPECT_EQ(engine.findAll(c.text), c.expected) << c.name;
        // Chunk by chunk, from each chunk's answer, gives the same matches.
        std::vector<Range> chunked;
        // Each call appends its matches and returns where the next one starts. That value must be
        // greater than the start, even for an empty pattern, or this loop would not end. Chunks
        // are two units wide, so a match such as {0, 3} reaches past the limit and must still be
        // reported whole, and the last limit may lie beyond the end of the text.
        for (qsizetype from = 0; from < c.text.size();)
            from = engine.findInRange(c.text, from, from + 2, chunked);
        EXPECT_EQ(chunked, c.expected) << c.name << " (in chunks)";
    }
}

TEST(TextFindEngine, AMatchNeverSplitsASurrogatePair) {
    // The high half alone as the pattern finds nothing inside a pair.
    const QString text = QStringLiteral("\U0001F600");
    // Reporting this unit as a match would give a range that ends in the middle of a character,
    // and selecting or replacing it would break the pair.
    const TextFindEngine engine(QString(text.at(0)), {true, MatchType::Contains});
    EXPECT_TRUE(engine.findAll(text).empty());
    // The given range itself has to be the match: {1, 2} is "AB", which equals the pattern when
    // case is ignored, as the default options do. {0, 2} is "xA" and fails, although a match
    // begins inside it.
    EXPECT_TRUE(TextFindEngine(QStringLiteral("ab"), {}).matchesExactly(QStringLiteral("xAB"), {1, 2}));
    EXPECT_FALSE(TextFindEngine(QStringLiteral("ab"), {}).matchesExactly(QStringLiteral("xAB"), {0, 2}));
}

TEST_F(FinderFixture, TypingMarksTheMatchesAndEnterSteps) {
    // The four matches start at 4, 22, 26 and 32. The second line begins at 11, and four spaces
    // plus "return " put its foo at 22.
    load(QStringLiteral("def foo():\n    return foo\nfoo = foo + 1\n"));
    openAndSearch(QStringLiteral("foo"));
    EXPECT_EQ(finder->matches().size(), 4u);
    EXPECT_EQ(status(), QStringLiteral("1 of 4"));
    EXPECT_EQ(view->textCursor().selectionStart(), 4);
    EXPECT_GT(finder->scrollerMarkCount(), 0);
    keyClick(finder->findBar()->searchField(), Qt::Key_Return);
    EXPECT_EQ(status(), QStringLiteral("2 of 4"));
    EXPECT_EQ(view->textCursor().selectionStart(), 22);
    // Two steps back from the second match: the first goes to match 1, the next passes the start
    // of the text and lands on match 4. Ctrl+G then wraps the other way, back to match 1.
    keyClick(finder->findBar()->searchField(), Qt::Key_Return, Qt::ShiftModifier);
    keyClick(finder->findBar()->searchField(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(status(), QStringLiteral("4 of 4")); // wraps around
    keyClick(finder->findBar()->searchField(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(status(), QStringLiteral("1 of 4"));
    keyClick(finder->findBar()->searchField(), Qt::Key_F3);
    EXPECT_EQ(status(), QStringLiteral("2 of 4"));

    // Options change the matches at once.
    finder->findBar()->matchTypeAction(MatchType::FullWord)->trigger();
    // Changing the match type starts a new search, so completion is awaited again. All four foo
    // stand as full words and the count stays at 4, while "fo" below is only the start of a word
    // and finds nothing.
    ASSERT_TRUE(testsupport::waitUntil([&] { return finder->isSearchComplete(); }));
    EXPECT_EQ(finder->matches().size(), 4u);
    finder->findBar()->searchField()->setText(QStringLiteral("fo"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return finder->isSearchComplete(); }));
    EXPECT_EQ(status(), QStringLiteral("Not found"));
    EXPECT_EQ(finder->markedMatchCount(), 0);

    // An empty field marks nothing and says nothing.
    finder->findBar()->searchField()->clear();
    // Checked without waiting: clearing the field has to remove the marks within the call itself,
    // not when a later search ends.
    EXPECT_EQ(finder->markedMatchCount(), 0);
    EXPECT_EQ(status(), QString());
    EXPECT_EQ(finder->scrollerMarkCount(), 0);

    keyClick(finder->findBar()->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(finder->isFindBarVisible());
}

TEST_F(FinderFixture, TheViewTakesItsFindKeysBeforeTheWindow) {
    load(QStringLiteral("alpha beta"));
    for (const auto& [key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_F, Qt::ControlModifier}, {Qt::Key_H, Qt::ControlModifier}, {Qt::Key_E, Qt::ControlModifier}}) {
        // Qt sends this event to the focused widget before it looks for a matching shortcut.
        // Accepting it makes the key arrive as an ordinary key press, so a window shortcut on the
        // same keys does not take it.
        QKeyEvent override(QEvent::ShortcutOverride, key, modifiers);
        // Events are created accepted. Without this the check below would pass even if the view
        // did nothing.
        override.ignore();
        QApplication::sendEvent(view, &override);
        EXPECT_TRUE(override.isAccepted()) << key;
    }
    keyClick(view, Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(finder->isFindBarVisible());
    EXPECT_TRUE(finder->findBar()->isReplaceVisible());
    // A view outside a find-bar frame leaves the keys alone.
    QYSyntaxHighlightedTextView bare;
    bare.prepareEditor(nullptr, QYTextViewRoleSnippetEditor, testHighlighterOptions());
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_F, Qt::ControlModifier);
    override.ignore();
    QApplication::sendEvent(&bare, &override);
    EXPECT_FALSE(override.isAccepted());
}

TEST_F(FinderFixture, ReplaceAndReplaceAll) {
    const QString original = QStringLiteral("a foo b foo c foo\nfoo\n");
    load(original);
    openAndSearch(QStringLiteral("foo"), TextFinder::ShowReplaceInterface);
    ASSERT_TRUE(finder->findBar()->isReplaceVisible());
    // The replacement contains the pattern twice, so a search that went on from the start of the
    // new text would find foo inside it. The match at 2 becomes six units long, and the next foo
    // moves from 8 to 11.
    finder->findBar()->replaceField()->setText(QStringLiteral("foofoo"));
    // Replace takes the current match and goes on to the next one, never into its own text.
    finder->findBar()->replaceButton()->click();
    EXPECT_EQ(view->string(), QStringLiteral("a foofoo b foo c foo\nfoo\n"));
    EXPECT_EQ(view->textCursor().selectionStart(), 11);
    EXPECT_EQ(selected(), QStringLiteral("foo"));

    finder->findBar()->replaceField()->setText(QStringLiteral("\U0001F600"));
    // Replace All works on the text as it is now, so both halves of the earlier "foofoo" are
    // matches too: five replacements in all. The new text is one unit shorter than the pattern, so
    // each replacement shifts the matches after it, and a stale position would show up in the
    // comparison below.
    finder->findBar()->replaceAllButton()->click();
    const QString e = QStringLiteral("\U0001F600");
    EXPECT_EQ(view->string(), "a " + e + e + " b " + e + " c " + e + "\n" + e + "\n");
    ASSERT_TRUE(testsupport::waitUntil([&] { return finder->isSearchComplete(); }));
    EXPECT_EQ(status(), QStringLiteral("Not found"));
    EXPECT_EQ(view->undoActionName(), QStringLiteral("Replace All"));
    view->undo(); // one step takes all of it back
    EXPECT_EQ(view->string(), QStringLiteral("a foofoo b foo c foo\nfoo\n"));
    // The single Replace was its own undo step, separate from Replace All.
    view->undo();
    EXPECT_EQ(view->string(), original);
}

TEST_F(FinderFixture, CommandsAreEnabledOnlyWhereTheyAct) {
    load(QStringLiteral("one two one"));
    // Builds the item as a menu would, with the command telling the view which action is meant and
    // the tag telling which find operation. It returns what the view's validation says at this
    // moment, so the same tag can be asked again after each change of state.
    const auto enabled = [&](int tag) {
        QAction item;
        platform::setCommand(&item, platform::CommandId::PerformFindPanelAction);
        item.setProperty("tag", tag);
        return view->validateMenuItem(&item);
    };
    EXPECT_TRUE(enabled(TextFinder::ShowFindInterface));
    EXPECT_TRUE(enabled(TextFinder::ShowReplaceInterface));
    EXPECT_FALSE(enabled(TextFinder::NextMatch));      // nothing to find yet
    EXPECT_FALSE(enabled(TextFinder::SetSearchString)); // nothing selected
    EXPECT_FALSE(enabled(TextFinder::ReplaceAll));
    EXPECT_FALSE(enabled(TextFinder::HideFindInterface));

    // Selects "two". The selection is what enables using it as the search string.
    view->setSelectedRange({4, 3});
    EXPECT_TRUE(enabled(TextFinder::SetSearchString));
    keyClick(view, Qt::Key_E, Qt::ControlModifier); // Use Selection for Find
    EXPECT_EQ(finder->searchString(), QStringLiteral("two"));
    // Stepping needs a search string but not an open bar, while replacing needs the bar as well.
    EXPECT_TRUE(enabled(TextFinder::NextMatch));
    EXPECT_TRUE(enabled(TextFinder::PreviousMatch));
    EXPECT_FALSE(enabled(TextFinder::ReplaceAll)); // the bar is closed

    openAndSearch(QStringLiteral("one"), TextFinder::ShowReplaceInterface);
    EXPECT_TRUE(enabled(TextFinder::ReplaceAll));
    EXPECT_TRUE(enabled(TextFinder::HideFindInterface));

    // A read-only view finds but never replaces.
    view->setReadOnly(true);
    EXPECT_TRUE(enabled(TextFinder::ShowFindInterface));
    EXPECT_FALSE(enabled(TextFinder::ShowReplaceInterface));
    EXPECT_FALSE(enabled(TextFinder::ReplaceAll));
    EXPECT_FALSE(enabled(TextFinder::Replace));
    // The bar was opened with its replace row above. Showing it for a read-only view has to take
    // away both the row and the toggle that would bring it back.
    finder->performAction(TextFinder::ShowFindInterface);
    EXPECT_FALSE(finder->findBar()->isReplaceVisible());
    EXPECT_FALSE(finder->findBar()->replaceToggle()->isVisibleTo(finder->findBar()));
    // The count is compared with its value just before the action, so beeps from earlier steps do
    // not matter.
    const int before = beeps;
    finder->performAction(TextFinder::ReplaceAll);
    EXPECT_EQ(beeps, before + 1);
    EXPECT_EQ(view->string(), QStringLiteral("one two one"));
}

TEST_F(FinderFixture, EditsMoveTheMarksAndSearchAgain) {
    load(QStringLiteral("xx foo foo"));
    openAndSearch(QStringLiteral("foo"));
    ASSERT_EQ(finder->matches().size(), 2u);
    QTextCursor cursor(view->document());
    // Edits the document directly and not through the view's typing, so the finder has to follow
    // changes of the document itself. Four units at the front move the matches from 3 and 7 to 7
    // and 11. The new foo at 0 is not known until the search has run again, so the first match is
    // still the moved one.
    cursor.insertText(QStringLiteral("foo "));
    EXPECT_EQ(finder->matches().front(), (Range{7, 3})); // moved along at once
    // The count is part of the condition because a completed state left from the first search must
    // not end the wait early.
    ASSERT_TRUE(testsupport::waitUntil([&] { return finder->matches().size() == 3 && finder->isSearchComplete(); }));
}

TEST_F(FinderFixture, TheThemedFrameFillsTheScrollerCorner) {
    // 200 lines of 400 letters are too tall and, with wrapping off, too wide for the frame, so
    // both scroll bars appear and leave a corner between them.
    load(QString(QStringLiteral("x").repeated(400) + QStringLiteral("\n")).repeated(200));
    view->setWrap(false);
    testsupport::processEvents();
    ASSERT_TRUE(view->verticalScrollBar()->isVisible());
    ASSERT_TRUE(view->horizontalScrollBar()->isVisible());
    const QRect corner = frame->scrollerCornerRect();
    EXPECT_EQ(corner.size(), QSize(view->verticalScrollBar()->width(), view->horizontalScrollBar()->height()));
    // With one scroller there is no corner to paint.
    load(QStringLiteral("short\n"));
    testsupport::processEvents();
    EXPECT_TRUE(frame->scrollerCornerRect().isEmpty());
}

TEST_F(FinderFixture, AnotherDocumentIsSearchedAfresh) {
    load(QStringLiteral("foo foo"));
    openAndSearch(QStringLiteral("foo"));
    ASSERT_EQ(finder->matches().size(), 2u);
    view->loadContent(QStringLiteral("foo foo foo"), QYLanguage::plainTextLanguage(), QStringLiteral("other"));
    // Paints at once and not on a later event, so the view has drawn the new document before the
    // wait begins.
    view->viewport()->repaint();
    ASSERT_TRUE(testsupport::waitUntil([&] { return finder->isSearchComplete() && finder->matches().size() == 3; }));
    // No match of the new document has been stepped to, so the status gives a plain count and not
    // a position such as "1 of 3".
    EXPECT_EQ(status(), QStringLiteral("3 matches"));
}

// Beside the preview the editor is narrow: lines wrap, and the bar has little room.
TEST_F(FinderFixture, InANarrowViewMarksSitOnTheirWordsAndTheBarKeepsItsPartsApart) {
    frame->resize(280, 400);
    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("alpha beta gamma needle delta ");
    load(text);
    openAndSearch(QStringLiteral("needle"));
    testsupport::processEvents();
    // Guards the setup: marks on wrapped rows are tested only if this one paragraph of 900
    // characters really wraps.
    ASSERT_GT(view->document()->firstBlock().layout()->lineCount(), 3);

    std::vector<Range> onScreen;
    // Works out from the caret position which matches are on screen, independently of the finder's
    // own geometry. The marks are then cut to the same viewport, so the two counts can be
    // compared.
    for (const Range& match : finder->matches()) {
        QTextCursor at(view->document());
        at.setPosition(int(match.location));
        if (view->viewport()->rect().contains(view->cursorRect(at).center()))
            onScreen.push_back(match);
    }
    std::vector<TextFinder::Mark> marks;
    for (const TextFinder::Mark& mark : finder->visibleMarks())
        if (view->viewport()->rect().intersects(mark.rect.toRect()))
            marks.push_back(mark);
    ASSERT_GE(onScreen.size(), 3u);
    EXPECT_EQ(marks.size(), onScreen.size());
    // Each mark starts where the caret stands before its word, on the same row.
    for (const Range& match : onScreen) {
        QTextCursor at(view->document());
        at.setPosition(int(match.location));
        const QRect caret = view->cursorRect(at);
        // The top may differ by less than a pixel and the left edge by up to two, which allows for
        // rounding and a little padding but not for a mark on the wrong row or word.
        const bool marked = std::any_of(marks.begin(), marks.end(), [&](const TextFinder::Mark& mark) {
            return std::abs(mark.rect.top() - caret.top()) < 1 &&
                   std::abs(mark.rect.left() - caret.left()) <= 2;
        });
        EXPECT_TRUE(marked) << match.location;
    }

    TextFinderBar* bar = finder->findBar();
    // Gives a widget's rectangle in the bar's coordinates, so parts with different parents can be
    // checked against each other.
    const auto inBar = [&](QWidget* widget) {
        return QRect(widget->mapTo(bar, QPoint(0, 0)), widget->size());
    };
    ASSERT_FALSE(bar->statusLabel()->text().isEmpty());
    EXPECT_FALSE(inBar(bar->searchField()).intersects(inBar(bar->statusLabel())));
    EXPECT_FALSE(inBar(bar->statusLabel()).intersects(inBar(bar->previousButton())));
    EXPECT_FALSE(inBar(bar->searchField()).intersects(inBar(bar->previousButton())));
    EXPECT_GE(bar->searchField()->width(),
              bar->searchField()->fontMetrics().horizontalAdvance(QStringLiteral("needle")) * 2);
    EXPECT_TRUE(bar->areControlsOnTheirOwnRow());
    // Wide again: one row.
    frame->resize(900, 400);
    testsupport::processEvents();
    EXPECT_FALSE(bar->areControlsOnTheirOwnRow());
    EXPECT_FALSE(inBar(bar->statusLabel()).intersects(inBar(bar->previousButton())));
}

TEST_F(FinderFixture, EveryMatchOnScreenIsMarkedInALargeText) {
    const QString line = QStringLiteral("value = compute(value) + 1\n");
    // A line has 27 units, so 2^20 / 27 gives 38836 lines with two matches each, far more than fit
    // on screen.
    load(line.repeated(int((1 << 20) / line.size())));
    openAndSearch(QStringLiteral("value"));
    testsupport::processEvents();
    const int rows = view->viewport()->height() / int(view->lineHeight());
    ASSERT_GT(rows, 4);
    // Two per line on screen (the last one may be cut).
    EXPECT_GE(finder->visibleMarks().size(), size_t(2 * (rows - 1)));

    // Far down the text, the matches found there show too: the marks are painted over the words
    // where they are on screen now.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    // Lets the scrolling take effect first, so the mark positions and the picture below belong to
    // the same view of the text.
    testsupport::processEvents();
    const std::vector<TextFinder::Mark> marks = finder->visibleMarks();
    ASSERT_GE(marks.size(), size_t(2 * (rows - 1)));
    const QImage shown = view->viewport()->grab().toImage();
    for (const TextFinder::Mark& mark : marks) {
        // The mark is clipped to the picture because one at the edge may reach outside it, where
        // there is no pixel to read.
        const QRect rect = mark.rect.toAlignedRect().intersected(shown.rect());
        int tinted = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                // A pixel counts as tinted when its red is more than 40 above its blue, which
                // grey, black and white are not.
                const QColor pixel = shown.pixelColor(x, y);
                tinted += pixel.red() - pixel.blue() > 40;
            }
        // A third of the area is enough because the letters cover part of the mark. A mark of 30
        // by 15 pixels needs more than 150 tinted ones.
        EXPECT_GT(tinted, rect.width() * rect.height() / 3) << "mark at " << rect.x() << "," << rect.y();
    }
}

