/*
 * Checks what the snippet editor puts on the clipboard, how it takes text from it, and how code
 * formatting replaces text on paste or on request. The fixture builds real views and records what
 * they report: delegate messages, attachment offers, beeps and analytics events. Cases set the
 * clipboard or the selection, run a command, and compare the text, the selection and those
 * records. Views share one delegate, one beep counter and one event list, so a case that loops
 * over inputs has to clear the records or compare with an earlier value. The settings and the
 * clipboard are shared by the whole process, and the settings are put back around each case.
 */
#include "../common/TestSupport.h"
#include "EditorUITestSupport.h"
#include "editor/Highlighting/TextDocumentHighlightingTarget.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "editor/TextView/QYSyntaxHighlightedTextViewDelegate.h"
#include "editor/TextView/StyledTextWriter.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace editoruitest;
using platform::Range;

namespace {

// Stands in for the owner of the view and keeps what it is told, in order of arrival.
class RecordingDelegate : public QYSyntaxHighlightedTextViewDelegate {
public:
    void textViewShouldShowCodeFormatterMessage(QYSyntaxHighlightedTextView*,
                                                const QString& message) override {
        messages.append(message);
    }
    void textViewDidPasteToEmptyTextViewPreservingFormatting(QYSyntaxHighlightedTextView*,
                                                             bool preservingFormatting) override {
        emptyPastes.append(preservingFormatting);
    }
    bool textViewDidPasteAttachmentItems(QYSyntaxHighlightedTextView*, const QVariantList& items) override {
        attachments = items;
        // The answer steers the paste: true means the items were taken and the view leaves its
        // text alone, false lets the ordinary text paste go ahead.
        return takesAttachments;
    }
    QStringList messages;
    QList<bool> emptyPastes;
    QVariantList attachments;
    bool takesAttachments = true;
};

class CopyPasteFormatTest : public ::testing::Test {
protected:
    // Formatting on paste starts switched off, so a case that wants it must turn it on. Four
    // spaces are fixed because the expected formatter results spell out their indentation.
    void SetUp() override {
        resetEditorSettings();
        defaults().setAutomaticFormatWhenPasting(false);
        defaults().setIndentMethod(QStringLiteral("Spaces"));
        defaults().setTabSize(4);
    }
    void TearDown() override {
        // The views go first, while the settings, the delegate and the counters that their
        // callbacks write to still exist.
        views.clear();
        defaults().setAutomaticFormatWhenPasting(false);
        defaults().setIndentMethod(std::nullopt);
        resetEditorSettings();
    }

    // Builds a shown view and returns a plain pointer that the fixture owns, valid until TearDown.
    // Loading another view may move the smart pointers in the vector but not the views, so earlier
    // pointers stay good.
    QYSyntaxHighlightedTextView* load(const QString& text, const QString& language,
                                      Range selection = {0, 0}) {
        auto view = std::make_unique<QYSyntaxHighlightedTextView>();
        view->resize(600, 400);
        view->prepareEditor(&delegate, QYTextViewRoleSnippetEditor, testHighlighterOptions());
        view->setBeepHandler([this] { ++beeps; });
        view->setAnalyticsTracker([this](const QString& event, const QString& description,
                                         const QMap<QString, QString>& properties) {
            // Each event becomes "event/description/Result". A missing Result property gives an
            // empty last part, which is why some expected events end in a slash.
            events.append(event + u'/' + description + u'/' + properties.value(QStringLiteral("Result")));
        });
        view->loadContent(text, QYLanguage::languageWithIdentifier(language), std::nullopt);
        // The selection follows the load because its offsets refer to the loaded text.
        view->setSelectedRange(selection);
        view->show();
        views.push_back(std::move(view));
        return views.back().get();
    }

    static void setClipboardText(const QString& text) {
        auto* data = new QMimeData();
        data->setText(text);
        // The clipboard takes ownership of the data, so it is allocated here and never deleted.
        QApplication::clipboard()->setMimeData(data);
    }

    RecordingDelegate delegate;
    std::vector<std::unique_ptr<QYSyntaxHighlightedTextView>> views;
    int beeps = 0;
    QStringList events;
};

const QString json = QStringLiteral("JsonLexer");
const QString cpp = QStringLiteral("CppLexer");

} // namespace

// ---- The styled writer ----

TEST(StyledTextWriter, WritesRtfHtmlAndPlainTextOfTheSameRuns) {
    StyledTextWriter writer(QStringLiteral("Mono{x}"), 11);
    const QColor red(255, 0, 0), blue(0, 0, 255);
    writer.append(QStringLiteral("if "), red);
    writer.append(QStringLiteral("{"), red); // joins the run before
    writer.append(QStringLiteral("\ta\\b}\né😀 <&\">"), blue);
    writer.append(QStringLiteral("x"), QColor());
    // Four appends make three runs, since the two red pieces are neighbours of the same colour.
    // The invalid colour forms a run of its own.
    EXPECT_EQ(writer.runs().size(), 3);
    EXPECT_EQ(writer.plainText(), QStringLiteral("if {\ta\\b}\né😀 <&\">x"));
    // RTF gives font sizes in half points, so 11 becomes \fs22. Characters outside ASCII are
    // written as signed 16-bit UTF-16 units, each with a '?' as fallback: the emoji's units 0xD83D
    // and 0xDE00 become -10179 and -8704. The run without a colour uses entry 0, the empty first
    // slot of the colour table.
    EXPECT_EQ(writer.rtf(),
              QByteArray(
                  "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\fmodern\\fcharset0 Mono\\{x\\};}}\n"
                  "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\n"
                  "\\f0\\fs22 \\cf1 if \\{\\cf2 \\tab a\\\\b\\}\\par\n"
                  "\\u233?\\u-10179?\\u-8704? <&\">\\cf0 x}"));
    // Only the HTML form escapes &, <, > and quotes. Tab and line break stay as they are because
    // <pre> keeps them, and the run without a colour gets no span.
    EXPECT_EQ(
        writer.html(),
        QStringLiteral(
            "<meta charset=\"utf-8\"><pre style=\"font-family: 'Mono{x}', monospace; font-size: 11pt;\">"
            "<span style=\"color: #ff0000;\">if {</span>"
            "<span style=\"color: #0000ff;\">\ta\\b}\né😀 &lt;&amp;&quot;&gt;</span>x</pre>"));
}

// ---- Copy ----

TEST_F(CopyPasteFormatTest, CopyPutsTheColouredSelectionOnTheClipboardInThreeForms) {
    QYSyntaxHighlightedTextView* view = load(QStringLiteral("def name \"text\"\nreturn"), cpp);
    // Colouring may arrive after the load, so the case waits for the first unit to have a colour.
    // Copying earlier could find nothing to compare.
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->colouring()->textColorAt(0).isValid(); }));
    const QColor keyword = view->colouring()->textColorAt(0);
    const QColor string = view->colouring()->textColorAt(9);
    ASSERT_NE(keyword, string);

    // Fifteen units end right after the closing quote, so the line break at 15 is not copied.
    view->setSelectedRange(Range{0, 15});
    view->copy();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), QStringLiteral("def name \"text\"")); // terminals read plain text
    const QByteArray rtf = data->data(QStringLiteral("text/rtf"));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    const QByteArray keywordEntry = "\\red" + QByteArray::number(keyword.red()) + "\\green" +
                                    QByteArray::number(keyword.green()) + "\\blue" +
                                    QByteArray::number(keyword.blue());
    EXPECT_TRUE(rtf.contains(keywordEntry)) << rtf.toStdString();
    // The span must close directly after "def", which shows that the following space belongs to
    // another run.
    EXPECT_TRUE(
        data->html().contains(QStringLiteral("<span style=\"color: %1;\">def</span>").arg(keyword.name())))
        << data->html().toStdString();
    EXPECT_TRUE(data->html().contains(string.name()));
    EXPECT_EQ(beeps, 0);

    // Nothing selected: a beep, and the clipboard keeps what it had.
    view->setSelectedRange(Range{3, 0});
    view->copy();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("def name \"text\""));
}

TEST_F(CopyPasteFormatTest, TheCopyKeyTakesTheEditorsCopy) {
    QYSyntaxHighlightedTextView* view = load(QStringLiteral("int a;"), cpp, Range{0, 3});
    // Known text goes in first, so a key press that does nothing cannot pass. The RTF form checked
    // at the end shows that the copy was the editor's coloured one, not a plain text copy.
    setClipboardText(QStringLiteral("before"));
    keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("int"));
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("text/rtf")));
}

// ---- Paste ----

TEST_F(CopyPasteFormatTest, PastedFilesAndImagesAreOfferedToTheDelegateFirst) {
    QYSyntaxHighlightedTextView* view = load(QStringLiteral("x"), json, Range{1, 0});
    auto* data = new QMimeData();
    // The web address is in the list to show that it is not offered: the delegate gets two items,
    // the local file and the image.
    data->setUrls(
        {QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")), QUrl(QStringLiteral("https://example.com/"))});
    data->setImageData(QImage(2, 2, QImage::Format_RGB32));
    data->setText(QStringLiteral("file text"));
    QApplication::clipboard()->setMimeData(data);
    view->paste();
    ASSERT_EQ(delegate.attachments.size(), 2);
    EXPECT_EQ(delegate.attachments.at(0).toUrl(), QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")));
    EXPECT_TRUE(delegate.attachments.at(1).canConvert<QImage>());
    EXPECT_EQ(view->string(), QStringLiteral("x"));

    // The clipboard still holds the same data. Once the delegate declines, the plain text goes in
    // at the caret, which stands after "x".
    delegate.takesAttachments = false;
    view->paste();
    EXPECT_EQ(view->string(), QStringLiteral("xfile text"));
    // Paste and Match Style makes no offer.
    delegate.attachments.clear();
    view->pasteAndPreserveFormatting();
    EXPECT_TRUE(delegate.attachments.isEmpty());
}

TEST_F(CopyPasteFormatTest, PasteFormatsCodeInOneUndoStep) {
    defaults().setAutomaticFormatWhenPasting(true);
    QYSyntaxHighlightedTextView* view = load(QStringLiteral("[]"), json, Range{1, 0});
    setClipboardText(QStringLiteral("{\"a\":1,\"b\":[1,2]}"));
    keyClick(view, Qt::Key_V, Qt::ControlModifier);
    // The formatted object goes in between the brackets as it is, with no extra indentation for
    // the surrounding array.
    EXPECT_EQ(view->string(),
              QStringLiteral("[{\n    \"a\": 1,\n    \"b\": [\n        1,\n        2\n    ]\n}]"));
    EXPECT_EQ(delegate.messages, QStringList{QStringLiteral("Code formatted automatically.")});
    EXPECT_EQ(events, QStringList{QStringLiteral("Format Code Automatic/JsonLexer/Success")});
    EXPECT_EQ(view->undoActionName(), QStringLiteral("Paste and Format"));
    // One undo must bring back both the text and the caret. If insertion and formatting were
    // separate steps, the unformatted object would be left in the view.
    view->undo();
    EXPECT_EQ(view->string(), QStringLiteral("[]"));
    EXPECT_EQ(view->selectedRange(), (Range{1, 0}));
}

TEST_F(CopyPasteFormatTest, PasteFallsBackToThePlainPaste) {
    defaults().setAutomaticFormatWhenPasting(true);
    const struct {
        const char* name;
        QString language;
        QString pasted;
        QString event; // empty: none
    } cases[] = {
        {"already formatted", json, QStringLiteral("\n{\n    \"a\": 1\n}\n\n"),
         QStringLiteral("Format Code Automatic/JsonLexer/Already formatted")},
        {"a formatter error", json, QStringLiteral("{\"a\":"),
         QStringLiteral("Format Code Automatic/JsonLexer/An error occurred")},
        {"only white space", json, QStringLiteral(" \n\t\n"), QString()},
        {"XML is never formatted on paste", QStringLiteral("XmlLexer"), QStringLiteral("<a><b/></a>"),
         QString()},
        {"Markdown is never formatted on paste", QStringLiteral("MarkdownLexer"), QStringLiteral("* a"),
         QString()},
        {"a language without formatter", QStringLiteral("PythonLexer"), QStringLiteral("x  =  1"), QString()},
    };
    for (const auto& c : cases) {
        // Events and messages pile up in the fixture across rows, so without this a row would also
        // see the records of the rows before it.
        events.clear();
        delegate.messages.clear();
        QYSyntaxHighlightedTextView* view = load(QString(), c.language);
        setClipboardText(c.pasted);
        view->paste();
        EXPECT_EQ(view->string(), c.pasted) << c.name;
        EXPECT_EQ(events, c.event.isEmpty() ? QStringList() : QStringList{c.event}) << c.name;
        // Even the formatter error stays silent on paste, unlike a failed Format Code, which shows
        // a message and beeps.
        EXPECT_TRUE(delegate.messages.isEmpty()) << c.name;
    }
    // With the setting off nothing is formatted.
    defaults().setAutomaticFormatWhenPasting(false);
    events.clear();
    QYSyntaxHighlightedTextView* view = load(QString(), json);
    setClipboardText(QStringLiteral("{\"a\":1}"));
    view->paste();
    EXPECT_EQ(view->string(), QStringLiteral("{\"a\":1}"));
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(CopyPasteFormatTest, APasteOverEverythingIsReportedWithHowItPasted) {
    setClipboardText(QStringLiteral("abc"));
    QYSyntaxHighlightedTextView* empty = load(QString(), json);
    empty->paste();
    QYSyntaxHighlightedTextView* whole = load(QStringLiteral("xyz"), json, Range{0, 3});
    whole->pasteAndPreserveFormatting();
    QYSyntaxHighlightedTextView* part = load(QStringLiteral("xyz"), json, Range{1, 2});
    part->paste();
    // Two entries for three pastes: the empty view reports false, the fully selected one true for
    // the paste that preserves formatting. The third paste leaves "x" standing and is not
    // reported.
    EXPECT_EQ(delegate.emptyPastes, (QList<bool>{false, true}));
    EXPECT_EQ(whole->string(), QStringLiteral("abc"));
    EXPECT_EQ(part->string(), QStringLiteral("xabc"));
}

// ---- Format Code ----

TEST_F(CopyPasteFormatTest, FormatCodeReplacesTheTextAndKeepsTheCaretAtItsPlace) {
    // The caret stands before "b", after characters of two and four UTF-8 bytes.
    const QString source = QStringLiteral("int main(){char*s=\"é😀\";return b;}");
    // The caret position counts UTF-16 units. Here "b" is at unit 31 but at UTF-8 byte 34, since
    // the accented letter takes one byte more than its units and the emoji two. Mixing up the two
    // counts would put the caret 3 places off.
    QYSyntaxHighlightedTextView* view = load(source, cpp, Range{source.indexOf(u'b'), 0});
    view->formatCode();
    const QString expected = QStringLiteral("int main() {\n    char *s = \"é😀\";\n    return b;\n}");
    // Trimming allows for white space that the formatter may leave at the end. The caret is
    // compared untrimmed, so extra characters in front would still be noticed.
    EXPECT_EQ(view->string().trimmed(), expected);
    EXPECT_EQ(view->selectedRange(), (Range{expected.indexOf(u'b'), 0}));
    EXPECT_EQ(delegate.messages, QStringList{QStringLiteral("Code formatted.")});
    // A manual format records two events, the action itself, which has no result, and then the
    // outcome.
    EXPECT_EQ(events, (QStringList{QStringLiteral("Editor Format Action/Format Code/"),
                                   QStringLiteral("Format Code Manual/CppLexer/Success")}));
    EXPECT_EQ(view->undoActionName(), QStringLiteral("Format Code"));
    view->undo();
    EXPECT_EQ(view->string(), source);
}

TEST_F(CopyPasteFormatTest, FormatCodeWithoutAReportedCursorLeavesTheSelectionToTheText) {
    QYSyntaxHighlightedTextView* view = load(QStringLiteral("{\"a\":1}"), json, Range{7, 0});
    view->formatCode();
    EXPECT_EQ(view->string(), QStringLiteral("{\n    \"a\": 1\n}"));
    // The caret began at 7, the end of the old text. Its new place is left open, and the check is
    // only that the selection does not run past the new end.
    EXPECT_LE(view->selectedRange().end(), view->string().size());
    EXPECT_EQ(delegate.messages, QStringList{QStringLiteral("Code formatted.")});
}

TEST_F(CopyPasteFormatTest, FormatCodeOnFormattedTextChangesNothing) {
    QYSyntaxHighlightedTextView* view = load(QStringLiteral("{\n    \"a\": 1\n}"), json, Range{3, 2});
    view->formatCode();
    EXPECT_EQ(view->string(), QStringLiteral("{\n    \"a\": 1\n}"));
    EXPECT_EQ(view->selectedRange(), (Range{3, 2}));
    // The text must not be replaced by an equal copy, for that would leave an undo step with no
    // visible effect.
    EXPECT_EQ(view->document()->availableUndoSteps(), 0);
    EXPECT_EQ(delegate.messages, QStringList{QStringLiteral("This snippet is already formatted.")});
    EXPECT_EQ(events.last(), QStringLiteral("Format Code Manual/JsonLexer/Already formatted"));
    EXPECT_EQ(beeps, 0);
}

TEST_F(CopyPasteFormatTest, AFailedFormatShowsWhyBeepsAndKeepsTheText) {
    // Each row fails in its own way: broken JSON, XML tags that do not match, a language that is
    // not supported, and a failure reported with a general message. Just the start is compared, so
    // the rest of a formatter's wording may vary.
    const struct {
        QString language;
        QString text;
        QString message; // its start
    } cases[] = {
        {json, QStringLiteral("{"), QStringLiteral("SyntaxError: JSON Parse error")},
        {QStringLiteral("XmlLexer"), QStringLiteral("<a><b></a>"), QStringLiteral("Formatter Error: ")},
        {QStringLiteral("TextLexer"), QStringLiteral("x"),
         QStringLiteral("The current language is not supported.")},
        {QStringLiteral("SwiftLexer"), QStringLiteral("let a=1"), QStringLiteral("An error occurred.")},
    };
    for (const auto& c : cases) {
        delegate.messages.clear();
        // The counter runs on through all rows, so each row checks for exactly one more beep than
        // before.
        const int before = beeps;
        QYSyntaxHighlightedTextView* view = load(c.text, c.language, Range{1, 0});
        view->formatCode();
        EXPECT_EQ(view->string(), c.text);
        ASSERT_EQ(delegate.messages.size(), 1);
        EXPECT_TRUE(delegate.messages.first().startsWith(c.message))
            << delegate.messages.first().toStdString();
        EXPECT_EQ(beeps, before + 1);
        // Only the last event is compared, because the list also holds the action event and the
        // events of earlier rows.
        EXPECT_EQ(events.last(), QStringLiteral("Format Code Manual/%1/An error occurred").arg(c.language));
    }
}

TEST_F(CopyPasteFormatTest, AViewThatKeepsItsTextReportsNoFormatting) {
    QYSyntaxHighlightedTextView* view = load(QStringLiteral("{\"a\":1}"), json, Range{7, 0});
    // Set after loading, so the view has text that could be formatted. As the text stays, no
    // success message may be shown and the caret must not move.
    view->setReadOnly(true);
    view->formatCode();
    EXPECT_EQ(view->string(), QStringLiteral("{\"a\":1}"));
    EXPECT_EQ(view->selectedRange(), (Range{7, 0}));
    EXPECT_TRUE(delegate.messages.isEmpty());
}
