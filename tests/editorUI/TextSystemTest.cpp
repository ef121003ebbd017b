#include "EditorUITestSupport.h"
#include "editor/TextView/InvisibleCharacter.h"
#include "editor/TextView/QYTextContainer.h"
#include "editor/TextView/QYTextStorage.h"
#include "editor/TextView/TextViewAdditions.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace editoruitest;
using platform::Range;

TEST(QYTextStorageTest, DoubleClickSelectsOneNameBetweenDots) {
    struct Case {
        const char* text;
        qsizetype index;
        Range expected;
    };
    const Case cases[] = {
        {"a.b.c", 2, {2, 1}}, // the b alone
        {"a.b.c", 1, {1, 1}}, // a dot alone
        {"a.b.c", 0, {0, 1}}, // the a alone
        {"a.b.c", 4, {4, 1}}, // the c alone
        {"object.property.name", 9, {7, 8}},
        {"plain words", 2, {0, 5}}, // no dot: the platform's word
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QYTextStorage::doubleClickAtIndex(QString::fromUtf8(c.text), c.index), c.expected)
            << c.text << " at " << c.index;
    }
}

TEST(QYTextStorageTest, WordStepsStopAtDots) {
    struct Case {
        const char* text;
        qsizetype index;
        bool forward;
        qsizetype expected;
    };
    const Case cases[] = {
        {"foo.bar", 0, true, 3},  // stops before the dot
        {"foo.bar", 7, false, 4}, // stops after the dot
        {"foo.bar", 3, true, 7},  // from the dot: the platform step, no dot left inside it
        {"foo bar", 0, true, 3},  // no dot: the platform's step
        {"x.y", 1, false, 0},     // a step of one unit is never narrowed
        {"a.b.c", 5, false, 4},   // backward from the end: after the last dot
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(QYTextStorage::nextWordFromIndex(text, c.index, c.forward), c.expected)
            << c.text << " from " << c.index << (c.forward ? " forward" : " backward");
    }
}

TEST(TextViewAdditionsTest, ColumnWidthCountsTabsAsTabSizeColumns) {
    EXPECT_EQ(columnWidthOfString(QStringLiteral("a\tb"), 4), 6);
    EXPECT_EQ(columnWidthOfString(QString(), 4), 0);
    EXPECT_EQ(columnWidthOfString(QStringLiteral("\t\t"), 2), 4);
    // A user-perceived character made of two code points counts once.
    EXPECT_EQ(columnWidthOfString(QStringLiteral("e\u0301x"), 4), 2);
}

class QYTextContainerTest : public ::testing::Test {
protected:
    void SetUp() override { resetEditorSettings(); }
    void TearDown() override { resetEditorSettings(); }
};

TEST_F(QYTextContainerTest, IndentsContinuationLinesOnly) {
    defaults().setEnableWrapIndent(true);
    defaults().setWrapIndentSize(4);
    defaults().setTabSize(4);
    QYTextContainer container;
    const QString paragraph = QStringLiteral("\tif something_long_enough_to_wrap: return value");
    const QYTextContainer::LineFragment proposed{5, 500};

    // The first line of a paragraph keeps its place.
    const auto first = container.lineFragmentRect(proposed, paragraph, 0, false);
    EXPECT_EQ(first.x, 5);
    EXPECT_EQ(first.width, 500);

    // Tab and wrap-indent size 4: 4 + 4 columns of spaces.
    const auto continuation = container.lineFragmentRect(proposed, paragraph, 20, false);
    ASSERT_TRUE(container.spaceWidth().has_value());
    const double space = *container.spaceWidth();
    EXPECT_GT(space, 0);
    EXPECT_DOUBLE_EQ(continuation.x, 5 + 8 * space);
    EXPECT_DOUBLE_EQ(continuation.width, 500 - 8 * space);

    // Right to left: narrowed, not moved.
    const auto rightToLeft = container.lineFragmentRect(proposed, paragraph, 20, true);
    EXPECT_DOUBLE_EQ(rightToLeft.x, 5);
    EXPECT_DOUBLE_EQ(rightToLeft.width, 500 - 8 * space);

    // Not wider than the indent plus two spaces: unchanged.
    const QYTextContainer::LineFragment narrow{5, 10 * space};
    const auto kept = container.lineFragmentRect(narrow, paragraph, 20, false);
    EXPECT_EQ(kept.x, narrow.x);
    EXPECT_EQ(kept.width, narrow.width);
}

TEST_F(QYTextContainerTest, OffLeavesEveryLineAlone) {
    QYTextContainer container;
    const auto fragment = container.lineFragmentRect({5, 500}, QStringLiteral("    indented text"), 8, false);
    EXPECT_EQ(fragment.x, 5);
    EXPECT_EQ(fragment.width, 500);
    EXPECT_FALSE(container.spaceWidth().has_value());
}

namespace {

QString marksOf(const QString& text, Range range, qsizetype tabSize) {
    // One letter per character of the range: . space, o step space, > tab, $ line end, - none.
    QString drawn(range.length, u'-');
    for (const InvisibleMark& mark : invisibleMarks(text, range, tabSize)) {
        const QChar letter = mark.character == InvisibleCharacter::space    ? u'.'
                             : mark.character == InvisibleCharacter::space2 ? u'o'
                             : mark.character == InvisibleCharacter::tab    ? u'>'
                                                                            : u'$';
        drawn[mark.index - range.location] = letter;
    }
    return drawn;
}

} // namespace

TEST(InvisibleCharacterTest, MarksSpacesTabsAndLineEnds) {
    struct Case {
        const char* name;
        QString text;
        Range range; // length -1: to the end
        qsizetype tabSize;
        const char* expected;
    };
    const Case cases[] = {
        {"eight spaces", QStringLiteral("        x"), {0, -1}, 4, "...o...o-"},
        {"tab then four spaces", QStringLiteral("\t    x"), {0, -1}, 4, ">...o-"},
        {"tab size 1", QStringLiteral("        x"), {0, -1}, 1, "........-"},
        {"tab size 0", QStringLiteral("    x"), {0, -1}, 0, "....-"},
        {"after text", QStringLiteral("x   a   b"), {0, -1}, 4, "-...-...-"},
        {"CRLF", QStringLiteral("a\r\nb"), {0, -1}, 4, "-$$-"},
        {"next line's indentation", QStringLiteral("a\n    b"), {0, -1}, 4, "-$...o-"},
        {"range from mid-line", QStringLiteral("        x"), {5, 4}, 4, "..o-"},
        {"no-break space and form feed", QStringLiteral("\u00a0\f"), {0, -1}, 4, "--"},
    };
    for (const Case& c : cases) {
        Range range = c.range;
        if (range.length < 0)
            range.length = c.text.size() - range.location;
        EXPECT_EQ(marksOf(c.text, range, c.tabSize), QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST(InvisibleCharacterTest, TabArrowHasAShaftOnlyWhenWiderThanCapHeight) {
    const double capHeight = 10;
    const QPainterPath wide = invisibleCharacterGlyphPath(InvisibleCharacter::tab, 30, capHeight);
    const QPainterPath narrow = invisibleCharacterGlyphPath(InvisibleCharacter::tab, 10, capHeight);
    // Shaft (move, line) + head (move, line, line) against the head alone.
    EXPECT_EQ(wide.elementCount(), 5);
    EXPECT_EQ(narrow.elementCount(), 3);
    // The step dot is larger than the plain one, both centred in the glyph box.
    const QRectF dot = invisibleCharacterGlyphPath(InvisibleCharacter::space, 8, capHeight).boundingRect();
    const QRectF step = invisibleCharacterGlyphPath(InvisibleCharacter::space2, 8, capHeight).boundingRect();
    EXPECT_NEAR(dot.width(), 2, 1e-9);
    EXPECT_NEAR(step.width(), 3.5, 1e-9);
    EXPECT_NEAR(dot.center().x(), 4, 1e-9);
    EXPECT_NEAR(step.center().y(), 5, 1e-9);
}
