/*
 * Checks the line number ruler beside the editor: its cached line starts, its width, its font, and
 * the labels and highlight band it paints. The fixture builds a fresh view for each test from
 * default settings, and tests reach the ruler through view->lineNumberView(). Painted results are
 * read back from drawnLabels() and drawnBand() after grab() has forced a paint, so a test that
 * changes text, cursor or selection must grab again before it looks.
 */
#include "../common/TestSupport.h"
#include "EditorUITestSupport.h"
#include "QuilleryKit/Settings/FontDescriptor.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "editor/TextView/ZRALineNumberView.h"

#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace editoruitest;

namespace {

class LineNumberViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings go back to their defaults before the view exists, so it is built from them
        // and not from what an earlier test left behind.
        resetEditorSettings();
        testsupport::processEvents();
        view = std::make_unique<QYSyntaxHighlightedTextView>();
        view->resize(600, 400);
        view->prepareEditor(nullptr, QYTextViewRoleSnippetEditor, testHighlighterOptions());
        view->show();
    }
    void TearDown() override {
        // The view goes first, so it is no longer there to react when the settings are reset.
        view.reset();
        resetEditorSettings();
        testsupport::processEvents();
    }

    void load(const QString& text) { view->loadContent(text, QYLanguage::plainTextLanguage(), std::nullopt); }
    QStringList paintedLabels() {
        ZRALineNumberView* ruler = view->lineNumberView();
        // grab() renders the ruler at once without waiting for a paint event, so the labels read
        // below belong to the current text.
        ruler->grab();
        QStringList labels;
        for (const auto& label : ruler->drawnLabels())
            labels.append(label.text);
        return labels;
    }

    std::unique_ptr<QYSyntaxHighlightedTextView> view;
};

} // namespace

TEST_F(LineNumberViewTest, NumbersLogicalLines) {
    struct Case {
        QString text;
        QStringList labels;
    };
    // A trailing newline opens one more, empty line, so "a\n" has two numbers. Empty text still
    // has one.
    const Case cases[] = {
        {QString(), {QStringLiteral("1")}},
        {QStringLiteral("a"), {QStringLiteral("1")}},
        {QStringLiteral("a\n"), {QStringLiteral("1"), QStringLiteral("2")}},
        {QStringLiteral("a\nb\nc"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}},
    };
    for (const Case& c : cases) {
        load(c.text);
        EXPECT_EQ(view->lineNumberView()->lineIndices().size(), c.labels.size()) << c.text.toStdString();
        EXPECT_EQ(paintedLabels(), c.labels) << c.text.toStdString();
    }
}

TEST_F(LineNumberViewTest, RepairsTheCacheFromTheEditedLineOn) {
    QString text;
    // Each of the 1000 lines ends in a newline, which gives 1001 line starts with the empty last
    // line.
    for (int i = 0; i < 1000; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    load(text);
    ZRALineNumberView* ruler = view->lineNumberView();
    // This is a copy, because the edit below changes the ruler's own list and the old starts are
    // needed for comparison.
    const QList<qsizetype> before = ruler->lineIndices();
    ASSERT_EQ(before.size(), 1001);

    // Typing in line 500 marks only what follows its first edited character as stale.
    QTextCursor cursor(view->document()->findBlockByNumber(499));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(QStringLiteral("\nnew"));
    // The stale index has to be read before the next lineIndices() call, which returns the list
    // brought up to date.
    EXPECT_EQ(ruler->invalidCharacterIndex(), quint64(before.at(499) + QStringLiteral("line 499").size()));
    const QList<qsizetype>& after = ruler->lineIndices();
    EXPECT_EQ(after.size(), 1002);
    // Entries 0 to 499 start at or before the edited line, so the edit can't move them. The line
    // made of "new" takes entry 500.
    EXPECT_EQ(after.mid(0, 500), before.mid(0, 500));
    // Line numbers here count from zero, unlike the painted labels. The first character of a line
    // and the one after it must give the same number.
    EXPECT_EQ(ruler->lineNumberForCharacterIndex(after.at(500)), 500);
    EXPECT_EQ(ruler->lineNumberForCharacterIndex(after.at(500) + 1), 500);

    // Deleting everything leaves one line.
    view->selectAll();
    view->textCursor().removeSelectedText();
    EXPECT_EQ(ruler->lineIndices().size(), 1);
}

TEST_F(LineNumberViewTest, WidensForAFourthDigit) {
    QString text;
    for (int i = 0; i < 998; ++i)
        text += u'\n';
    load(text); // 999 lines
    ZRALineNumberView* ruler = view->lineNumberView();
    // Asking for the line starts brings the count up to date, and running events lets any width
    // change that waits in the event loop take effect. Both come before the thickness is read.
    ruler->lineIndices();
    testsupport::processEvents();
    const double threeDigits = ruler->ruleThickness();
    load(QString());
    ruler->lineIndices();
    testsupport::processEvents();
    EXPECT_EQ(ruler->ruleThickness(), threeDigits) << "below 100 lines the ruler keeps three digits";

    // One more newline takes the count from 999 to 1000, the first that needs a fourth digit.
    load(text + u'\n'); // 1000 lines
    ruler->lineIndices();
    testsupport::processEvents();
    EXPECT_GT(ruler->ruleThickness(), threeDigits);
    EXPECT_EQ(ruler->ruleThickness(), ruler->requiredThickness());
    // The viewport makes room for it.
    EXPECT_EQ(view->viewport()->geometry().left(), int(ruler->ruleThickness()));
}

TEST_F(LineNumberViewTest, NumberFontFollowsTheEditorFontUpToElevenPoints) {
    struct Case {
        double editorSize;
        double rulerSize;
    };
    // The three cases lie above, below and exactly at the limit: 14 is cut to 11, while 9 and 11
    // pass unchanged.
    for (const Case c : {Case{14, 11}, Case{9, 9}, Case{11, 11}}) {
        defaults().setEditorFont(FontDescriptor{QStringLiteral("Monospace"), c.editorSize});
        // The view may take up the new setting only after events have run, so the ruler's font is
        // checked once the view's own font has changed.
        EXPECT_TRUE(testsupport::waitUntil([&] { return view->baseFont().pointSizeF() == c.editorSize; }));
        EXPECT_EQ(view->lineNumberView()->font().pointSizeF(), c.rulerSize) << c.editorSize;
    }
}

TEST_F(LineNumberViewTest, WithoutAFontNumbersUseElevenPoints) {
    // A ruler built without a text view has no editor font to follow, yet must still have a usable
    // font and colour.
    ZRALineNumberView ruler(nullptr);
    EXPECT_EQ(ruler.font().pointSizeF(), 11);
    EXPECT_TRUE(ruler.textColor().isValid());
}

TEST_F(LineNumberViewTest, CurrentLineNumberIsHighlightedOnlyWithAnEmptySelection) {
    defaults().setHighlightCurrentLine(true);
    load(QStringLiteral("one\ntwo\nthree"));
    QTextCursor cursor = view->textCursor();
    // "two" starts at position 4, so position 5 lies inside the second line and label 1 is the one
    // expected to stand out.
    cursor.setPosition(5);
    view->setTextCursor(cursor);
    ZRALineNumberView* ruler = view->lineNumberView();
    ruler->grab();
    ASSERT_EQ(ruler->drawnLabels().size(), 3);
    EXPECT_FALSE(ruler->drawnLabels().at(0).highlighted);
    EXPECT_TRUE(ruler->drawnLabels().at(1).highlighted);
    ASSERT_TRUE(ruler->drawnBand().has_value());
    EXPECT_NEAR(ruler->drawnBand()->height(), view->lineHeight(), 1);

    // Keeping the anchor at 5 and moving to 9, inside "three", makes a selection over two lines.
    // The band and the highlight must both go.
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    ruler->grab();
    EXPECT_FALSE(ruler->drawnBand().has_value());
    for (const auto& label : ruler->drawnLabels())
        EXPECT_FALSE(label.highlighted);
}

TEST_F(LineNumberViewTest, AWrappedLineGetsOneNumberAndAFullBand) {
    defaults().setHighlightCurrentLine(true);
    // 400 characters without a space can't fit on one row of a view 600 pixels wide, so the first
    // logical line wraps.
    load(QString(400, u'x') + QStringLiteral("\nshort"));
    QTextCursor cursor = view->textCursor();
    cursor.setPosition(3);
    view->setTextCursor(cursor);
    ZRALineNumberView* ruler = view->lineNumberView();
    ruler->grab();
    ASSERT_EQ(ruler->drawnLabels().size(), 2);
    // The row count comes from the layout, not from a fixed number, since it depends on the font.
    // The band must then be that many line heights tall, within one pixel.
    const int wrappedLines = view->document()->firstBlock().layout()->lineCount();
    ASSERT_GT(wrappedLines, 1);
    ASSERT_TRUE(ruler->drawnBand().has_value());
    EXPECT_NEAR(ruler->drawnBand()->height(), wrappedLines * view->lineHeight(), 1);
    // The second number sits below every visual line of the first.
    EXPECT_GT(ruler->drawnLabels().at(1).rect.top(), ruler->drawnBand()->bottom() - 1);
}
