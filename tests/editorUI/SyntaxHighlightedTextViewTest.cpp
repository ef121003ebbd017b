/*
 * Drives a syntax-highlighted text view the way a user and its owner would, and checks what comes
 * out. Content enters through loadContent and input through synthetic key, mouse and wheel events.
 * Results are read back from the document, the layout manager, the colouring target or a painted
 * image. The fixture owns the views and resets the shared editor settings around each test.
 * Colouring and link checks finish after the call that starts them, so tests poll for an expected
 * result; to show that nothing arrives, they drain the work and pump events before looking.
 */
#include "../common/TestSupport.h"
#include "../editor/HighlightingTestSupport.h"
#include "EditorUITestSupport.h"
#include "editor/Highlighting/TextDocumentHighlightingTarget.h"
#include "editor/LinkChecking/LinkCheckingOperation.h"
#include "editor/TextView/QYLayoutManager.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "editor/TextView/QYSyntaxHighlightedTextViewDelegate.h"
#include "editor/TextView/QYTextStorage.h"
#include "editor/TextView/ZRALineNumberView.h"
#include "platform/foundation/OperationQueue.h"
#include "themes/Theme.h"

#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>

using namespace editoruitest;
using platform::Range;

namespace {

// Logs what the view tells its delegate, in order. A test fills handled beforehand: commands
// listed there are answered with true, which claims them from the view, and others are only
// logged.
class RecordingDelegate : public QYSyntaxHighlightedTextViewDelegate {
public:
    void textViewTextDidChange(QYSyntaxHighlightedTextView* textView) override {
        changes.append(textView->string());
    }
    bool textViewDoCommandBySelector(QYSyntaxHighlightedTextView*, platform::TextCommand command) override {
        commands.append(command);
        return handled.contains(command);
    }
    QStringList changes;
    QList<platform::TextCommand> commands;
    QList<platform::TextCommand> handled;
};

// Tests read and change one shared set of editor settings, so these are reset both before and
// after each test. A value set in one test would otherwise decide the result of the next.
class EditorViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetEditorSettings();
        testsupport::processEvents();
    }
    // The views go first, while the settings and the scanner they were used with are still in
    // place. Clearing the scanner matters because a test may install a lambda that refers to its
    // own local variables, which must not be called from a later test.
    void TearDown() override {
        views.clear();
        LinkCheckingOperation::setScanner(nullptr);
        resetEditorSettings();
        testsupport::processEvents();
    }

    // Returns a borrowed pointer; the fixture keeps ownership until TearDown. The pointer stays
    // valid when further views are added, because a growing vector moves the unique_ptrs and not
    // the views they point to. The fixed size of 600 by 400 matters to tests that depend on
    // wrapping or scrolling.
    QYSyntaxHighlightedTextView* makeView(unsigned role,
                                          QYSyntaxHighlightedTextViewDelegate* delegate = nullptr) {
        auto view = std::make_unique<QYSyntaxHighlightedTextView>();
        view->resize(600, 400);
        view->prepareEditor(delegate, role, testHighlighterOptions());
        view->show();
        views.push_back(std::move(view));
        return views.back().get();
    }
    static QYLanguage::Ptr python() {
        return QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer"));
    }
    // Text lands at the current caret, which this helper does not move. After a load the caret is
    // at the start, so tests that want to append call moveCursor(QTextCursor::End) first.
    static void type(QYSyntaxHighlightedTextView* view, const QString& text) {
        view->setFocus();
        keyClicks(view, text);
    }

    std::vector<std::unique_ptr<QYSyntaxHighlightedTextView>> views;
};

} // namespace

TEST_F(EditorViewTest, RolesDecideStorageRulerWrapAndBand) {
    defaults().setUseSoftWrap(true);
    defaults().setHighlightCurrentLine(true);
    // Expected outcome for one role. Soft wrap and the current-line band are both switched on
    // above, so a false in wraps or band shows that the role overrides the setting.
    struct Case {
        unsigned role;
        bool textStorage;
        bool ruler;
        bool wraps;
        bool band;
    };
    const Case cases[] = {
        {QYTextViewRoleSnippetEditor, true, true, true, true},
        {QYTextViewRoleAssistant, true, false, true, false},
        {QYTextViewRolePreview, true, false, false, false},
        {QYTextViewRoleMarkdownCSS, false, false, true, false},
        {QYTextViewRolePrinting, true, false, true, false},
    };
    for (const Case& c : cases) {
        QYSyntaxHighlightedTextView* view = makeView(c.role);
        view->loadContent(QStringLiteral("text"), python(), std::nullopt);
        // The cast gives null for any other document class, so this tells both ways whether the
        // role uses the custom storage. The layout manager below is expected for every role in the
        // table, including the one without that storage.
        EXPECT_EQ(qobject_cast<QYTextStorage*>(view->document()) != nullptr, c.textStorage) << c.role;
        EXPECT_NE(qobject_cast<QYLayoutManager*>(view->document()->documentLayout()), nullptr) << c.role;
        EXPECT_EQ(view->lineNumberView() != nullptr, c.ruler) << c.role;
        EXPECT_EQ(view->isWrapping(), c.wraps) << c.role;
        EXPECT_EQ(view->highlightsCurrentLine(), c.band) << c.role;
        EXPECT_EQ(view->disableLeftArrowKey(), c.role == QYTextViewRolePreview) << c.role;
        EXPECT_EQ(view->textCheckingQueue()->name(), QStringLiteral("com.Quillery.text-checking"));
        EXPECT_EQ(view->textCheckingQueue()->maxConcurrentOperationCount(), 1);
    }

    // Only the snippet editor follows later changes of the soft-wrap setting.
    defaults().setUseSoftWrap(false);
    testsupport::processEvents();
    // makeView appends, so the indices follow the order of the cases: 0 is the snippet editor and
    // 1 the assistant.
    EXPECT_FALSE(views.at(0)->isWrapping());
    EXPECT_TRUE(views.at(1)->isWrapping());
}

// Histories are filed under the identifier and are only reused if the text handed in equals the
// text that was left. The steps below go through a match, a mismatch and a load without
// identifier.
TEST_F(EditorViewTest, UndoHistoryPerIdentifier) {
    QYSyntaxHighlightedTextView* view = makeView(QYTextViewRoleSnippetEditor);
    const QString a = QStringLiteral("alpha");
    const QString b = QStringLiteral("beta");

    // Away and back with the text as it was left: the history is kept.
    view->loadContent(a, python(), a, a);
    view->moveCursor(QTextCursor::End);
    type(view, QStringLiteral("X"));
    view->loadContent(b, python(), b, b);
    EXPECT_FALSE(view->document()->isUndoAvailable());
    // The text was left as "alphaX", so that is what must be passed to get the history back. The
    // undo then removes the X and gives "alpha", which proves it is the old history and not merely
    // a non-empty one.
    view->loadContent(a + u'X', python(), a, a);
    EXPECT_TRUE(view->document()->isUndoAvailable());
    view->undo();
    EXPECT_EQ(view->string(), a);

    // Back with another text (changed elsewhere): the history starts empty, so an undo cannot
    // replay an edit on a text it was not made on.
    view->moveCursor(QTextCursor::End);
    type(view, QStringLiteral("Y"));
    view->loadContent(b, python(), b, b);
    view->loadContent(QStringLiteral("changed elsewhere"), python(), a, a);
    EXPECT_FALSE(view->document()->isUndoAvailable());
    EXPECT_EQ(view->string(), QStringLiteral("changed elsewhere"));

    // No identifier: always a fresh, uncached history.
    view->loadContent(QStringLiteral("free"), python(), std::nullopt, std::nullopt);
    type(view, QStringLiteral("Z"));
    EXPECT_TRUE(view->document()->isUndoAvailable());
    // Z was typed at the start of "free", so this is exactly the text that was left. A kept
    // history would have matched it; the empty one is therefore due to the missing identifier
    // alone.
    view->loadContent(QStringLiteral("Zfree"), python(), std::nullopt, std::nullopt);
    EXPECT_FALSE(view->document()->isUndoAvailable());
    // The most recently loaded identifier comes first: a was loaded after b. The loads without
    // identifier add no entry and do not disturb the order.
    EXPECT_EQ(view->cachedUndoManagerIdentifiers(), (QStringList{a, b}));
}

// Dropping a history must not touch the text. The view shows "2" throughout the checks, so "1"
// stands for a history in the background and "2" for the one in use.
TEST_F(EditorViewTest, InvalidatingUndoHistories) {
    QYSyntaxHighlightedTextView* view = makeView(QYTextViewRoleSnippetEditor);
    view->loadContent(QStringLiteral("one"), python(), QStringLiteral("1"), QStringLiteral("1"));
    type(view, QStringLiteral("a"));
    view->loadContent(QStringLiteral("two"), python(), QStringLiteral("2"), QStringLiteral("2"));
    type(view, QStringLiteral("b"));

    // Another identifier: the history on screen stays.
    view->invalidateUndoManagerWithIdentifier(QStringLiteral("1"));
    EXPECT_TRUE(view->document()->isUndoAvailable());
    EXPECT_EQ(view->cachedUndoManagerIdentifiers(), QStringList{QStringLiteral("2")});
    // The one on screen: empty at once.
    view->invalidateUndoManagerWithIdentifier(QStringLiteral("2"));
    EXPECT_FALSE(view->document()->isUndoAvailable());
    EXPECT_TRUE(view->cachedUndoManagerIdentifiers().isEmpty());

    // Gives the emptied history a new edit, so that the next call has something to clear. Without
    // it the check after invalidateAllUndoManagers would hold even if that call did nothing.
    type(view, QStringLiteral("c"));
    view->invalidateAllUndoManagers();
    EXPECT_FALSE(view->document()->isUndoAvailable());
    // Both letters were typed from the start of "two", b and then c, and both survive the two
    // invalidations.
    EXPECT_EQ(view->string(), QStringLiteral("bctwo"));
}

TEST_F(EditorViewTest, KeepsAtMostFiftyHistories) {
    QYSyntaxHighlightedTextView* view = makeView(QYTextViewRoleSnippetEditor);
    // Sixty different identifiers overflow the cache only while its limit is below 60. If the
    // limit is raised to 60 or more, this count has to grow with it, or "0" will still be cached
    // below.
    for (int i = 0; i < 60; ++i) {
        const QString identifier = QString::number(i);
        view->loadContent(identifier, python(), identifier, identifier);
    }
    const QStringList cached = view->cachedUndoManagerIdentifiers();
    EXPECT_EQ(cached.size(), QYSyntaxHighlightedTextView::undoManagerCacheLimit);
    // The newest entry is at the front and the oldest is dropped first, so "59" leads the list and
    // "0" is gone.
    EXPECT_EQ(cached.first(), QStringLiteral("59"));
    EXPECT_FALSE(cached.contains(QStringLiteral("0")));
    // Evicted content simply starts again with an empty history.
    view->loadContent(QStringLiteral("0"), python(), QStringLiteral("0"), QStringLiteral("0"));
    EXPECT_EQ(view->string(), QStringLiteral("0"));
    EXPECT_FALSE(view->document()->isUndoAvailable());
}

TEST_F(EditorViewTest, ColoursStayOutOfTheTextAndItsUndo) {
    highlightingtest::ScopedColors colors;
    QYSyntaxHighlightedTextView* view = makeView(QYTextViewRoleSnippetEditor);
    view->loadContent(QStringLiteral("def name():\n    return \"x\"\n"), python(), std::nullopt);
    // Colours come in after the load returns. The undo and modified checks below mean something
    // only once colours have been applied, hence an assertion that ends the test if they never
    // are.
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->colouring()->textColorAt(0).isValid(); }));
    EXPECT_EQ(view->colouring()->textColorAt(0), highlightingtest::kKeyword);
    // In "def name()" offset 0 is the d of the keyword and offset 4 the n of the function name.
    EXPECT_EQ(view->colouring()->textColorAt(4), highlightingtest::kName);
    EXPECT_FALSE(view->document()->isUndoAvailable());
    EXPECT_FALSE(view->document()->isModified());
}

TEST_F(EditorViewTest, TypedTextIsReportedLoadedTextIsNot) {
    RecordingDelegate delegate;
    QYSyntaxHighlightedTextView* view = makeView(QYTextViewRoleSnippetEditor, &delegate);
    view->loadContent(QStringLiteral("abc"), python(), QStringLiteral("f"), QStringLiteral("f"));
    EXPECT_TRUE(delegate.changes.isEmpty());
    view->moveCursor(QTextCursor::End);
    type(view, QStringLiteral("d"));
    // Comparing the whole list also proves the count: one key gives one report, already holding
    // the new text, and moving the caret gives none.
    EXPECT_EQ(delegate.changes, QStringList{QStringLiteral("abcd")});
}

TEST_F(EditorViewTest, DelegateMayTakeOverCommands) {
    RecordingDelegate delegate;
    // Only the newline is claimed. Return must leave "ab" unchanged although its command is
    // reported, while Tab is not claimed and so still gets the view's own handling.
    delegate.handled = {platform::TextCommand::InsertNewline};
    QYSyntaxHighlightedTextView* view = makeView(QYTextViewRoleSnippetEditor, &delegate);
    view->loadContent(QStringLiteral("ab"), python(), std::nullopt);
    view->setFocus();
    keyClick(view, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(view->string(), QStringLiteral("ab"));
    EXPECT_TRUE(delegate.commands.contains(platform::TextCommand::InsertNewline));
    // The caret is still at the start, so the indentation goes before "ab". Tab inserts four
    // spaces here and not a tab character.
    keyClick(view, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    EXPECT_EQ(view->string(), QStringLiteral("    ab"));
}

// "foo.bar" has its dot at offset 3. Moving right from 0 stops before the dot at 3, and moving
// left from the end at 7 stops after it at 4, so the dot belongs to neither word.
TEST_F(EditorViewTest, WordKeysAndDoubleClickStopAtDots) {
    QYSyntaxHighlightedTextView* view = makeView(QYTextViewRoleSnippetEditor);
    view->loadContent(QStringLiteral("foo.bar"), python(), std::nullopt);
    view->setFocus();
    keyClick(view, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(view->textCursor().position(), 3);
    view->moveCursor(QTextCursor::End);
    keyClick(view, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(view->textCursor().position(), 4);

    // Double click on "bar".
    const QTextBlock block = view->document()->firstBlock();
    const QTextLine line = block.layout()->lineAt(0);
    // cursorToX and y are relative to the block, so the block's place in the viewport is added.
    // Offset 5 is the a of "bar"; one pixel further right and half the line height down puts the
    // click inside that letter.
    const QPointF inBar = view->blockRectInViewport(block).topLeft() +
                          QPointF(line.cursorToX(5) + 1, line.y() + line.height() / 2);
    mouseDoubleClick(view->viewport(), inBar.toPoint());
    EXPECT_EQ(view->textCursor().selectedText(), QStringLiteral("bar"));
}

TEST_F(EditorViewTest, EveryLineHasTheSameHeightAndTabsAdvanceToStops) {
    defaults().setTabSize(4);
    QYSyntaxHighlightedTextView* view = makeView(QYTextViewRoleSnippetEditor);
    view->loadContent(QStringLiteral("a\n\tb\nccc\n"), python(), std::nullopt);
    QYLayoutManager* layout = view->layoutManager();
    const QFontMetricsF metrics(view->baseFont());
    // After the reset the line height multiple is 1.15, so a line is that much taller than the
    // font's own spacing.
    EXPECT_NEAR(layout->lineHeight(), metrics.lineSpacing() * 1.15, 1e-6);
    for (QTextBlock block = view->document()->firstBlock(); block.isValid(); block = block.next()) {
        // The empty block after the final line break is as tall as the others.
        EXPECT_NEAR(layout->blockBoundingRect(block).height(), layout->lineHeight(), 1e-6)
            << block.blockNumber();
        const QTextLine line = block.layout()->lineAt(0);
        // The text's baseline must sit at the same offset in every block. The tolerance is wider
        // than for the height because QTextLine keeps its positions in fixed point, which rounds
        // them.
        EXPECT_NEAR(line.y() + line.ascent(), layout->verticalBaselineOffset(), 1.0 / 32);
    }
    const QTextLine tabbed = view->document()->findBlockByNumber(1).layout()->lineAt(0);
    const double space = metrics.horizontalAdvance(u' ');
    // Offsets 0 and 1 lie on either side of the tab that starts the second block. Starting at the
    // left edge, it must reach the first stop, four spaces away.
    EXPECT_NEAR(tabbed.cursorToX(1) - tabbed.cursorToX(0), 4 * space, 0.5);

    // A multiple below 1 is used as 1.
    defaults().setEditorLineHeightMultiple(0.8);
    // The layout still uses 1.15 when the setting changes, so this can only come true once the new
    // value has arrived. With 0.8 taken literally the height would fall below the plain line
    // spacing and the wait would fail.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return std::abs(layout->lineHeight() - metrics.lineSpacing()) < 1e-6; }));
}

// A load only drops the lines of the first and the last block of the new text (the others are
// new): what it leaves must match a layout of the whole text from scratch, whether the document
// was laid out before (a kept history whose text changed elsewhere) or is new, wrapped or not.
TEST_F(EditorViewTest, ALoadLaysTheNewTextOutAsAWholeRelayoutWould) {
    // Snapshot of what a wrong layout would disturb: scroll ranges, line counts and the document
    // size. The defaulted comparison covers every field, so a field added here is compared as
    // well.
    struct Geometry {
        int verticalMaximum;
        int horizontalMaximum;
        int firstBlockLines;
        int lastBlockLines;
        int documentLines;
        QSizeF documentSize;
        bool operator==(const Geometry&) const = default;
    };
    // Measures the view after making it paint. It finishes at the start of the text, so that two
    // calls in a row begin from the same scroll position and can be compared.
    const auto geometry = [](QYSyntaxHighlightedTextView* view) {
        view->viewport()->repaint();
        testsupport::processEvents();
        QTextDocument* document = view->document();
        // Scroll through the whole text, so every line is measured (and the widest one found).
        view->moveCursor(QTextCursor::End);
        view->viewport()->repaint();
        view->moveCursor(QTextCursor::Start);
        view->viewport()->repaint();
        return Geometry{view->verticalScrollBar()->maximum(),
                        view->horizontalScrollBar()->maximum(),
                        document->firstBlock().layout()->lineCount(),
                        document->lastBlock().layout()->lineCount(),
                        document->lineCount(),
                        view->layoutManager()->documentSize()};
    };
    QString next = QString(40, u'w') + QStringLiteral(" and a long first line ") + QString(400, u'x') + u'\n';
    // The lines between the first and the last are short or empty and never wrap. This is what
    // allows the line count further down to be worked out from the first and the last block alone.
    for (int i = 0; i < 300; ++i)
        next += i % 7 == 0 ? QStringLiteral("\n") : QStringLiteral("line %1\n").arg(i);
    next += QString(200, u'y'); // a long last line without a final line break
    for (const bool wrap : {false, true}) {
        for (const bool cached : {true, false}) {
            SCOPED_TRACE(testing::Message() << "wrap " << wrap << ", cached " << cached);
            defaults().setUseSoftWrap(wrap);
            QYSyntaxHighlightedTextView* view = makeView(QYTextViewRoleSnippetEditor);
            const std::optional<QString> identifier =
                cached ? std::optional<QString>(QStringLiteral("f")) : std::nullopt;
            // A short text is laid out first, so that there are old lines and scroll ranges which
            // the next load could wrongly leave behind.
            view->loadContent(QStringLiteral("short\nlines\nbefore\n"), python(), identifier, identifier);
            geometry(view);
            view->loadContent(next, python(), identifier, identifier);
            // Painted at once, before any colouring comes back: the first line shows the new text.
            view->viewport()->repaint();
            const QTextLayout* first = view->document()->firstBlock().layout();
            ASSERT_GT(first->lineCount(), 0);
            // The old first line, "short", has 5 characters, so more than 40 can only come from
            // the new text.
            EXPECT_GT(first->lineAt(0).textLength(), 40);
            EXPECT_EQ(first->lineCount() > 1, wrap);
            const Geometry loaded = geometry(view);
            // Each block gives one line, and only the first and last can add more. Unwrapped, both
            // extras are 0 and the 302 blocks (first, 300 between, last) make 302 lines.
            EXPECT_EQ(loaded.documentLines, view->document()->blockCount() + (loaded.firstBlockLines - 1) +
                                                (loaded.lastBlockLines - 1));
            EXPECT_EQ(loaded.firstBlockLines > 1, wrap);
            // Throws the whole layout away, so the second measurement is the reference that the
            // state after the load has to equal in every field.
            view->layoutManager()->invalidateLayout();
            EXPECT_EQ(geometry(view), loaded);
        }
    }
}

// Batches nest. The range is invalidated inside two begins: the inner end must stay silent, with
// the count at 0, and the outer end sends a single signal. Outside a batch the signal comes at
// once, which makes 2.
TEST_F(EditorViewTest, TemporaryAttributeBatchesInvalidateOnceAtTheOuterEnd) {
    QYSyntaxHighlightedTextView* view = makeView(QYTextViewRoleSnippetEditor);
    view->loadContent(QStringLiteral("abc"), python(), std::nullopt);
    QYLayoutManager* layout = view->layoutManager();
    int invalidations = 0;
    QObject::connect(layout, &QYLayoutManager::displayInvalidated, [&] { ++invalidations; });
    layout->beginEditingTemporaryAttributes();
    layout->beginEditingTemporaryAttributes();
    layout->invalidateDisplayForCharacterRange(0, 1);
    layout->endEditingTemporaryAttributes();
    EXPECT_EQ(invalidations, 0);
    layout->endEditingTemporaryAttributes();
    EXPECT_EQ(invalidations, 1);
    layout->invalidateDisplayForCharacterRange(0, 1);
    EXPECT_EQ(invalidations, 2);
}

TEST_F(EditorViewTest, WrapSizesTheTextContainerToTheViewport) {
    // setViewportMargins is protected in Qt's scroll area; the using declaration makes it
    // callable, so the test can reserve ruler space itself.
    struct RulerSpaceView : QYSyntaxHighlightedTextView {
        using QYSyntaxHighlightedTextView::setViewportMargins;
    };
    auto owned = std::make_unique<RulerSpaceView>();
    RulerSpaceView* view = owned.get();
    // The assistant role wraps but has no line number view, so the margin set below is the only
    // space taken from the viewport.
    view->prepareEditor(nullptr, QYTextViewRoleAssistant, testHighlighterOptions());
    view->resize(600, 300);
    view->show();
    views.push_back(std::move(owned));
    view->setViewportMargins(40, 0, 0, 0); // a 40-point ruler
    testsupport::processEvents();
    // 600 wide less the margin of 40 leaves 560, and the text container is 10 narrower than that.
    EXPECT_EQ(view->maximumViewWidth(), 560);
    EXPECT_EQ(view->textContainerWidth(), 550);

    const QString longLine = QString(300, u'w');
    view->loadContent(longLine, python(), std::nullopt);
    EXPECT_GT(view->document()->firstBlock().layout()->lineCount(), 1);
    view->setWrap(false);
    EXPECT_EQ(view->layoutManager()->blockBoundingRect(view->document()->firstBlock()).height(),
              view->lineHeight());
    EXPECT_EQ(view->document()->firstBlock().layout()->lineCount(), 1);
    EXPECT_NE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(EditorViewTest, WrappedLinesAlwaysShowFromTheirStart) {
    QYSyntaxHighlightedTextView* view = makeView(QYTextViewRoleSnippetEditor);
    view->loadContent(QString(300, u'w') + QStringLiteral("\nabc"), python(), std::nullopt);
    // Where the first character starts in a view that never scrolled.
    const int start = view->cursorRect(QTextCursor(view->document())).left();
    // Builds a fresh cursor, which stands at position 0, so the measurement does not depend on the
    // view's own caret. It goes negative when the text is scrolled to the right.
    const auto firstCharacterLeft = [&] { return view->cursorRect(QTextCursor(view->document())).left(); };
    // The caret inside the line: nothing moves it back to the start when wrapping resumes.
    QTextCursor caret(view->document());
    caret.setPosition(5);
    view->setTextCursor(caret);
    view->setWrap(false);
    testsupport::processEvents();
    QScrollBar* scroller = view->horizontalScrollBar();
    scroller->setValue(scroller->maximum());
    // Makes sure the view really is scrolled sideways. Otherwise the return to the start after
    // wrapping resumes would prove nothing.
    ASSERT_LT(firstCharacterLeft(), 0);
    view->setWrap(true);
    testsupport::processEvents();
    EXPECT_EQ(firstCharacterLeft(), start);
    // Wrapped text is no wider than the view: a sideways swipe finds nothing to scroll.
    EXPECT_EQ(scroller->maximum(), 0);
    // The pixel delta is null and the angle delta purely horizontal, so the event can only ask for
    // sideways scrolling.
    QWheelEvent swipe(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(-120, 0),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &swipe);
    testsupport::processEvents();
    EXPECT_EQ(firstCharacterLeft(), start);
}

TEST_F(EditorViewTest, WrapIndentHangsContinuationLines) {
    defaults().setEnableWrapIndent(true);
    QYSyntaxHighlightedTextView* view = makeView(QYTextViewRoleSnippetEditor);
    view->loadContent(u'\t' + QString(300, u'w'), python(), std::nullopt);
    const QTextLayout* layout = view->document()->firstBlock().layout();
    ASSERT_GT(layout->lineCount(), 1);
    const double space = QFontMetricsF(view->baseFont()).horizontalAdvance(u' ');
    // The distance is taken from the left edge of the first visual line, before its tab, and not
    // from the first w.
    EXPECT_NEAR(layout->lineAt(1).x() - layout->lineAt(0).x(), 8 * space, 0.01);
}

TEST_F(EditorViewTest, CurrentLineBand) {
    defaults().setHighlightCurrentLine(true);
    QYSyntaxHighlightedTextView* view = makeView(QYTextViewRoleSnippetEditor);
    // The expected height is read from the view itself, with an empty text loaded, and serves as
    // the unit for all the cases.
    const double lineHeight = [&] {
        view->loadContent(QString(), python(), std::nullopt);
        return view->lineHeight();
    }();
    struct Case {
        const char* name;
        QString text;
        int position;
        int anchor; // -1: no selection
        // A value of -1 means that the count is read from the laid-out first block, because how
        // often 300 characters wrap depends on the font.
        int lines;  // visual lines the band covers, 0: no band
    };
    const Case cases[] = {
        {"empty text", QString(), 0, -1, 1},
        {"after a final line break", QStringLiteral("a\nb\n"), 4, -1, 1},
        {"wrapped line", QString(300, u'w') + QStringLiteral("\nb"), 2, -1, -1},
        {"selection", QStringLiteral("a\nb"), 0, 3, 0},
    };
    for (const Case& c : cases) {
        view->loadContent(c.text, python(), std::nullopt);
        QTextCursor cursor = view->textCursor();
        if (c.anchor >= 0)
            cursor.setPosition(c.anchor);
        // With a selection the anchor has been placed first, and this move keeps it there: the
        // "selection" case selects from 3 back to 0. Without one, the anchor moves along and
        // nothing is selected.
        cursor.setPosition(c.position, c.anchor >= 0 ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        view->setTextCursor(cursor);
        // Grabbing paints the viewport at once, so the rectangles read next belong to this case
        // and not to an earlier one.
        view->viewport()->grab();
        if (c.lines == 0) {
            EXPECT_FALSE(view->cachedLineHighlightRects().has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(view->cachedLineHighlightRects().has_value()) << c.name;
        const QList<QRectF> rects = *view->cachedLineHighlightRects();
        // A wrapped line gives one rectangle that covers all its visual lines, not one for each.
        // The assertion also guards the calls to first() below.
        ASSERT_EQ(rects.size(), 1) << c.name;
        const int lines = c.lines > 0 ? c.lines : view->document()->firstBlock().layout()->lineCount();
        EXPECT_NEAR(rects.first().height(), lines * lineHeight, 1e-6) << c.name;
        EXPECT_EQ(rects.first().width(), view->viewport()->width()) << c.name;
        const QRectF cursorLine = view->blockRectInViewport(view->textCursor().block());
        // The band starts at the top of the caret's block. In "a\nb\n" position 4 is in the empty
        // third block, so the band must lie there and not on the b.
        EXPECT_NEAR(rects.first().top(), cursorLine.top(), 1e-6) << c.name;
    }

    // Only the snippet editor draws it.
    QYSyntaxHighlightedTextView* assistant = makeView(QYTextViewRoleAssistant);
    assistant->loadContent(QStringLiteral("a"), python(), std::nullopt);
    assistant->viewport()->grab();
    EXPECT_FALSE(assistant->cachedLineHighlightRects().has_value());
}

TEST_F(EditorViewTest, LinkResultsApplyOnlyToTheTextTheyWereScannedFrom) {
    // A stand-in scan that waits until the test lets it finish.
    std::binary_semaphore release(0);
    std::atomic<int> scans = 0;
    // The scanner counts its start and then blocks until the test releases it. It ignores the
    // cancellation callback, so a cancelled scan still returns a result, which the view then has
    // to reject. The counter is atomic because scans run on the checking queue while the test
    // reads it.
    LinkCheckingOperation::setScanner([&](const QString& string, const std::function<bool()>&) {
        ++scans;
        release.acquire();
        LinkCheckingResult result;
        const qsizetype at = string.indexOf(QStringLiteral("https://"));
        if (at >= 0)
            result.links.append({Range{at, 19}, QUrl(QStringLiteral("https://example.org"))});
        return result;
    });
    defaults().setAutomaticLinkDetection(true);
    testsupport::processEvents();
    QYSyntaxHighlightedTextView* view = makeView(QYTextViewRoleSnippetEditor);

    // Unchanged text: applied.
    view->loadContent(QStringLiteral("see https://example.org"), python(), std::nullopt);
    // Each scan uses up one permit. The semaphore remembers it, so it does not matter whether the
    // scan is already waiting at this point.
    release.release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view->linkRanges().isEmpty(); }));
    EXPECT_EQ(view->linkRanges().first().first, (Range{4, 19}));

    // Typing while the check runs: dropped.
    view->loadContent(QStringLiteral("and https://example.org"), python(), std::nullopt);
    // The second scan has started, so it already holds the text without the "!". Typing before
    // this point would not test a result that has gone stale.
    ASSERT_TRUE(testsupport::waitUntil([&] { return scans == 2; }));
    view->moveCursor(QTextCursor::End);
    type(view, QStringLiteral("!"));
    release.release();
    // Once the queue is idle the result exists, and pumping events for a while gives it every
    // chance to arrive. Checking straight away would pass even if it were applied later.
    view->textCheckingQueue()->waitUntilAllOperationsAreFinished();
    testsupport::processEvents(std::chrono::milliseconds(100));
    EXPECT_TRUE(view->linkRanges().isEmpty());

    // A newer check cancels the running one, whose result is never applied; an empty text starts
    // none.
    view->loadContent(QStringLiteral("https://example.org"), python(), std::nullopt);
    ASSERT_TRUE(testsupport::waitUntil([&] { return scans == 3; }));
    view->loadContent(QString(), python(), std::nullopt);
    // Lets the cancelled third scan finish. Without this permit it would wait forever, and so
    // would the call below.
    release.release();
    view->textCheckingQueue()->waitUntilAllOperationsAreFinished();
    testsupport::processEvents(std::chrono::milliseconds(100));
    EXPECT_EQ(scans, 3);
    EXPECT_TRUE(view->linkRanges().isEmpty());
}

TEST_F(EditorViewTest, DrawsBandInvisiblesAndRulerBeneathTheText) {
    defaults().setHighlightCurrentLine(true);
    defaults().setShowInvisibles(true);
    testsupport::processEvents();
    QYSyntaxHighlightedTextView* view = makeView(QYTextViewRoleSnippetEditor);
    view->resize(500, 300);
    QString text =
        QStringLiteral("class Greeter:\n\tdef greet(self, name):\n        return \"Hello \" + name\n");
    text += QStringLiteral("# ") + QString(30, u'x') + u' ' + QString(60, u'y') +
            QStringLiteral(" a long wrapped line\n");
    view->loadContent(text, python(), std::nullopt);
    QTextCursor cursor = view->textCursor();
    // The first line takes 15 characters with its line break, so position 20 is in the second line
    // and the band is drawn there.
    cursor.setPosition(20);
    view->setTextCursor(cursor);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->colouring()->textColorAt(0).isValid(); }));
    const QImage image = view->grab().toImage();
    if (qEnvironmentVariableIsSet("QUILLERY_EDITOR_SNAPSHOT"))
        image.save(qEnvironmentVariable("QUILLERY_EDITOR_SNAPSHOT"));

    const QRectF bandRect = view->cachedLineHighlightRects()->first();
    // The image shows the whole view, ruler included, while the band's rectangle is in viewport
    // coordinates. The viewport's left edge converts between the two horizontally.
    const int rulerWidth = view->viewport()->geometry().left();
    // Right of the text on the current line, the band shows; on the first line, the background.
    const QPoint inBand(rulerWidth + view->viewport()->width() - 5, int(bandRect.center().y()));
    const QColor background = image.pixelColor(QPoint(inBand.x(), int(view->lineHeight() / 2)));
    EXPECT_EQ(background, view->viewport()->palette().color(QPalette::Base));
    EXPECT_NE(image.pixelColor(inBand), background);
    // Four lines and the empty one after the final line break make five labels. A line that wraps
    // is still numbered once.
    ASSERT_EQ(view->lineNumberView()->drawnLabels().size(), 5);
}

// A line of pasted data far longer than a screen: its layout carries the colours of the part in
// view only (laying a whole megabyte out cut at every token is what made each key slow), while
// every colour the passes gave is kept, and the colours follow the view and the edits.
TEST_F(EditorViewTest, ALongLineShowsItsColoursAroundTheViewAndKeepsThemAll) {
    highlightingtest::ScopedColors colors;
    defaults().setUseSoftWrap(true);
    QYSyntaxHighlightedTextView* view = makeView(QYTextViewRoleSnippetEditor);
    // The unit has 16 characters: the keyword at 0 to 2, the name at 4 to 7, the quoted string at
    // 9 to 14, and spaces at 3, 8 and 15. The colour checks below rely on these offsets.
    const QString unit = QStringLiteral("def name \"text\" ");
    QString line;
    while (line.size() < 6 * TextDocumentHighlightingTarget::longBlockLength)
        line += unit;
    view->loadContent(line, python(), std::nullopt);
    TextDocumentHighlightingTarget* colouring = view->colouring();
    const qsizetype last = line.size() - 3; // inside the last string
    ASSERT_TRUE(testsupport::waitUntil([&] { return colouring->assignedColorAt(last) == highlightingtest::kString; }));

    // The colours of the part of the line a unit's characters are in.
    const auto expectAssigned = [&](qsizetype at, const char* where) {
        // Maps a position in the line to one in the unit: 20 gives 4, the n of the second "name".
        // This holds only for text made of whole units, so not for anything behind a character
        // typed later.
        const qsizetype inUnit = at % unit.size();
        const QColor expected = inUnit < 3    ? highlightingtest::kKeyword
                                : inUnit == 3 ? highlightingtest::kForeground
                                : inUnit < 8  ? highlightingtest::kName
                                : inUnit == 8 ? highlightingtest::kForeground
                                : inUnit < 15 ? highlightingtest::kString
                                              : highlightingtest::kForeground;
        EXPECT_EQ(colouring->assignedColorAt(at), expected) << where << " at " << at;
    };
    const auto shownRange = [&] {
        // The span runs from the start of the first format to the end of the last and does not
        // look for gaps. An empty list is reported as a failure and answered with an empty range,
        // since first() must not be called on it.
        const QList<QTextLayout::FormatRange> formats = view->document()->firstBlock().layout()->formats();
        EXPECT_FALSE(formats.isEmpty());
        return formats.isEmpty() ? Range{0, 0}
                                 : Range{formats.first().start, formats.last().start + formats.last().length -
                                                                    formats.first().start};
    };
    const auto expectShownAroundView = [&](const char* where) {
        const std::optional<Range> visible = view->visibleCharacterRange();
        ASSERT_TRUE(visible) << where;
        // The view sees a part of the line, not the whole of it.
        EXPECT_LT(visible->length, line.size() / 4) << where;
        // The span has to cover the visible part but may exceed it by no more than one margin on
        // each side. Otherwise the layout would be carrying colours for distant text.
        const Range shown = shownRange();
        EXPECT_LE(shown.location, visible->location) << where;
        EXPECT_GE(shown.end(), visible->end()) << where;
        EXPECT_LE(shown.length, visible->length + 2 * TextDocumentHighlightingTarget::longBlockColourMargin)
            << where;
        // assignedColorAt tells the colour that was given, textColorAt the one in the layout; in
        // view they must agree. As 7 and 16 share no factor, 16 samples in a row touch every
        // offset of the unit.
        for (qsizetype i = visible->location; i < visible->end(); i += 7)
            EXPECT_EQ(colouring->textColorAt(i), colouring->assignedColorAt(i)) << where << " at " << i;
    };

    expectShownAroundView("after the load");
    for (const qsizetype at : {qsizetype(0), line.size() / 2, last})
        expectAssigned(at, "after the load");

    // Scrolled to the end, the end of the line shows its colours.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    testsupport::processEvents();
    expectShownAroundView("at the end");
    EXPECT_EQ(colouring->textColorAt(last), highlightingtest::kString);

    // A key in view: the colours after its pass are those of the text as it is now, everywhere.
    QTextCursor cursor = view->textCursor();
    // The caret goes before the last unit, so the x turns its "def" into "xdef", a name and no
    // longer a keyword.
    cursor.setPosition(int(line.size() - unit.size()));
    view->setTextCursor(cursor);
    type(view, QStringLiteral("x"));
    ASSERT_EQ(view->string().size(), line.size() + 1);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // Before the key this position held the keyword colour, so finding the name colour here
        // shows that a pass over the new text has finished.
        return colouring->assignedColorAt(line.size() - unit.size()) == highlightingtest::kName;
    }));
    expectShownAroundView("after the key");
    // All three positions lie before the inserted x, so the offsets within the unit still apply to
    // them.
    for (const qsizetype at : {qsizetype(0), line.size() / 2, line.size() - 2 * unit.size()})
        expectAssigned(at, "after the key");
    EXPECT_EQ(colouring->assignedColorAt(line.size() - unit.size() + 1), highlightingtest::kName);
    // The x pushed everything behind it along by one, so the character that was at last is now at
    // last + 1 and must have kept its string colour.
    EXPECT_EQ(colouring->assignedColorAt(last + 1), highlightingtest::kString);
}
