/*
 * Drives the text view through its real keyboard, command, clipboard and context-menu entry points
 * and checks the resulting text, selection, undo names, beeps, reported events and focus. Most
 * editing rules sit in one table of before and after strings in which the selection is written as
 * marker characters; parse takes the markers out before loading and marked puts them back for
 * comparison. The fixture owns the views made by load and makeView, counts their beeps and events
 * in shared fields, and clears stored settings around each test. Settings go in before the view is
 * made, then content, then selection, then focus, and only then does a test act. Menu and focus
 * tests follow the table, the last ones building their own windows because focus has to move
 * between widgets.
 */
#include "platform/appkit/Command.h"
#include "../common/TestSupport.h"
#include "EditorUITestSupport.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "editor/TextView/QYSyntaxHighlightedTextViewDelegate.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace editoruitest;
using platform::Range;

namespace {

// Texts with their selection written in: "‸" is the caret, "‹" and "›" enclose a selection.
struct Marked {
    QString text;
    Range selection;
};

// Strips the markers in one pass and notes where they stood in the stripped text, so "a‹bc›d"
// gives "abcd" with location 1 and length 2. Offsets count UTF-16 units, so an emoji takes two.
// The string needs a caret or a full pair of markers: with none, both ends stay at -1 and the
// range is not usable.
Marked parse(const QString& marked) {
    Marked result;
    qsizetype start = -1, end = -1;
    for (const QChar c : marked) {
        if (c == u'‸')
            start = end = result.text.size();
        else if (c == u'‹')
            start = result.text.size();
        else if (c == u'›')
            end = result.text.size();
        else
            result.text.append(c);
    }
    result.selection = Range{start, end - start};
    return result;
}

// The inverse of parse, so that a failed comparison shows text and selection in the same notation
// as the table.
QString marked(const QString& text, Range selection) {
    QString result = text;
    if (selection.length == 0) {
        result.insert(selection.location, u'‸');
    } else {
        // The closing marker goes in first because inserting the opening one would move every
        // later offset by one. For "abcd" with location 1 and length 2 the steps are "abc›d", then
        // "a‹bc›d".
        result.insert(selection.end(), u'›');
        result.insert(selection.location, u'‹');
    }
    return result;
}

class EditingTest : public ::testing::Test {
protected:
    // Removes the stored values of settings that the tests change, so that a test does not start
    // with what another one left. TearDown runs it again, which leaves the settings clean for
    // tests outside this fixture too.
    void SetUp() override {
        resetEditorSettings();
        for (const char* key :
             {"User AutoCloseBrackets", "User AutoIndentOnReturn", "Preferences IndentMethod"})
            defaults().userDefaults().removeObjectForKey(QString::fromLatin1(key));
        testsupport::processEvents();
    }
    void TearDown() override {
        // The views go before the settings are reset, while the fixture fields that their handlers
        // write to still exist.
        views.clear();
        SetUp();
    }

    // The fixture keeps ownership and the caller gets a plain pointer, valid until views is
    // cleared. Adding further views does not invalidate it, because the vector moves the owning
    // pointers and not the views themselves.
    QYSyntaxHighlightedTextView* makeView(unsigned role = QYTextViewRoleSnippetEditor,
                                          QYSyntaxHighlightedTextViewDelegate* delegate = nullptr) {
        auto view = std::make_unique<QYSyntaxHighlightedTextView>();
        view->resize(600, 400);
        view->prepareEditor(delegate, role, testHighlighterOptions());
        // Both handlers write to the fixture, so beeps and events add up over all views of a test.
        // A test that wants the count of a single command must set beeps to zero first.
        view->setBeepHandler([this] { ++beeps; });
        view->setAnalyticsTracker([this](const QString& event, const QString& description,
                                         const QMap<QString, QString>& properties) {
            events.append(event + u'/' + description);
            eventProperties = properties;
        });
        view->show();
        views.push_back(std::move(view));
        return views.back().get();
    }
    // Makes a focused view from a marked string. The selection is set after the content because
    // its offsets refer to the loaded text, and the focus comes last so that keystrokes can follow
    // at once.
    QYSyntaxHighlightedTextView* load(const QString& markedText,
                                      const QString& language = QStringLiteral("JavascriptLexer"),
                                      unsigned role = QYTextViewRoleSnippetEditor) {
        QYSyntaxHighlightedTextView* view = makeView(role);
        const Marked m = parse(markedText);
        view->loadContent(m.text, QYLanguage::languageWithIdentifier(language), std::nullopt);
        view->setSelectedRange(m.selection);
        view->setFocus();
        return view;
    }
    // Text and selection as one marked string, which lets a single comparison cover both.
    static QString state(QYSyntaxHighlightedTextView* view) {
        return marked(view->string(), view->selectedRange());
    }

    std::vector<std::unique_ptr<QYSyntaxHighlightedTextView>> views;
    int beeps = 0;
    // Each entry is the event and its description joined by a slash, in the order of arrival, as
    // in "Editor Format Action/Shift Left".
    QStringList events;
    QMap<QString, QString> eventProperties;
};

// Keys as the window system delivers them.
void press(QYSyntaxHighlightedTextView* view, const QString& keys) {
    // Sends one key click per UTF-16 unit. For the plain characters used here the Qt key code
    // equals the upper-case character code, so 'x' is sent as Key_X with the text "x". Return
    // carries "\r" and not "\n" as its text.
    for (const QChar c : keys) {
        if (c == u'\n')
            keyClick(view, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        else if (c == u'\b')
            keyClick(view, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
        else if (c == u'\t')
            keyClick(view, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        else
            keyClick(view, Qt::Key(c.toUpper().unicode()), Qt::NoModifier, QString(c));
    }
}

// The caller owns the action. The "tag" property selects the format: the table uses 1 for strong,
// 102 for a second-level heading and 1006 for a horizontal rule.
QAction* taggedAction(int tag) {
    auto* action = new QAction;
    platform::setCommand(action, platform::CommandId::PerformMarkdownFormatAction);
    action->setProperty("tag", tag);
    return action;
}

// The order of the fields matters, as the table fills them by position: {4, true} switches to
// tabs, {4, false, false} turns off pairing, and {0} changes nothing but the tab size.
struct Settings {
    qint64 tabSize = 4;
    bool tabs = false;
    bool autoClose = true;
    bool autoIndent = true;
};

// One row of the table. The command runs on a view that shows before, and the result must match
// after in both text and selection. An empty undoName goes with commands that leave the text
// alone, and beeps can be left out when none is expected.
struct Case {
    const char* name;
    QString language;
    Settings settings;
    QString before;
    std::function<void(QYSyntaxHighlightedTextView*)> command;
    QString after;
    QString undoName; // "-" for keystrokes, which need not be one step
    int beeps = 0;
};

// The keys are captured by value because the returned function is called long after the argument
// has gone.
std::function<void(QYSyntaxHighlightedTextView*)> typing(const QString& keys) {
    return [keys](QYSyntaxHighlightedTextView* view) { press(view, keys); };
}

// The action lives just for the one call, so the command has to finish with it before returning.
std::function<void(QYSyntaxHighlightedTextView*)> markdown(int tag) {
    return [tag](QYSyntaxHighlightedTextView* view) {
        std::unique_ptr<QAction> action(taggedAction(tag));
        view->performMarkdownFormatAction(action.get());
    };
}

using V = QYSyntaxHighlightedTextView;
const QString js = QStringLiteral("JavascriptLexer");
const QString py = QStringLiteral("PythonLexer");
const QString css = QStringLiteral("CssLexer");
const QString md = QStringLiteral("MarkdownLexer");
const QString text = QStringLiteral("TextLexer");
// The mark for keystroke rows. CommandsTable compares undoName with it and skips the undo checks
// on a match. Tab over several lines is typed as well but carries "Shift Right", since there the
// key runs one whole command.
const QString keys = QStringLiteral("-");

// Soft tabs fill up to the next multiple of the tab size, measured in columns and not in UTF-16
// units. At column 6 with size 4 that takes two spaces. A tab and a letter reach column 5, so
// three spaces follow. An emoji or an "e" with a combining accent is one column wide, which also
// leaves three. Tab size 0 is treated as 1, which gives a single space.
std::vector<Case> cases() {
    // With tabs the indentation is rounded to a tab stop and written as tabs. Two spaces shifted
    // right reach column 4, and six spaces shifted left fall back to column 4, so both end as one
    // tab.
    const Settings tabs{4, true};
    // Without pairing, Backspace between "[" and "]" deletes the opening bracket alone, where the
    // paired setting removes both.
    const Settings noClose{4, false, false};
    // Return then starts the new line at column 0 instead of repeating the four spaces of the line
    // above.
    const Settings noIndent{4, false, true, false};
    // Goes down to the previous multiple of the tab size: six spaces become four, and four become
    // none. A line without indentation cannot go lower, so the view beeps and records no undo
    // step. A selection end that stood inside the removed spaces lands at the start of its line.
    auto shiftL = [](V* v) { v->shiftLeft(); };
    // Goes up to the next multiple and does not add a fixed four: two spaces become four, four
    // become eight, and six become eight. A selection that ends right at the start of a line
    // leaves that line alone, which is why "d" stays put in the row with three whole lines.
    auto shiftR = [](V* v) { v->shiftRight(); };
    // A line counts as commented when the marker comes first after its indentation, so a trailing
    // remark or a "# x" inside a string does not prevent commenting. Empty lines get no marker.
    // CSS has a prefix and a suffix, which wrap a block of lines once as a whole. Plain text has
    // no marker at all, so the command beeps.
    auto comment = [](V* v) { v->toggleComment(); };
    // For the Markdown rows, a format that is already there is taken off again, even when the
    // selection covers just the text between the markers. Heading 2 replaces level 1 or 3 but
    // removes level 2. Lists toggle line by line, so "- a" and "b" swap their state. A table of 3
    // by 2 counts the header as a row: header, dashes, then two empty rows.
    return {
        // Pairing and the keys.
        {"paren pairs", js, {}, "‸", typing("("), "(‸)", keys},
        {"closing moves over", js, {}, "(‸)", typing(")"), "()‸", keys},
        {"opening before a lone closing", js, {}, "‸)", typing("("), "(‸)", keys},
        {"closing after a lone opening", js, {}, "(‸", typing(")"), "()‸", keys},
        {"quote after a letter", js, {}, "a‸", typing("\""), "a\"‸", keys},
        {"quote after a space pairs, again moves", js, {}, "a ‸", typing("\"\""), "a \"\"‸", keys},
        {"apostrophe at start pairs", js, {}, "‸", typing("'"), "'‸'", keys},
        {"selection replaced, no pair", js, {}, "‹ab›", typing("("), "(‸", keys},
        {"quote after an emoji", js, {}, "😀‸", typing("\""), "😀\"‸", keys},
        {"no pairing when off", js, noClose, "‸", typing("("), "(‸", keys},
        {"backspace removes the pair", js, {}, "[‸]", typing("\b"), "‸", keys},
        {"backspace one bracket when off", js, noClose, "[‸]", typing("\b"), "‸]", keys},
        {"backspace six spaces to the stop", js, {}, "x\n      ‸", typing("\b"), "x\n    ‸", keys},
        {"backspace eight spaces", js, {}, "        ‸", typing("\b"), "    ‸", keys},
        {"backspace a tab", js, {}, "\t‸", typing("\b"), "‸", keys},
        {"backspace a surrogate pair", js, {}, "a😀‸", typing("\b"), "a‸", keys},
        {"backspace a combining mark", js, {}, "ae\u0301‸", typing("\b"), "ae‸", keys},
        {"return between braces", js, {}, "    {‸}", typing("\n"), "    {\n        ‸\n    }", keys},
        {"return between brackets with tabs", js, tabs, "{‸}", typing("\n"), "{\n\t‸\n}", keys},
        {"return keeps indentation", js, {}, "    word‸", typing("\n"), "    word\n    ‸", keys},
        {"return without auto-indent", js, noIndent, "    word‸", typing("\n"), "    word\n‸", keys},
        {"soft tab at column 0", js, {}, "‸", typing("\t"), "    ‸", keys},
        {"soft tab at column 6", js, {}, "abcdef‸", typing("\t"), "abcdef  ‸", keys},
        {"soft tab after a tab and a letter", js, {}, "\ta‸", typing("\t"), "\ta   ‸", keys},
        {"soft tab after an emoji", js, {}, "😀‸", typing("\t"), "😀   ‸", keys},
        {"soft tab after a combining pair", js, {}, "e\u0301‸", typing("\t"), "e\u0301   ‸", keys},
        {"tab with tabs", js, tabs, "a‸", typing("\t"), "a\t‸", keys},
        {"tab over lines shifts", js, {}, "‹a\nb›", typing("\t"), "    ‹a\n    b›", "Shift Right"},
        {"tab size 0 counts as 1", js, {0}, "‸", typing("\t"), " ‸", keys},

        // Shifts.
        {"right 2 spaces", js, {}, "  ‸x", shiftR, "    ‸x", "Shift Right"},
        {"right 4 spaces", js, {}, "    x‸", shiftR, "        x‸", "Shift Right"},
        {"right none", js, {}, "‸x", shiftR, "    ‸x", "Shift Right"},
        {"left 6 spaces", js, {}, "      ‸x", shiftL, "    ‸x", "Shift Left"},
        {"left 4 spaces", js, {}, "    ‸x", shiftL, "‸x", "Shift Left"},
        {"left a tab", js, {}, "\t‸x", shiftL, "‸x", "Shift Left"},
        {"left nothing beeps", js, {}, "‸x", shiftL, "‸x", "", 1},
        {"tabs right 2 spaces", js, tabs, "  ‸x", shiftR, "\t‸x", "Shift Right"},
        {"tabs right a tab", js, tabs, "\t‸x", shiftR, "\t\t‸x", "Shift Right"},
        {"tabs left 6 spaces", js, tabs, "      ‸x", shiftL, "\t‸x", "Shift Left"},
        {"tabs left a tab", js, tabs, "\t‸x", shiftL, "‸x", "Shift Left"},
        {"caret inside indentation", js, {}, "   ‸   x", shiftR, "        ‸x", "Shift Right"},
        {"three whole lines", js, {}, "‹a\n  b\nc\n›d", shiftR, "    ‹a\n    b\n    c\n›d", "Shift Right"},
        {"end inside last indentation", js, {}, "‹    a\n  ›  b", shiftL, "‹a\n›b", "Shift Left"},
        {"preview role ignores", js, {}, "‸x", [](V* v) { v->shiftRight(); }, "‸x", ""},

        // Whole-text commands.
        {"two tabs to spaces",
         js,
         {},
         "\t\tx‸",
         [](V* v) { v->convertIndentationToSpaces(); },
         "        x‸",
         "Convert Indentation to Spaces"},
        {"six spaces to tabs",
         js,
         {},
         "      x‸",
         [](V* v) { v->convertIndentationToTabs(); },
         "\t  x‸",
         "Convert Indentation to Tabs"},
        {"nothing to convert beeps", js, {}, "x‸", [](V* v) { v->convertIndentationToTabs(); }, "x‸", "", 1},
        {"strip",
         js,
         {},
         "‸a  \n   ",
         [](V* v) { v->stripTrailingWhitespace(); },
         "‸a\n",
         "Strip Trailing Whitespace"},
        {"strip keeps no-break inside",
         js,
         {},
         "‸a\u00a0b\u00a0\n",
         [](V* v) { v->stripTrailingWhitespace(); },
         "‸a\u00a0b\n",
         "Strip Trailing Whitespace"},
        {"duplicate the caret's line",
         js,
         {},
         "a\nb‸c\nd",
         [](V* v) { v->duplicateSelectedLines(); },
         "a\nb‸c\nbc\nd",
         "Duplicate"},

        // Comments.
        {"comment a line", js, {}, "‸foo", comment, "// ‸foo", "Comment"},
        {"uncomment a line", js, {}, "// ‸foo", comment, "‸foo", "Comment"},
        {"remark after code stays", js, {}, "foo(); // note‸", comment, "// foo(); // note‸", "Comment"},
        {"marker inside a string stays", py, {}, "print(\"# x\")‸", comment, "# print(\"# x\")‸", "Comment"},
        {"indented comment", js, {}, "    // x‸", comment, "    x‸", "Comment"},
        {"lines with an empty one", js, {}, "‹a\n\nb›", comment, "‹// a\n\n// b›", "Comment"},
        {"prefix and suffix wrap the line", css, {}, "a‸b", comment, "/* a‸b */", "Comment"},
        {"prefix and suffix unwrap", css, {}, "/* a‸b */", comment, "a‸b", "Comment"},
        {"block of lines wrapped once", css, {}, "‹a\nb›", comment, "/* ‹a\nb› */", "Comment"},
        {"no prefix beeps", text, {}, "‸a", comment, "‸a", "", 1},

        // Markdown wraps and prefixes.
        {"strong a word", md, {}, "fo‸o bar", markdown(1), "**fo‸o** bar", "Strong"},
        {"strong again", md, {}, "**fo‸o** bar", markdown(1), "fo‸o bar", "Strong"},
        {"emphasize bold", md, {}, "**fo‸o**", markdown(2), "***fo‸o***", "Emphasize"},
        {"emphasize italic", md, {}, "*fo‸o*", markdown(2), "fo‸o", "Emphasize"},
        {"inside markers", md, {}, "**‹foo›**", markdown(1), "‹foo›", "Strong"},
        {"selected with markers", md, {}, "‹==a==›", markdown(8), "‹a›", "Mark"},
        {"wrap a selection", md, {}, "‹ab›", markdown(10), "<sub>‹ab›</sub>", "Subscript"},
        {"code around emoji", md, {}, "x 😀‸", markdown(7), "x `😀‸`", "Inline Code"},
        {"caret between spaces", md, {}, "a ‸ b", markdown(9), "a ~~‸~~ b", "Line-through"},
        {"list over three lines", md, {}, "‹a\n\nb›", markdown(5), "‹- a\n\n- b›", "Unordered List"},
        {"list toggles per line", md, {}, "‹- a\nb›", markdown(5), "‹a\n- b›", "Unordered List"},
        {"quote", md, {}, "a‸", markdown(6), "> a‸", "Blockquote"},
        {"ordered removes number", md, {}, "12. a‸", markdown(4), "a‸", "Ordered List"},
        {"task list only ticked", md, {}, "- [ ] a‸", markdown(3), "- [x] - [ ] a‸", "Task List"},
        {"heading 2 from 1", md, {}, "# a‸", markdown(102), "## a‸", "Heading 2"},
        {"heading 2 off", md, {}, "## a‸", markdown(102), "a‸", "Heading 2"},
        {"heading 2 from 3", md, {}, "### a‸", markdown(102), "## a‸", "Heading 2"},

        // Markdown insertions.
        {"table 3 by 2",
         md,
         {},
         "‸",
         [](V* v) { v->insertMarkdownTableWithRows(3, 2); },
         "\n|    |    |\n|----|----|\n|    |    |\n|    |    |\n‸",
         "Insert Table"},
        {"table of contents at the start",
         md,
         {},
         "abc‸",
         markdown(1005),
         "[TOC]\n\n‸abc",
         "Insert Table of Content"},
        {"rule after a line", md, {}, "abc‸", markdown(1006), "abc\n\n---‸", "Insert Horizontal Rule"},
        {"rule at the start", md, {}, "‸abc", markdown(1006), "---\n\n‸abc", "Insert Horizontal Rule"},
        {"math formula", md, {}, "‸", markdown(1007), "$$\n‹a^2 + b^2 = c^2›\n$$", "Insert Math Formula"},
        {"link without text",
         md,
         {},
         "‸",
         [](V* v) { v->performMarkdownInsertLinkWithURLString("https://x.org", {}, {}, {}, false); },
         "[https://x.org](https://x.org)‸",
         "Insert Link"},
        {"link with title",
         md,
         {},
         "‹sel›",
         [](V* v) { v->performMarkdownInsertLinkWithURLString("u", "t", "ti", {}, false); },
         "[t](u \"ti\")‸",
         "Insert Link"},
        {"reference link",
         md,
         {},
         "a‸",
         [](V* v) { v->performMarkdownInsertLinkWithURLString("u", "t", "ti", "id", true); },
         "a[t][id]‸\n[id]: u \"ti\"",
         "Insert Link"},
        {"image",
         md,
         {},
         "‸",
         [](V* v) { v->performMarkdownInsertImageWithURLString("u", {}, {}, {}, false); },
         "![](u)‸",
         "Insert Image"},
        {"footnote",
         md,
         {},
         "a‸",
         [](V* v) { v->performMarkdownInsertFootnote("note", "1"); },
         "a[^1]‸\n[^1]: note",
         "Insert Footnote"},
        {"code block",
         md,
         {},
         "a‸",
         [](V* v) {
             // The action's data holds the language identifier, yet the fence is written with the
             // short name, "python" for "PythonLexer". The block is set off from the text before
             // it by an empty line, and the caret lands between the fences.
             QAction action;
             action.setData(QStringLiteral("PythonLexer"));
             v->insertMarkdownCodeBlock(&action);
         },
         "a\n\n```python\n‸\n```",
         "Insert Code Block"},
        {"code block without language beeps",
         md,
         {},
         "a‸",
         [](V* v) {
             // No data means no language to write, so the command has to beep and leave the text
             // as it was.
             QAction action;
             v->insertMarkdownCodeBlock(&action);
         },
         "a‸",
         "",
         1},
    };
}

} // namespace

TEST_F(EditingTest, CommandsTable) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Settings come before load so that the view is created and filled with the values of this
        // row.
        defaults().setTabSize(c.settings.tabSize);
        defaults().setIndentMethod(c.settings.tabs ? QStringLiteral("Tabs") : QStringLiteral("Spaces"));
        defaults().setAutomaticallyCloseBrackets(c.settings.autoClose);
        defaults().setAutomaticallyIndentOnReturn(c.settings.autoIndent);
        // The role hangs on the name of the row. Renaming that row would run it in the snippet
        // editor, where shiftRight does indent, and the row would fail.
        const unsigned role = QString::fromUtf8(c.name) == QLatin1String("preview role ignores")
                                  ? QYTextViewRolePreview
                                  : QYTextViewRoleSnippetEditor;
        QYSyntaxHighlightedTextView* view = load(c.before, c.language, role);
        const QString before = view->string();
        // This is the moving end of the selection, which undo has to bring back as well as the
        // text.
        const int caret = view->textCursor().position();
        // The counter belongs to the fixture and runs on from row to row, so it starts again just
        // before the command.
        beeps = 0;
        c.command(view);
        EXPECT_EQ(state(view), c.after);
        EXPECT_EQ(beeps, c.beeps);
        if (c.undoName == keys)
            continue;
        // A command that changes nothing must leave no name on the undo stack either. After "left
        // nothing beeps" the expected name is empty.
        const bool changed = view->string() != before;
        EXPECT_EQ(view->undoActionName(), changed ? c.undoName : QString());
        // One Undo reverts the whole command.
        if (changed) {
            view->undo();
            EXPECT_EQ(view->string(), before);
            // The caret goes back to where the command found it.
            EXPECT_EQ(view->textCursor().position(), caret);
            EXPECT_EQ(view->redoActionName(), c.undoName);
        }
        // Ends the life of this view before the next row changes the settings.
        views.clear();
    }
}

// Joins the single rules of the table. "{" pairs and Return opens an indented line between the
// braces. The typed ")" and the second quote move over the ones already inserted, and the next
// Return keeps four spaces. The "[" brings a "]", and the final Backspace removes both, which
// leaves a balanced block.
TEST_F(EditingTest, TypingTheCheckSequenceGivesABalancedBlock) {
    QYSyntaxHighlightedTextView* view = load(QStringLiteral("‸"));
    press(view, QStringLiteral("{\nx = (1);\ns = \"a\";[\b"));
    EXPECT_EQ(view->string(), QStringLiteral("{\n    x = (1);\n    s = \"a\";\n}"));
}

// The index is that of the partner, not of the bracket typed or passed: ")" typed at index 1 marks
// 0. The mark goes away by itself, so the test waits for it with a running event loop.
TEST_F(EditingTest, TypingFlashesTheMatchingBracket) {
    QYSyntaxHighlightedTextView* view = load(QStringLiteral("(‸"));
    press(view, QStringLiteral(")"));
    EXPECT_EQ(view->bracketIndicatorIndex(), 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !view->bracketIndicatorIndex(); }));

    // Moving over a bracket with the arrows marks its partner.
    view->loadContent(QStringLiteral("(a)"), QYLanguage::languageWithIdentifier(js), std::nullopt);
    // The caret starts behind ")". Moving left passes index 2, whose partner is at 0.
    view->setSelectedRange(Range{3, 0});
    keyClick(view, Qt::Key_Left);
    EXPECT_EQ(view->bracketIndicatorIndex(), 0);
    // The other direction: moving right from the start passes "(" at index 0, and its partner is
    // at 2.
    view->setSelectedRange(Range{0, 0});
    keyClick(view, Qt::Key_Right);
    EXPECT_EQ(view->bracketIndicatorIndex(), 2);
    // The mark is beside the text, never in it.
    EXPECT_EQ(view->document()->availableUndoSteps(), 0);
}

// "\r\n" becomes one line break and not two, a lone "\r" becomes one as well, and U+FFFC is
// dropped. That character stands for an embedded object in a Qt text document, so it has no place
// in plain source text. Pasting and insertText have to follow the same rule.
TEST_F(EditingTest, InsertedLineBreaksAreNormalised) {
    QYSyntaxHighlightedTextView* view = load(QStringLiteral("‸"));
    QApplication::clipboard()->setText(QStringLiteral("a\r\nb\rc\uFFFCd"));
    view->paste();
    EXPECT_EQ(view->string(), QStringLiteral("a\nb\ncd"));
    view->insertText(QStringLiteral("\r\n"));
    EXPECT_EQ(view->string(), QStringLiteral("a\nb\ncd\n"));
}

namespace {

// Keeps the latest report of each kind, so a test reads it right after the change that it is
// about.
class ReportingDelegate : public QYSyntaxHighlightedTextViewDelegate {
public:
    void textViewCursorPositionDidChange(QYSyntaxHighlightedTextView*, qint64 line, qint64 column) override {
        caret = {line, column};
    }
    void textViewSelectionDidChange(QYSyntaxHighlightedTextView*, qint64 lineCount,
                                    qint64 characterCount) override {
        selection = {lineCount, characterCount};
    }
    std::pair<qint64, qint64> caret{0, 0};
    std::pair<qint64, qint64> selection{0, 0};
};

} // namespace

TEST_F(EditingTest, ReportsCaretAndSelection) {
    ReportingDelegate delegate;
    QYSyntaxHighlightedTextView* view = makeView(QYTextViewRoleSnippetEditor, &delegate);
    view->loadContent(QStringLiteral("x\ny\n\tab\na\nb e\u0301😀"), QYLanguage::languageWithIdentifier(js),
                      std::nullopt);
    view->setSelectedRange(Range{7, 0}); // after "\tab" on line 3
    EXPECT_EQ(delegate.caret, (std::pair<qint64, qint64>{3, 7}));
    // The line break counts as a character, which makes three characters over two lines.
    view->setSelectedRange(Range{8, 3}); // "a\nb"
    EXPECT_EQ(delegate.selection, (std::pair<qint64, qint64>{2, 3}));
    // Five UTF-16 units make three characters: the space, the "e" together with its accent, and
    // the emoji with its two surrogates.
    view->setSelectedRange(Range{11, 5}); // a space, "e" with a combining accent, an emoji
    EXPECT_EQ(delegate.selection, (std::pair<qint64, qint64>{1, 3}));
}

// Each of these keys and commands would alter "{}" in an editable view, so the unchanged text
// shows that both paths respect the read-only state.
TEST_F(EditingTest, ReadOnlyViewsAndRolesKeepTheirText) {
    QYSyntaxHighlightedTextView* view = load(QStringLiteral("{‸}"));
    view->setReadOnly(true);
    press(view, QStringLiteral("(\n\b\t"));
    view->shiftRight();
    view->toggleComment();
    EXPECT_EQ(view->string(), QStringLiteral("{}"));
}

// ---- Menus ----

TEST_F(EditingTest, ValidationFollowsEditabilityAndLanguage) {
    // The expected state of one command in four views. They are empty and hold just a caret, so
    // copy and cut are offered without a selection. Plain text refuses toggleComment because it
    // has no comment marker, and the two Markdown commands need a Markdown view.
    struct Row {
        const char* name;
        bool javascript, javascriptReadOnly, plain, markdown;
    };
    const Row rows[] = {
        {"copy", true, true, true, true},
        {"cut", true, false, true, true},
        {"paste", true, false, true, true},
        {"shiftLeft", true, false, true, true},
        {"toggleComment", true, false, false, true},
        {"performMarkdownFormatAction", false, false, false, true},
        {"insertMarkdownCodeBlock", false, false, false, true},
        {"stripTrailingWhitespace", true, false, true, true},
        {"formatCode", true, false, false, true},
        {"pasteAndPreserveFormatting", true, false, true, true},
    };
    QYSyntaxHighlightedTextView* javascript = load(QStringLiteral("‸"), js);
    QYSyntaxHighlightedTextView* readOnly = load(QStringLiteral("‸"), js);
    readOnly->setReadOnly(true);
    QYSyntaxHighlightedTextView* plain = load(QStringLiteral("‸"), text);
    QYSyntaxHighlightedTextView* markdownView = load(QStringLiteral("‸"), md);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QAction action;
        // The lookup result is dereferenced without a test, so each name in the rows has to be a
        // registered command.
        platform::setCommand(&action, *platform::commandNamed(QLatin1StringView(row.name)));
        EXPECT_EQ(javascript->validateMenuItem(&action), row.javascript);
        EXPECT_EQ(readOnly->validateMenuItem(&action), row.javascriptReadOnly);
        EXPECT_EQ(plain->validateMenuItem(&action), row.plain);
        EXPECT_EQ(markdownView->validateMenuItem(&action), row.markdown);
    }
}

TEST_F(EditingTest, MarkdownContextMenuOffersCodeBlocksAfterPaste) {
    // The set of active languages is a shared setting. The guard puts it back even when an ASSERT
    // leaves the test early: it first switches off whatever is active then, and after that
    // switches the saved ones on.
    const QStringList active = defaults().activeLanguages();
    auto restore = qScopeGuard([&] {
        for (const QString& identifier : defaults().activeLanguages())
            defaults().setActiveStateForLanguage(identifier, false);
        for (const QString& identifier : active)
            defaults().setActiveStateForLanguage(identifier, true);
    });
    for (const QString& identifier : active)
        defaults().setActiveStateForLanguage(identifier, false);
    // The order here is deliberately not alphabetical, so the expected titles below cannot come
    // from the order of activation.
    for (const char* identifier : {"PythonLexer", "TextLexer", "CLexer", "JavascriptLexer"})
        defaults().setActiveStateForLanguage(QString::fromLatin1(identifier), true);

    QYSyntaxHighlightedTextView* view = load(QStringLiteral("‸"), md);
    // The view adds its entries to Qt's standard menu, and the test owns the menu that comes back.
    std::unique_ptr<QMenu> menu(view->textViewMenu(view->createStandardContextMenu()));
    const QList<QAction*> actions = menu->actions();
    // Paste is found by object name, since its visible text can carry a shortcut and depends on
    // the translation.
    qsizetype paste = -1;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (actions.at(i)->objectName() == QLatin1String("edit-paste"))
            paste = i;
    }
    // Both checks must stop the test, because the lines after them index the list at paste + 1 and
    // paste + 2.
    ASSERT_GE(paste, 0);
    ASSERT_LT(paste + 2, actions.size());
    EXPECT_TRUE(actions.at(paste + 1)->isSeparator());
    QAction* entry = actions.at(paste + 2);
    EXPECT_EQ(entry->text(), QStringLiteral("Insert Markdown Code Block"));
    ASSERT_TRUE(entry->menu());
    QStringList titles;
    for (QAction* item : entry->menu()->actions())
        titles.append(item->text());
    // Alphabetical by name; plain text has an alias ("text") and stays.
    EXPECT_EQ(titles, (QStringList{"C", "JavaScript", "Plain Text", "Python"}));
    // Index 3 is Python in the sorted titles above. In an empty document the block starts at once,
    // without the empty line that the table expects after existing text.
    entry->menu()->actions().at(3)->trigger();
    EXPECT_EQ(view->string(), QStringLiteral("```python\n\n```"));

    // Other roles and other languages get no entry.
    for (QYSyntaxHighlightedTextView* other :
         {load(QStringLiteral("‸"), md, QYTextViewRoleAssistant), load(QStringLiteral("‸"), js)}) {
        std::unique_ptr<QMenu> plainMenu(other->textViewMenu(other->createStandardContextMenu()));
        for (QAction* action : plainMenu->actions())
            EXPECT_NE(action->text(), QStringLiteral("Insert Markdown Code Block"));
    }
}

// Checks that the Format submenu is complete and enabled, and that its items work on the editor
// that the menu was opened for.
TEST_F(EditingTest, MarkdownContextMenuCarriesTheFormattingCommandsForItsEditor) {
    QYSyntaxHighlightedTextView* view = load(QStringLiteral("hello wo‸rld"), md);
    std::unique_ptr<QMenu> menu(view->textViewMenu(view->createStandardContextMenu()));
    const QList<QAction*> actions = menu->actions();
    const auto entry = std::find_if(actions.begin(), actions.end(), [](QAction* action) {
        return action->text() == QLatin1String("Insert Markdown Code Block");
    });
    ASSERT_NE(entry, actions.end());
    // Right after the code-block entry.
    ASSERT_NE(entry + 1, actions.end());
    // Safe to dereference only after the check that something follows the code-block entry.
    QMenu* format = (*(entry + 1))->menu();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->title(), QStringLiteral("Format"));
    QMap<int, QAction*> byTag;
    // A std::function because the lambda calls itself to go down into submenus. It gathers the
    // format items by tag, so the test does not depend on how they are grouped.
    const std::function<void(QMenu*)> collect = [&](QMenu* from) {
        for (QAction* item : from->actions()) {
            if (item->menu())
                collect(item->menu());
            else if (item->objectName() == QLatin1String("performMarkdownFormatAction"))
                byTag.insert(item->property("tag").toInt(), item);
        }
    };
    collect(format);
    QList<int> tags;
    // The three tag ranges are inclusive and give 11, 6 and 7 tags. They are listed in ascending
    // order because QMap returns its keys sorted, and the two lists are compared element by
    // element.
    for (const auto& [first, last] : {std::pair{1, 11}, std::pair{101, 106}, std::pair{1001, 1007}})
        for (int tag = first; tag <= last; ++tag)
            tags.append(tag);
    EXPECT_EQ(byTag.keys(), tags);
    for (QAction* item : byTag)
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    // Chosen, an item acts on this editor.
    byTag.value(1)->trigger();
    EXPECT_EQ(state(view), QStringLiteral("hello **wo‸rld**"));
    byTag.value(101)->trigger();
    EXPECT_EQ(view->string(), QStringLiteral("# hello **world**"));
    byTag.value(1006)->trigger();
    EXPECT_TRUE(view->string().contains(QStringLiteral("\n---\n"))) << view->string().toStdString();

    // Code fragments and other roles get none of it.
    for (QYSyntaxHighlightedTextView* other :
         {load(QStringLiteral("‸"), md, QYTextViewRoleAssistant), load(QStringLiteral("‸"), js)}) {
        std::unique_ptr<QMenu> otherMenu(other->textViewMenu(other->createStandardContextMenu()));
        for (QAction* action : otherMenu->actions())
            EXPECT_FALSE(action->menu() && action->menu()->title() == QLatin1String("Format"));
    }
}

// The report does not wait for success. After toggleComment the line has no indentation, so
// shiftLeft has nothing to do and is reported all the same. The heading is reported without its
// level, and tag 99 matches no format and gives no event.
TEST_F(EditingTest, FormatActionsAreReportedWhenTheyStart) {
    QYSyntaxHighlightedTextView* view = load(QStringLiteral("‸x"), py);
    view->toggleComment();
    view->shiftLeft();
    // The temporary owner lives until the end of the full statement, so the action outlasts the
    // call and is then deleted.
    view->performMarkdownFormatAction(std::unique_ptr<QAction>(taggedAction(103)).get());
    view->performMarkdownFormatAction(std::unique_ptr<QAction>(taggedAction(99)).get());
    EXPECT_EQ(events, (QStringList{"Editor Format Action/Toggle Comment", "Editor Format Action/Shift Left",
                                   "Markdown Format Action/Heading"}));
}

// At the start of the text the left arrow has nowhere to go, so the snippet editor passes the
// focus to the list. Here the object name is the only thing that marks the container, as nothing
// connects the view to it directly.
TEST_F(EditingTest, ArrowsHandFocusOnInTheFragmentEditor) {
    QWidget window;
    auto* list = new QWidget(&window);
    list->setObjectName(QStringLiteral("QYContentListViewController"));
    auto* table = new QListView(list);
    // The window is the parent and deletes this view, so it must not be added to the views of the
    // fixture.
    auto* view = new QYSyntaxHighlightedTextView(&window);
    view->prepareEditor(nullptr, QYTextViewRoleSnippetEditor, testHighlighterOptions());
    view->loadContent(QStringLiteral("ab"), QYLanguage::plainTextLanguage(), std::nullopt);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(list);
    layout->addWidget(view);
    window.show();
    // Widgets report keyboard focus only inside the active window, so without this the hasFocus
    // checks would fail.
    QApplication::setActiveWindow(&window);

    view->setFocus();
    // The caret starts one character in. The first left arrow moves it to 0 and the focus must
    // stay; the second finds it at the start and hands the focus on.
    view->setSelectedRange(Range{1, 0});
    keyClick(view, Qt::Key_Left);
    EXPECT_TRUE(view->hasFocus());
    keyClick(view, Qt::Key_Left);
    EXPECT_TRUE(table->hasFocus());

    // The preview popover ignores the left arrow.
    QYSyntaxHighlightedTextView* preview = load(QStringLiteral("a‸b"), js, QYTextViewRolePreview);
    keyClick(preview, Qt::Key_Left);
    EXPECT_EQ(preview->selectedRange(), (Range{1, 0}));
}

// Every editor, the fragment editor included, takes Backtab as any text view does: the focus goes
// back to the widget before it, and the text stays as it was.
TEST_F(EditingTest, BacktabHandsFocusBackAsAnyTextView) {
    // Each role gets a new window, so focus and tab order do not carry over from the role before.
    for (const unsigned role : {QYTextViewRoleSnippetEditor, QYTextViewRoleAssistant, QYTextViewRolePreview,
                                QYTextViewRoleMarkdownCSS}) {
        QWidget window;
        auto* before = new QLineEdit(&window);
        auto* view = new QYSyntaxHighlightedTextView(&window);
        view->prepareEditor(nullptr, role, testHighlighterOptions());
        view->loadContent(QStringLiteral("ab"), QYLanguage::plainTextLanguage(), std::nullopt);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(view);
        // Sets the chain explicitly, so that going back from the view leads to the line edit.
        QWidget::setTabOrder(before, view);
        window.show();
        QApplication::setActiveWindow(&window);
        view->setFocus();
        view->setSelectedRange(Range{1, 0});
        // Without the focus on the view to begin with, the check after the key would prove
        // nothing, so the test stops here and names the role.
        ASSERT_TRUE(view->hasFocus()) << role;
        // Qt delivers Shift+Tab as its own key, Key_Backtab with Shift held, and not as Key_Tab
        // with a modifier.
        keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(before->hasFocus()) << role;
        EXPECT_EQ(view->string(), QStringLiteral("ab")) << role;
    }
}
