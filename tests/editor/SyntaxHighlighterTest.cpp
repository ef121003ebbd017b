/*
 * Drives the syntax highlighter on a real QTextDocument with a lexer the tests can hold, script
 * and inspect. An edit or an explicit invalidation starts a pass, the lexer runs on another
 * thread, and an accepted result is painted through a target that records it. The tests wait on
 * two running totals, lexer calls and applied passes, and pump events for a while to show that
 * nothing more happens. Options have to be set before the highlighter is first used, because the
 * fixture builds it on demand.
 */
#include "editor/Highlighting/SyntaxHighlighter.h"
#include "editor/Cache/SourceEditorSharedCache.h"
#include "editor/Highlighting/TextDocumentHighlightingTarget.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/HighlightingTestSupport.h"

#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextDocument>

#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace highlightingtest;
using namespace std::chrono_literals;
using platform::Range;

namespace {

const QString kKeywordType = QStringLiteral("Keyword");

// A lexer the tests control: by default every run of letters is a token ("def", "class",
// "return" keywords, other words names). It records each call and can be held at its start.
class FakeLexer {
public:
    // The arguments as the lexer received them: string is the stretch to lex, offset its place in
    // the document, and upperBound the length of the whole text, even for a partial pass.
    struct Call {
        QString string;
        QString lexer;
        qint32 offset;
        qint32 upperBound;
    };
    using Producer = std::function<QList<HighlightToken>(const Call&)>;

    // Turns runs of letters into tokens in document coordinates. For "def f" at offset 0, i stops
    // at 0 and j at 3, giving a keyword at 0 of length 3; the space is skipped, and "f" becomes a
    // name at 4 of length 1. Digits and punctuation yield no token.
    static QList<HighlightToken> words(const Call& call) {
        QList<HighlightToken> tokens;
        const QString& s = call.string;
        for (qsizetype i = 0; i < s.size();) {
            if (!s.at(i).isLetter()) {
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < s.size() && s.at(j).isLetter())
                ++j;
            const QString word = s.mid(i, j - i);
            const bool keyword = word == u"def" || word == u"class" || word == u"return";
            // Computed in 64 bits and narrowed only after the bound check. A word that would end
            // past upperBound is left out, not shortened.
            const qint64 location = call.offset + i;
            if (location + (j - i) <= call.upperBound)
                tokens.append(
                    {qint32(location), qint32(j - i), keyword ? kKeywordType : QStringLiteral("Name")});
            // j is at least one past i here, because the unit at i was a letter, so the loop
            // always advances.
            i = j;
        }
        return tokens;
    }

    // The returned function shares ownership of the state instead of capturing this, so a call
    // still running on another thread keeps the mutex and the call list alive after the FakeLexer
    // is gone.
    SyntaxHighlighter::Lexer lexer() {
        return [state = m_state](const QString& string, const QString& lexer, qint32 offset,
                                 qint32 upperBound) -> std::optional<QList<HighlightToken>> {
            const Call call{string, lexer, offset, upperBound};
            Producer producer;
            {
                std::unique_lock lock(state->mutex);
                // Recorded before the wait, so waitForCalls() sees a call that is still held.
                state->calls.append(call);
                state->changed.notify_all();
                // Waiting gives up the mutex, which lets the test thread call calls(),
                // setProducer() and release() meanwhile.
                state->changed.wait(lock, [&] { return !state->held; });
                // Copied after the hold ends, so a producer set while a call is held applies to
                // that call. It then runs outside the lock.
                producer = state->producer;
            }
            return producer(call);
        };
    }

    // Stops calls at their start; one that has already passed the wait is not affected.
    void hold() {
        std::lock_guard lock(m_state->mutex);
        m_state->held = true;
    }
    void release() {
        std::lock_guard lock(m_state->mutex);
        m_state->held = false;
        m_state->changed.notify_all();
    }
    void setProducer(Producer producer) {
        std::lock_guard lock(m_state->mutex);
        m_state->producer = std::move(producer);
    }
    QList<Call> calls() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->calls;
    }
    // Counts calls since the start of the test, held ones included, so a test with several passes
    // waits for 1, 2, 3 and so on.
    bool waitForCalls(qsizetype count) const {
        return testsupport::waitUntil([&] { return calls().size() >= count; });
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        QList<Call> calls;
        bool held = false;
        Producer producer = &FakeLexer::words;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Remembers what each accepted pass painted.
class RecordingTarget : public TextDocumentHighlightingTarget {
public:
    using TextDocumentHighlightingTarget::TextDocumentHighlightingTarget;
    struct Applied {
        QList<HighlightToken> tokens;
        Range range;
        QString text;
    };
    // Notes the document text at the moment of painting, so a test can tell which version of the
    // text a pass was painted on.
    void apply(const QList<HighlightToken>& tokens, Range affectedRange) override {
        applied.append(Applied{tokens, affectedRange, string()});
        TextDocumentHighlightingTarget::apply(tokens, affectedRange);
    }
    QList<Applied> applied;
};

// Without a directory the cache lives in memory, so highlighter tests leave no files and cannot
// hit entries of an earlier run.
SourceEditorCacheStoreOptions memoryCache() {
    SourceEditorCacheStoreOptions options;
    options.directory = std::nullopt;
    return options;
}

// Lines of ten units: "line 0000\n", "line 0001\n", ...
QString numberedLines(int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1\n").arg(i, 4, 10, QLatin1Char('0'));
    return text;
}

// Members are destroyed in reverse order of declaration, so the highlighter goes before the target
// it paints on, and the target before its document. Keep that order when adding members.
class SyntaxHighlighterTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_target.setLanguageIdentifier(QStringLiteral("PythonLexer"));
        m_options.cache = m_cache;
        m_options.lexer = m_lexer.lexer();
    }
    // A test that fails between hold() and release() would leave a thread blocked in the lexer for
    // good, so the lexer is released first.
    void TearDown() override {
        m_lexer.release();
        m_highlighter.reset();
    }

    // Built on first use, so a test can replace the lexer or a delay in m_options beforehand, and
    // text set earlier starts no pass.
    SyntaxHighlighter& highlighter() {
        if (!m_highlighter)
            m_highlighter = std::make_unique<SyntaxHighlighter>(m_target, m_options);
        return *m_highlighter;
    }

    // Replacing the text counts as an edit, so a live highlighter is suspended around it and the
    // test decides when the pass starts. The previous state is put back, which keeps a highlighter
    // suspended if the test had suspended it.
    void setText(const QString& text) {
        const bool suspended = m_highlighter && m_highlighter->isSuspended();
        if (m_highlighter)
            m_highlighter->setIsSuspended(true);
        m_document.setPlainText(text);
        if (m_highlighter)
            m_highlighter->setIsSuspended(suspended);
    }

    // Satisfied by this total or more. A test that needs an exact number pumps events afterwards
    // and then checks the size.
    bool waitForApplied(qsizetype count) {
        return testsupport::waitUntil([&] { return m_target.applied.size() >= count; });
    }

    // Edits through a cursor, as typing does, so a highlighter that is not suspended reacts to it.
    void insert(qsizetype position, const QString& text) {
        QTextCursor cursor(&m_document);
        cursor.setPosition(int(position));
        cursor.insertText(text);
    }

    ScopedColors m_colors;
    QTextDocument m_document;
    RecordingTarget m_target{&m_document};
    FakeLexer m_lexer;
    std::shared_ptr<SourceEditorSharedCache> m_cache =
        std::make_shared<SourceEditorSharedCache>(memoryCache());
    SyntaxHighlighter::Options m_options;
    std::unique_ptr<SyntaxHighlighter> m_highlighter;
};

} // namespace

TEST_F(SyntaxHighlighterTest, FullPassPaintsThePygmentsTokensInTheThemeColours) {
    m_options.lexer = SyntaxHighlighter::pythonLexer();
    setText(QStringLiteral("def f():\n    return 'x'\n"));
    highlighter().invalidateHighlight();
    ASSERT_TRUE(waitForApplied(1));
    // The first line has 9 units with its newline and the second is indented by 4, so "return"
    // starts at 13. The opening quote is at 20, which puts position 21 on the x.
    EXPECT_EQ(m_target.textColorAt(0), kKeyword);    // def
    EXPECT_EQ(m_target.textColorAt(4), kName);       // f
    EXPECT_EQ(m_target.textColorAt(13), kKeyword);   // return
    EXPECT_EQ(m_target.textColorAt(21), kString);    // 'x'
    EXPECT_EQ(m_target.textColorAt(5), kForeground); // (
}

TEST_F(SyntaxHighlighterTest, TheSameTextHighlightedTwiceReachesThePythonLexerOnce) {
    // The lexer runs off the test thread, hence the atomic counter.
    std::atomic<int> pythonCalls{0};
    const SyntaxHighlighter::Lexer python = SyntaxHighlighter::pythonLexer();
    m_options.lexer = [&pythonCalls, python](const QString& s, const QString& l, qint32 o, qint32 u) {
        ++pythonCalls;
        return python(s, l, o, u);
    };
    const QString text = QStringLiteral("class A:\n    pass\n");
    setText(text);
    // Ties the target to a fragment in the cache. The second target below uses the same identifier
    // and, through m_options, the same cache.
    m_target.setCacheIdentifier(QStringLiteral("3B7C1E52-0000-4000-8000-000000000001"));
    highlighter().invalidateHighlight();
    ASSERT_TRUE(waitForApplied(1));
    EXPECT_EQ(pythonCalls.load(), 1);

    // Opening the fragment again, in another editor: from the cache, painted the same.
    QTextDocument again;
    again.setPlainText(text);
    RecordingTarget second(&again);
    second.setLanguageIdentifier(QStringLiteral("PythonLexer"));
    second.setCacheIdentifier(QStringLiteral("3B7C1E52-0000-4000-8000-000000000001"));
    SyntaxHighlighter secondHighlighter(second, m_options);
    secondHighlighter.invalidateHighlight();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !second.applied.isEmpty(); }));
    // Still one call, so the second editor's tokens came from the cache.
    EXPECT_EQ(pythonCalls.load(), 1);
    EXPECT_EQ(second.applied.first().tokens, m_target.applied.first().tokens);
    EXPECT_EQ(second.textColorAt(0), kKeyword);

    // Another lexer or another text misses.
    second.setLanguageIdentifier(QStringLiteral("Python2Lexer"));
    secondHighlighter.invalidateHighlight();
    ASSERT_TRUE(testsupport::waitUntil([&] { return second.applied.size() == 2; }));
    EXPECT_EQ(pythonCalls.load(), 2);
}

TEST_F(SyntaxHighlighterTest, EmptyTextAndPlainTextNeverReachTheLexer) {
    // An empty document still completes a pass, applied to an empty range, without asking the
    // lexer.
    highlighter().invalidateHighlight();
    ASSERT_TRUE(waitForApplied(1));
    EXPECT_EQ(m_target.applied.first().range, (Range{0, 0}));

    // Plain text is painted in the base colour without lexing.
    m_target.setLanguageIdentifier(QStringLiteral("TextLexer"));
    setText(QStringLiteral("def x"));
    highlighter().invalidateHighlight();
    ASSERT_TRUE(waitForApplied(2));
    // "def" would be a keyword to the fake lexer, so the base colour shows that it was not asked.
    EXPECT_EQ(m_target.textColorAt(0), kForeground);

    // Deleting all text starts no pass at all.
    m_target.setLanguageIdentifier(QStringLiteral("PythonLexer"));
    // The highlighter is live here, unlike in setText(), so this removal reaches it as an ordinary
    // edit.
    QTextCursor cursor(&m_document);
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    testsupport::processEvents(200ms);
    EXPECT_EQ(m_target.applied.size(), 2);
    EXPECT_TRUE(m_lexer.calls().isEmpty());
}

TEST_F(SyntaxHighlighterTest, AStalePassNeverPaintsOverANewerText) {
    setText(QStringLiteral("def old"));
    // Held at its start, the first pass has already taken "def old" as its text but cannot deliver
    // a result before the edit.
    m_lexer.hold();
    highlighter().invalidateHighlight();
    ASSERT_TRUE(m_lexer.waitForCalls(1));

    // Typing while the pass runs starts a newer one; the running one's result is dropped.
    insert(7, QStringLiteral(" class"));
    m_lexer.release();
    ASSERT_TRUE(waitForApplied(1));
    testsupport::processEvents(200ms);
    // A stale result that got painted would make this two. Both passes did reach the lexer, as the
    // call count below shows.
    ASSERT_EQ(m_target.applied.size(), 1);
    EXPECT_EQ(m_target.applied.first().text, QStringLiteral("def old class"));
    EXPECT_EQ(m_target.textColorAt(8), kKeyword);
    EXPECT_EQ(m_lexer.calls().size(), 2);

    // A text changed behind the highlighter's back (no newer pass): the result is dropped too.
    m_lexer.hold();
    highlighter().invalidateHighlight();
    ASSERT_TRUE(m_lexer.waitForCalls(3));
    // Suspending hides the edit, so no newer pass exists to supersede the running one. Its result
    // has to be dropped because the text it was lexed from has moved by one unit.
    highlighter().setIsSuspended(true);
    insert(0, QStringLiteral("x"));
    highlighter().setIsSuspended(false);
    m_lexer.release();
    testsupport::processEvents(300ms);
    EXPECT_EQ(m_target.applied.size(), 1);

    // And a highlighter that is gone paints nothing and takes nothing down with it.
    m_lexer.hold();
    highlighter().invalidateHighlight();
    ASSERT_TRUE(m_lexer.waitForCalls(4));
    // The lexer call is still held at this point, so destroying the highlighter must not wait for
    // it; that would hang the test before release() is reached.
    m_highlighter.reset();
    m_lexer.release();
    testsupport::processEvents(300ms);
    EXPECT_EQ(m_target.applied.size(), 1);
}

TEST_F(SyntaxHighlighterTest, TokensPastThePassRangeOrAShrunkTextAreClipped) {
    setText(numberedLines(200));
    const qint32 originalLength = qint32(m_target.string().size());
    // One token from the range to the end of the text the pass started from, and the one-unit
    // token the lexer may report just after a partial range.
    m_lexer.setProducer([](const FakeLexer::Call& call) {
        // With the range at 20 of length 10 in a text of 2000 units, the first token covers 20 to
        // 2000 and the second the single unit at 30, so both reach past the range.
        return QList<HighlightToken>{{call.offset, call.upperBound - call.offset, kKeywordType},
                                     {call.offset + qint32(call.string.size()), 1, QStringLiteral("Name")}};
    });
    m_lexer.hold();
    highlighter().invalidateHighlight(Range{20, 10});
    ASSERT_TRUE(m_lexer.waitForCalls(1));
    // The lexer is given the length of the whole text as its bound even though the range has ten
    // units, so it may report tokens that need clipping.
    EXPECT_EQ(m_lexer.calls().first().upperBound, originalLength);

    // The text after the range shrinks while the pass runs, without starting another one.
    highlighter().setIsSuspended(true);
    QTextCursor cursor(&m_document);
    // Cuts the document to 40 units. Units 20 to 29 stay as they were, so the pass is still
    // accepted, unlike one whose own text has changed.
    cursor.setPosition(40);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    highlighter().setIsSuspended(false);
    m_lexer.release();

    ASSERT_TRUE(waitForApplied(1));
    for (const HighlightToken& token : m_target.applied.first().tokens) {
        // The long token may survive only as 20 to 30, and nothing of the token at 30 may extend
        // beyond the range.
        EXPECT_GE(token.location, 20);
        EXPECT_LE(token.location + token.length, 30);
    }
    EXPECT_EQ(m_target.textColorAt(20), kKeyword);
    EXPECT_EQ(m_target.textColorAt(28), kKeyword);
    EXPECT_FALSE(m_target.textColorAt(30).isValid()) << "nothing after the range is painted";
}

TEST_F(SyntaxHighlighterTest, IncrementalRangesCoverWholeLinesTokenRunsAndCssBlocks) {
    // Captured by reference, so each assignment below changes what the target reports as visible.
    std::optional<Range> visible;
    m_target.setVisibleCharacterRangeProvider([&visible] { return visible; });

    // At the threshold the text is always lexed whole.
    setText(numberedLines(150));
    // 150 lines of ten units are exactly 1500, still a full pass, which the missing range stands
    // for. The extra unit below makes 1501 and allows a partial one.
    EXPECT_EQ(highlighter().incrementalHighlightRange({55, 1}), std::nullopt);
    setText(numberedLines(150) + u'x');
    EXPECT_EQ(highlighter().incrementalHighlightRange({55, 1}), (Range{50, 10})) << "the edited line";

    visible = Range{100, 200};
    // The visible text spans 100 up to 300 and the edit at 155 lies inside. The next edit runs
    // from 255 up to 355, past that end, so it is widened to whole lines instead, 250 up to 360.
    EXPECT_EQ(highlighter().incrementalHighlightRange({155, 1}), (Range{100, 200}))
        << "an edit inside the visible text lexes all of it";
    EXPECT_EQ(highlighter().incrementalHighlightRange({255, 100}), (Range{250, 110}))
        << "a paste that reaches past the visible text lexes only the pasted lines";
    visible = Range{0, 1501};
    EXPECT_EQ(highlighter().incrementalHighlightRange({155, 1}), std::nullopt)
        << "a range that covers the whole text is a full pass";
    visible.reset();

    // Runs of the last full pass's token types: an edit inside a long token lexes all of it.
    m_target.updateTemporaryAttributes({{15, 30, QStringLiteral("Literal.String.Doc")}}, {0, 1501},
                                       QYTokenTypeAttributeKey);
    EXPECT_EQ(highlighter().incrementalHighlightRange({32, 1}), (Range{10, 40}));

    // CSS: widened backwards to the "{" and forwards to the "}" of the rule, then to lines.
    const QString css = QStringLiteral("a {\n  color: red;\n}\nb {\n  margin: 0;\n  padding: 0;\n}\n");
    m_target.setLanguageIdentifier(QStringLiteral("CssLexer"));
    // The 1500 spaces lift the text over the threshold; the rules alone are 53 units and would be
    // lexed whole.
    setText(css + QString(1500, u' '));
    const qsizetype margin = css.indexOf(QStringLiteral("margin"));
    const qsizetype ruleStart = css.indexOf(QStringLiteral("b {"));
    // One past the newline that follows the last "}". The rule starts at 20 and this end is 53, so
    // the expected range has length 33. For ScssLexer it is the 13 units of the margin line, from
    // 24.
    const qsizetype ruleEnd = css.lastIndexOf(u'}') + 2;
    EXPECT_EQ(highlighter().incrementalHighlightRange({margin, 1}), (Range{ruleStart, ruleEnd - ruleStart}));
    m_target.setLanguageIdentifier(QStringLiteral("ScssLexer"));
    EXPECT_EQ(highlighter().incrementalHighlightRange({margin, 1}), (Range{margin - 2, 13}))
        << "other languages stop at the line";
}

TEST_F(SyntaxHighlighterTest, EditsInLongTextsMakeAnIncrementalPassThenOneFullPassAfterTheLastEdit) {
    // Long enough that the edits below always fall within it, even on a busy machine.
    m_options.highlightDelay = 2s;
    // Up to 1500 units every edit is one full pass, and nothing follows.
    setText(numberedLines(150).chopped(1));
    // Has to exist before the first insert so that it notices the edit, but after setText(), so
    // that the initial text starts no pass.
    highlighter();
    insert(5, QStringLiteral("a"));
    ASSERT_TRUE(m_lexer.waitForCalls(1));
    EXPECT_EQ(m_target.string().size(), 1500);
    EXPECT_EQ(m_lexer.calls()[0].string, m_target.string());

    // One unit more: incremental passes while typing, one full pass once typing stops.
    insert(5, QStringLiteral("b"));
    // Each partial pass is awaited before the next edit, so both reach the lexer as separate calls
    // in a known order.
    ASSERT_TRUE(m_lexer.waitForCalls(2));
    insert(25, QStringLiteral("c"));
    ASSERT_TRUE(m_lexer.waitForCalls(3));
    const QList<FakeLexer::Call> calls = m_lexer.calls();
    // With both insertions the first line has 12 units instead of 10, so the third line starts at
    // 22. Position 25 is three units into it, which turns "line" into "lince".
    EXPECT_EQ(calls[1].string, QStringLiteral("line ba0000\n"));
    EXPECT_EQ(calls[1].offset, 0);
    EXPECT_EQ(calls[2].string, QStringLiteral("lince 0002\n")) << "the line of the second edit";
    EXPECT_EQ(calls[2].offset, 22);
    EXPECT_EQ(calls[2].upperBound, 1502);

    ASSERT_TRUE(m_lexer.waitForCalls(4));
    EXPECT_EQ(m_lexer.calls()[3].string, m_target.string()) << "the full pass after the delay";
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_target.applied.last().range == Range{0, 1502}; }));
    // Time for a surplus call to show up. The two edits together may cause one full pass, not one
    // each.
    testsupport::processEvents(300ms);
    EXPECT_EQ(m_lexer.calls().size(), 4) << "one full pass for the burst";
}

TEST_F(SyntaxHighlighterTest, TokenTypesAreLaidOnlyAfterTheNewestFullPassAndOnlyIfNoPassFollowed) {
    m_options.temporaryAttributeDelay = 200ms;
    setText(QStringLiteral("def f"));
    highlighter().invalidateHighlight();
    // Waits for the types themselves, since they are laid some time after the pass has painted.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return m_target.temporaryAttribute(QYTokenTypeAttributeKey, 0).has_value(); }));
    EXPECT_EQ(m_target.temporaryAttribute(QYTokenTypeAttributeKey, 0), kKeywordType);
    EXPECT_EQ(m_target.temporaryAttributeRange(QYTokenTypeAttributeKey, 4), (Range{4, 1}));

    // A full pass followed at once by another pass: its types are never laid.
    m_lexer.setProducer([](const FakeLexer::Call& call) {
        return QList<HighlightToken>{{call.offset, qint32(call.string.size()), QStringLiteral("Name")}};
    });
    highlighter().invalidateHighlight();
    highlighter().invalidateHighlight(Range{0, 3});
    ASSERT_TRUE(waitForApplied(2));
    // Three times the attribute delay, so types still due from the superseded full pass would have
    // been laid by now.
    testsupport::processEvents(600ms);
    EXPECT_EQ(m_target.temporaryAttribute(QYTokenTypeAttributeKey, 0), kKeywordType);
    EXPECT_EQ(m_target.textColorAt(0), kName) << "the newest pass still paints";

    // Plain text: the full pass lays its (empty) token types.
    m_target.setLanguageIdentifier(QStringLiteral("TextLexer"));
    highlighter().invalidateHighlight();
    // Plain text has no tokens, so success here means that the keyword left at 0 by the first pass
    // is cleared.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !m_target.temporaryAttribute(QYTokenTypeAttributeKey, 0).has_value(); }));
}

TEST_F(SyntaxHighlighterTest, MarkdownCodeBlocksAreOneRunAndEditsInsideThemLexTheWholeBlock) {
    m_options.temporaryAttributeDelay = 100ms;
    m_target.setLanguageIdentifier(QStringLiteral("MarkdownLexer"));
    const QString head = QStringLiteral("# Title\n\n```python\ndef f():\n    return 1\n```\n\n");
    // The long tail takes the text over 1500 units; otherwise the last check would get a full pass
    // and no range.
    setText(head + QString(1500, u'z'));
    highlighter().invalidateHighlight();
    const qsizetype blockStart = head.indexOf(QStringLiteral("```"));
    const qsizetype blockEnd = head.lastIndexOf(QStringLiteral("```")) + 3;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return m_target.temporaryAttribute(QYMarkdownContextAttributeKey, blockStart).has_value(); }));
    // The block runs from 9 up to 44, so this position is 21, the "f" of "def". The fake lexer
    // reports just Keyword and Name there, so the code block run cannot come from its token types.
    EXPECT_EQ(m_target.temporaryAttribute(QYMarkdownContextAttributeKey, blockStart + 12),
              QYCodeBlockOverrideValue);
    EXPECT_EQ(m_target.temporaryAttributeRange(QYMarkdownContextAttributeKey, blockStart + 12),
              (Range{blockStart, blockEnd - blockStart}));
    EXPECT_EQ(m_target.temporaryAttribute(QYTokenTypeAttributeKey, head.indexOf(QStringLiteral("def"))),
              kKeywordType)
        << "the plain layer keeps the tokens";

    const qsizetype insideBlock = head.indexOf(QStringLiteral("return"));
    // The edit at 32 is widened to the whole block and then to whole lines, which adds the newline
    // after the closing fence: from 9, length 36 instead of 35.
    EXPECT_EQ(highlighter().incrementalHighlightRange({insideBlock, 1}),
              (Range{blockStart, blockEnd + 1 - blockStart}));
}

TEST_F(SyntaxHighlighterTest, MarkdownCodeBlocksAreColouredWhereTheCodeIs) {
    const QColor number(0x80, 0x40, 0x00);
    const QColor heading(0x60, 0x00, 0x60);
    ScopedColors colors(std::make_shared<TestColors>(QHash<QString, QColor>{
        {QStringLiteral("Keyword"), kKeyword},
        {QStringLiteral("Name"), kName},
        {QStringLiteral("Literal.Number"), number},
        {QStringLiteral("Generic.Heading"), heading},
    }));
    m_options.lexer = SyntaxHighlighter::pythonLexer();
    m_target.setLanguageIdentifier(QStringLiteral("MarkdownLexer"));
    const QString block = QStringLiteral("```python\ndef foo(x):\n    return 42\n```\n");
    // Characters of one and of two UTF-16 units before the block.
    const QString cases[] = {
        QStringLiteral("Plain words on the first line here\n\n") + block,
        QStringLiteral(u"# Head\u00e9 \U0001F600\nPlain words \u00e9 on the first line \U0001F600 here\n\n") +
            block,
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        // Empties the record, so the wait below refers to this text's pass and not to the previous
        // one.
        m_target.applied.clear();
        setText(text);
        highlighter().invalidateHighlight();
        ASSERT_TRUE(waitForApplied(1));
        // Finds the first occurrence, which works because the lines before the block contain none
        // of the code words looked up here.
        const auto at = [&](const char* what) { return text.indexOf(QString::fromUtf8(what)); };
        for (const char* keyword : {"def", "return"}) {
            // Checks each unit of the word, because a colour shifted by one or two units would
            // still hit its middle.
            for (qsizetype i = at(keyword); i < at(keyword) + qsizetype(std::strlen(keyword)); ++i)
                EXPECT_EQ(m_target.textColorAt(i), kKeyword) << keyword << " at " << i;
        }
        EXPECT_EQ(m_target.textColorAt(at("foo")), kName);
        EXPECT_EQ(m_target.textColorAt(at("42")), number);
        EXPECT_EQ(m_target.textColorAt(at("42") + 1), number);
        for (qsizetype i = at("Plain"); i < at("here") + 4; ++i)
            EXPECT_EQ(m_target.textColorAt(i), kForeground) << "the plain line at " << i;
        if (text.startsWith(u'#')) {
            // Includes both units of the emoji at the end of the heading and stops before the
            // newline.
            for (qsizetype i = 0; i < text.indexOf(u'\n'); ++i)
                EXPECT_EQ(m_target.textColorAt(i), heading) << "the heading at " << i;
        }
    }
}

TEST_F(SyntaxHighlighterTest, SuspendedHighlighterIgnoresEditsAndInvalidations) {
    setText(QStringLiteral("def f"));
    highlighter().setIsSuspended(true);
    highlighter().invalidateHighlight();
    // Made while suspended, so it must not reach the lexer even after time has passed.
    insert(0, QStringLiteral("class "));
    testsupport::processEvents(200ms);
    EXPECT_TRUE(m_lexer.calls().isEmpty());
    highlighter().setIsSuspended(false);
    // The pass after resuming works on the text as it is now, "class def f", including the edit
    // made during the suspension.
    highlighter().invalidateHighlight();
    ASSERT_TRUE(waitForApplied(1));
    EXPECT_EQ(m_target.textColorAt(0), kKeyword);
}
