/*
 * Checks how a highlighting target paints token colours over a QTextDocument and keeps attribute
 * runs in step with its text. A typical case loads text, passes apply() a token list and a range,
 * and compares a one-letter-a-unit picture of the colours with an expected string. Positions and
 * lengths are counted in UTF-16 units from the start of the document, with a line break taking one
 * unit. Colours and attribute runs are set by separate calls, and a theme change recolours through
 * the runs stored under the token type key. Edits go straight to the document, and the target is
 * then asked what became of its colours, runs and observers.
 */
#include "editor/Highlighting/TextDocumentHighlightingTarget.h"
#include "tests/editor/HighlightingTestSupport.h"
#include "themes/Theme.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace highlightingtest;
using platform::Range;

namespace {

HighlightToken token(qint32 location, qint32 length, const char* type) {
    // The second number is a length, not an end: token(4, 1, ...) covers unit 4 alone.
    return HighlightToken{location, length, QString::fromUtf8(type)};
}

// The colours of the document, one letter a unit: f foreground, k keyword, n name, s string, '.'
// nothing painted, '?' anything else. Line breaks stay as they are.
QString colorPicture(const TextDocumentHighlightingTarget& target) {
    const QString text = target.string();
    QString picture;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A break is copied without asking for its colour, so the pictures say nothing about how
        // line ends are painted.
        if (text.at(i) == u'\n') {
            picture += u'\n';
            continue;
        }
        const QColor color = target.textColorAt(i);
        // Validity comes first because an invalid colour stands for an unpainted unit. The final
        // '?' makes an unexpected colour show up in the failure text instead of passing for a
        // known one.
        picture += !color.isValid()       ? u'.'
                   : color == kForeground ? u'f'
                   : color == kKeyword    ? u'k'
                   : color == kName       ? u'n'
                   : color == kString     ? u's'
                                          : u'?';
    }
    return picture;
}

class TextDocumentHighlightingTargetTest : public ::testing::Test {
protected:
    // Clears the modified flag after loading, so that a case starts from an unmodified document.
    void setText(const QString& text) {
        m_document.setPlainText(text);
        m_document.setModified(false);
    }

    // Declaration order matters: the colours are in place before the target is built, and the
    // document exists before its address is taken. Destruction runs the other way, so the target
    // goes before the document it points to.
    ScopedColors m_colors;
    QTextDocument m_document;
    TextDocumentHighlightingTarget m_target{&m_document};
};

} // namespace

TEST_F(TextDocumentHighlightingTargetTest, ApplyPaintsTheBaseColourThenEachTokenLaterTokensWinning) {
    setText(QStringLiteral("def f():\n  return 'x'"));
    // The second line starts at unit 9, after the break at 8, so "return" is 11 to 16 and the
    // quoted text 18 to 20. Units that no token covers, such as the space at 3, get the foreground
    // colour.
    m_target.apply({token(0, 3, "Keyword"), token(4, 1, "Name.Function"), token(11, 6, "Keyword"),
                    token(18, 3, "Literal.String.Single")},
                   {0, 21});
    EXPECT_EQ(colorPicture(m_target), QStringLiteral("kkkfnfff\nffkkkkkkfsss"));

    // Overlaps: the later token wins; an empty list paints the base colour only.
    m_target.apply({token(0, 5, "Keyword"), token(2, 2, "Name")}, {0, 8});
    EXPECT_EQ(colorPicture(m_target).left(8), QStringLiteral("kknnkfff"));
    // Units 11 to 16 are "return", which falls back to the foreground, while the first line and
    // the string beyond the range keep their earlier colours.
    m_target.apply({}, {11, 6});
    EXPECT_EQ(colorPicture(m_target), QStringLiteral("kknnkfff\nfffffffffsss"));
}

TEST_F(TextDocumentHighlightingTargetTest, TokensAndRangesAreClippedToTheText) {
    setText(QStringLiteral("abc\nde"));
    // The text shrank under tokens lexed from a longer one.
    m_target.apply(
        {token(0, 2, "Keyword"), token(4, 50, "Name"), token(40, 3, "Keyword"), token(-5, 6, "Name")},
        {0, 100});
    // The text has 6 units. The token at 4 with length 50 is cut to "de", the one at 40 has
    // nothing left, and the one at -5 with length 6 reaches only unit 0, where it wins over the
    // earlier keyword.
    EXPECT_EQ(colorPicture(m_target), QStringLiteral("nkf\nnn"));
    // Here the token is wider than the range: units 2 and 3 are repainted, which shows as one
    // changed letter because unit 3 is the line break.
    m_target.apply({token(0, 6, "Keyword")}, {2, 2});
    EXPECT_EQ(colorPicture(m_target), QStringLiteral("nkk\nnn")) << "only the affected range is painted";
}

TEST_F(TextDocumentHighlightingTargetTest, ColouringLeavesContentsUndoStackAndModifiedStateAlone) {
    setText(QStringLiteral("int main() {\n  return 0;\n}\n"));
    // A new cursor stands at 0, so the 5 inserted units push "int" to 5 and "return" to 20, the
    // positions used below. The insertion also gives the undo stack a real step whose survival can
    // be checked.
    QTextCursor(&m_document).insertText(QStringLiteral("// x\n"));
    m_document.setModified(false);
    const int undoSteps = m_document.availableUndoSteps();
    const QString before = m_document.toPlainText();

    int emitted = 0;
    // One counter serves four signals, so any of them firing breaks the single check for zero.
    // They are connected after the insertion, whose own signals must not count.
    const auto count = [&emitted] { ++emitted; };
    QObject::connect(&m_document, &QTextDocument::contentsChange, count);
    QObject::connect(&m_document, &QTextDocument::contentsChanged, count);
    QObject::connect(&m_document, &QTextDocument::undoCommandAdded, count);
    QObject::connect(&m_document, &QTextDocument::modificationChanged, count);

    m_target.apply({token(5, 3, "Keyword"), token(20, 6, "Keyword")}, {0, m_target.string().size()});
    m_target.updateTemporaryAttributes({token(5, 3, "Keyword")}, {0, 10}, QYTokenTypeAttributeKey);
    m_target.addTemporaryAttribute({{0, 4}}, QYMarkdownContextAttributeKey, QYCodeBlockOverrideValue);
    m_target.invalidateTheme();

    EXPECT_EQ(emitted, 0) << "no change, undo or modification signal";
    EXPECT_EQ(m_document.availableUndoSteps(), undoSteps);
    EXPECT_FALSE(m_document.isModified());
    EXPECT_EQ(m_document.toPlainText(), before);
    EXPECT_EQ(m_target.textColorAt(5), kKeyword);

    // Undoing the user's edit still undoes exactly that edit, and the colours follow the text.
    m_document.undo();
    EXPECT_EQ(m_document.toPlainText(), QStringLiteral("int main() {\n  return 0;\n}\n"));
    // Undo takes out the 5 units in front, so the keyword colour painted at 5 is now found at 0.
    EXPECT_EQ(m_target.textColorAt(0), kKeyword);
}

TEST_F(TextDocumentHighlightingTargetTest, ColoursAndTokenTypesMoveWithEdits) {
    setText(QStringLiteral("if x:\n  pass"));
    m_target.apply({token(0, 2, "Keyword"), token(3, 1, "Name"), token(8, 4, "Keyword")}, {0, 12});
    m_target.updateTemporaryAttributes({token(0, 2, "Keyword"), token(8, 4, "Keyword")}, {0, 12},
                                       QYTokenTypeAttributeKey);
    std::vector<SyntaxHighlightingTarget::Editing> edits;
    m_target.addEditingObserver([&](const SyntaxHighlightingTarget::Editing& e) { edits.push_back(e); });

    QTextCursor cursor(&m_document);
    cursor.setPosition(1);
    // The insertion lands inside the keyword run (0, 2), which grows by 3 to (0, 5) and spans the
    // new line break. The run at 8 lies behind the insertion and moves to 11 with its length
    // unchanged.
    cursor.insertText(QStringLiteral("ff\n"));
    // "iff\nf x:\n  pass": the typed units take the keyword's colour, the rest moved along.
    EXPECT_EQ(m_target.string(), QStringLiteral("iff\nf x:\n  pass"));
    EXPECT_EQ(colorPicture(m_target), QStringLiteral("kkk\nkfnf\nffkkkk"));
    EXPECT_EQ(m_target.temporaryAttributeRange(QYTokenTypeAttributeKey, 1), (Range{0, 5}));
    EXPECT_EQ(m_target.temporaryAttributeRange(QYTokenTypeAttributeKey, 12), (Range{11, 4}));
    ASSERT_EQ(edits.size(), size_t(1));
    EXPECT_TRUE(edits[0].charactersEdited);
    // The edited range is measured in the text after the edit: three units now stand at 1.
    EXPECT_EQ(edits[0].editedRange, (Range{1, 3}));

    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    EXPECT_EQ(colorPicture(m_target), QStringLiteral("fnf\nffkkkk"));
    // A pure removal leaves nothing at the place of the edit, so the reported range has length 0
    // even though 5 units went away.
    EXPECT_EQ(edits.back().editedRange, (Range{0, 0}));

    // A format change leaves every character as it was: an attribute-only edit.
    QTextCharFormat bold;
    // Qt reports format changes through the same contentsChange signal as text changes, so the
    // observer needs charactersEdited to tell them apart.
    bold.setFontWeight(QFont::Bold);
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(bold);
    EXPECT_FALSE(edits.back().charactersEdited);
    EXPECT_EQ(m_target.string(), QStringLiteral(" x:\n  pass"));

    // A new text replaces everything; no colour of the old one survives.
    m_document.setPlainText(QStringLiteral("zz"));
    EXPECT_EQ(colorPicture(m_target), QStringLiteral(".."));
    EXPECT_EQ(m_target.string(), QStringLiteral("zz"));
    EXPECT_TRUE(edits.back().charactersEdited);
}

TEST_F(TextDocumentHighlightingTargetTest, TemporaryAttributesAnswerTheirLongestRuns) {
    setText(QStringLiteral("```\ncode\n```\ntext"));
    // The three tokens cover units 0 to 12 and leave "text", from 13 on, without the key. The runs
    // touch but hold different values, so a query at 5 yields just (4, 5).
    m_target.updateTemporaryAttributes(
        {token(0, 4, "Literal.String"), token(4, 5, "Text"), token(9, 4, "Literal.String")}, {0, 17},
        QYMarkdownContextAttributeKey);
    EXPECT_EQ(m_target.temporaryAttributeRange(QYMarkdownContextAttributeKey, 5), (Range{4, 5}));
    EXPECT_FALSE(m_target.temporaryAttributeRange(QYMarkdownContextAttributeKey, 14).has_value());
    EXPECT_FALSE(m_target.temporaryAttributeRange(QYMarkdownContextAttributeKey, 17).has_value())
        << "the index equal to the length has no run";
    EXPECT_FALSE(m_target.temporaryAttributeRange(QYTokenTypeAttributeKey, 5).has_value())
        << "the other key is untouched";

    // One value now lies over units 0 to 11, so the former boundaries at 4 and 9 vanish and the
    // same query at 5 yields the whole stretch.
    m_target.addTemporaryAttribute({{0, 12}}, QYMarkdownContextAttributeKey, QYCodeBlockOverrideValue);
    EXPECT_EQ(m_target.temporaryAttributeRange(QYMarkdownContextAttributeKey, 5), (Range{0, 12}));
    EXPECT_EQ(m_target.temporaryAttribute(QYMarkdownContextAttributeKey, 5), QYCodeBlockOverrideValue);

    // Updating with no tokens only removes the key over the range.
    m_target.updateTemporaryAttributes({}, {0, 6}, QYMarkdownContextAttributeKey);
    EXPECT_FALSE(m_target.temporaryAttributeRange(QYMarkdownContextAttributeKey, 2).has_value());
    // Removing the key from units 0 to 5 trims the run of 0 to 11 from the front, leaving 6 units
    // from 6 on.
    EXPECT_EQ(m_target.temporaryAttributeRange(QYMarkdownContextAttributeKey, 8), (Range{6, 6}));
}

TEST_F(TextDocumentHighlightingTargetTest, ThemeChangesRecolourOnlyTheTokenTypeRuns) {
    setText(QStringLiteral("def x"));
    m_target.invalidateTheme();
    EXPECT_EQ(colorPicture(m_target), QStringLiteral(".....")) << "no runs yet: no colour changes";

    m_target.apply({token(0, 3, "Keyword"), token(4, 1, "Name")}, {0, 5});
    m_target.updateTemporaryAttributes({token(0, 3, "Keyword")}, {0, 5}, QYTokenTypeAttributeKey);

    // Both classes get a new colour, but only "def" was stored under the token type key. If the
    // name at unit 4 were recoloured too, the picture would end in 'k' instead of 'n'.
    auto swapped = std::make_shared<TestColors>(
        QHash<QString, QColor>{{QStringLiteral("Keyword"), kString}, {QStringLiteral("Name"), kKeyword}});
    ScopedColors theme(swapped);
    m_target.invalidateTheme();
    EXPECT_EQ(colorPicture(m_target), QStringLiteral("sssfn"))
        << "text outside every run keeps its colour until the next pass";
}

TEST(TokenColorProvider, WithoutAnotherProviderTheCurrentThemeColours) {
    // No fixture and so no ScopedColors here: the expected colours are read from the current theme
    // itself.
    const std::shared_ptr<Theme> theme = Theme::current();
    const QColor keyword = theme->colorForLexicalClass(QStringLiteral("Keyword.Reserved.Unknown")).toQColor();
    const QColor foreground = theme->foregroundColor().toQColor();
    // Were the two colours equal, the checks at the end could not tell a painted keyword from
    // plain text.
    ASSERT_NE(keyword, foreground) << "the built-in theme colours keywords";

    QTextDocument document;
    document.setPlainText(QStringLiteral("if x"));
    TextDocumentHighlightingTarget target(&document);
    target.apply({token(0, 2, "Keyword.Reserved.Unknown")}, {0, 4});
    EXPECT_EQ(target.textColorAt(0), keyword);
    EXPECT_EQ(target.textColorAt(3), foreground);
}

// A whole text put in through the target is held as the document reads it back, whether the target
// took it as given or read it from the document (line ends, separators and frame markers change).
TEST_F(TextDocumentHighlightingTargetTest, AWholeTextSetThroughTheTargetIsHeldAsTheDocumentReadsIt) {
    const QString texts[] = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("one\ntwo\n"),
        QStringLiteral("crlf\r\nline\r\n"),
        QStringLiteral("lone\rcr"),
        QStringLiteral("para\u2029graph and line\u2028separator"),
        QStringLiteral("frame\uFDD0marks\uFDD1"),
        QStringLiteral("nbsp\u00A0tab\there \uFFFC ") + QString::fromUtf8("\xF0\x9F\x98\x80 end"),
        QStringLiteral("\n\n\n"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        m_target.setDocumentText(text);
        // What a colouring made afresh on the document reads from it.
        TextDocumentHighlightingTarget reader(&m_document);
        EXPECT_EQ(m_target.string(), reader.string());
        // Qt counts the final paragraph separator as a character, so an empty document has a
        // characterCount of 1 while its text has size 0.
        EXPECT_EQ(m_target.string().size(), m_document.characterCount() - 1);
    }
    // Colours painted after such a load land on the text the document holds.
    m_target.setDocumentText(QStringLiteral("def\r\nx"));
    // CRLF becomes a single break, so "x" is at 4 and the text has 5 units. Offsets taken from the
    // given string would put the name at 5, past the end.
    m_target.apply({token(0, 3, "Keyword"), token(4, 1, "Name.Function")}, {0, 5});
    EXPECT_EQ(colorPicture(m_target), QStringLiteral("kkk\nn"));
}

// A pass that changes some blocks' colours repaints exactly those; the same pass again leaves the
// document's layouts as they are.
TEST_F(TextDocumentHighlightingTargetTest, APassRepaintsTheBlocksWhoseColoursChangeAndKeepsTheOthers) {
    setText(QStringLiteral("def a\ndef b\ndef c"));
    const QList<HighlightToken> first{token(0, 3, "Keyword"), token(6, 3, "Keyword"), token(12, 3, "Keyword")};
    // Only the middle line differs from the first pass: its keyword at 6 is dropped and "b" at 10
    // becomes a name.
    const QList<HighlightToken> second{token(0, 3, "Keyword"), token(10, 1, "Name.Function"),
                                       token(12, 3, "Keyword")};
    m_target.apply(first, {0, 17});
    EXPECT_EQ(colorPicture(m_target), QStringLiteral("kkkff\nkkkff\nkkkff"));
    // The formats are copied before the second pass and compared by value after it, so block 0
    // must come out with the same format ranges although the pass covers the whole text.
    const QTextLayout* untouched = m_document.findBlockByNumber(0).layout();
    const auto formatsBefore = untouched->formats();
    m_target.apply(second, {0, 17});
    EXPECT_EQ(colorPicture(m_target), QStringLiteral("kkkff\nffffn\nkkkff"));
    EXPECT_EQ(untouched->formats(), formatsBefore);
    m_target.apply(second, {0, 17});
    EXPECT_EQ(colorPicture(m_target), QStringLiteral("kkkff\nffffn\nkkkff"));
    m_target.apply({}, {0, 17});
    EXPECT_EQ(colorPicture(m_target), QStringLiteral("fffff\nfffff\nfffff"));
}
