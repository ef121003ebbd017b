/*
 * Drives the Markdown sheets for links, images, footnotes and tables, and the layer of clickable
 * links over the editor's text. The sheet tests follow one path: a command on the view presents a
 * sheet, values are set or typed, insert() or okay() submits them, and the view's text is compared
 * with the expected Markdown. A refused submission beeps and leaves the sheet open. The link tests
 * supply results directly or wait for detection, then check ranges, clicks and the effect of
 * edits. Because sheet controllers are kept between presentations, several tests also check which
 * state carries over.
 */
#include "../common/TestSupport.h"
#include "EditorUITestSupport.h"
#include "editor/LinkChecking/LinkCheckingOperation.h"
#include "editor/TextView/Markdown/QYMarkdownAddLinkWindowController.h"
#include "editor/TextView/Markdown/QYMarkdownAddTableWindowController.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"

#include <QDialog>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace editoruitest;
using platform::Range;

namespace {

class SheetsAndLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetEditorSettings();
        testsupport::processEvents();
    }
    void TearDown() override {
        view.reset();
        // The scanner is set through a static function and so isn't tied to one view. It is
        // cleared once the view is gone, so that no test passes its scanner on to the next.
        LinkCheckingOperation::setScanner(nullptr);
        resetEditorSettings();
        testsupport::processEvents();
    }
    // Builds the view, replacing any earlier one, and returns a pointer that the fixture still
    // owns. The cursor is put at the end of the text, so commands and insertText() add after it
    // unless a test moves the selection.
    QYSyntaxHighlightedTextView* makeView(const QString& text, const QString& language = "MarkdownLexer") {
        view = std::make_unique<QYSyntaxHighlightedTextView>();
        view->resize(600, 400);
        view->prepareEditor(nullptr, QYTextViewRoleSnippetEditor, testHighlighterOptions());
        // Beeps are counted here instead of sounded. Tests that give a sheet its own handler add
        // to the same counter.
        view->setBeepHandler([this] { ++beeps; });
        view->setAnalyticsTracker([](const QString&, const QString&, const QMap<QString, QString>&) {});
        view->loadContent(text, QYLanguage::languageWithIdentifier(language), std::nullopt);
        view->moveCursor(QTextCursor::End);
        view->show();
        return view.get();
    }
    // Events go to the viewport because a Qt text edit receives its mouse input there, not on the
    // outer widget. Points must therefore be in viewport coordinates.
    void click(const QPoint& point) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(point),
                          view->viewport()->mapToGlobal(QPointF(point)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(point),
                            view->viewport()->mapToGlobal(QPointF(point)), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &release);
    }
    // The middle of the character at the index, in viewport coordinates.
    QPoint pointOfCharacter(qsizetype index) {
        QTextCursor cursor(view->document());
        cursor.setPosition(int(index));
        const QRect left = view->cursorRect(cursor);
        cursor.setPosition(int(index + 1));
        const QRect right = view->cursorRect(cursor);
        return QPoint((left.center().x() + right.center().x()) / 2, left.center().y());
    }

    std::unique_ptr<QYSyntaxHighlightedTextView> view;
    int beeps = 0;
};

} // namespace

TEST_F(SheetsAndLinksTest, LinkSheetEnablesInsertOnlyWithWhatTheStyleNeeds) {
    // One sheet serves all the rows below, and each row sets all three values, so nothing from the
    // row before affects its result.
    QYMarkdownAddLinkWindowController sheet;
    const struct {
        QString mainText;
        bool reference;
        QString identifier;
        bool enabled;
    } cases[] = {
        {QString(), false, QString(), false},
        {QStringLiteral(""), false, QString(), true},
        {QStringLiteral("u"), false, QString(), true},
        {QStringLiteral("u"), true, QString(), false},
        {QStringLiteral("u"), true, QStringLiteral("r"), true},
        {QString(), true, QStringLiteral("r"), false},
    };
    int announced = 0;
    QObject::connect(&sheet, &QYMarkdownAddLinkWindowController::insertEnabledChanged, [&] { ++announced; });
    for (const auto& c : cases) {
        sheet.setMainText(c.mainText);
        sheet.setUsesReferenceStyle(c.reference);
        sheet.setReferenceIdentifier(c.identifier);
        EXPECT_EQ(sheet.insertEnabled(), c.enabled)
            << c.mainText.isNull() << c.reference << c.identifier.isNull();
    }
    EXPECT_GT(announced, 0);

    // Clearing keeps the reference style; closing the advanced area turns it off.
    sheet.clearValues();
    EXPECT_TRUE(sheet.mainText().isNull());
    // The last row of the table left reference style on, which is what makes this check
    // meaningful.
    EXPECT_TRUE(sheet.usesReferenceStyle());
    sheet.setMode(QYMarkdownAddLinkWindowController::LinkMode);
    // The closed area of link mode is 30 high and the open one 92. Image mode below has no such
    // area, so its height is 0.
    EXPECT_EQ(sheet.advancedAreaHeight(), 30);
    sheet.toggleAdvancedArea();
    EXPECT_EQ(sheet.advancedAreaHeight(), 92);
    sheet.toggleAdvancedArea();
    EXPECT_EQ(sheet.advancedAreaHeight(), 30);
    EXPECT_FALSE(sheet.usesReferenceStyle());

    sheet.setMode(QYMarkdownAddLinkWindowController::ImageMode);
    EXPECT_EQ(sheet.mainTextLabel(), QStringLiteral("Image URL"));
    EXPECT_EQ(sheet.advancedAreaHeight(), 0);
    sheet.setMode(QYMarkdownAddLinkWindowController::FootnoteMode);
    EXPECT_EQ(sheet.firstTextLabel(), QStringLiteral("Identifier"));
    EXPECT_EQ(sheet.firstTextPlaceholder(), QStringLiteral("automatic"));
    EXPECT_TRUE(sheet.advancedButtonHidden());
}

TEST_F(SheetsAndLinksTest, LinkSheetStaysOpenUntilItHasEnough) {
    makeView(QStringLiteral("a"));
    view->markdownInsertLink();
    // The same controller serves the image command later in this test, so the pointer stays in use
    // after the first sheet closes.
    QYMarkdownAddLinkWindowController* sheet = view->markdownAddLinkWindowController();
    sheet->setBeepHandler([this] { ++beeps; });
    ASSERT_TRUE(sheet->window());
    EXPECT_EQ(sheet->mainTextLabel(), QStringLiteral("Link Address"));
    sheet->setMainText(QStringLiteral("https://x.org"));
    sheet->setUsesReferenceStyle(true);
    // Reference style is on but has no identifier yet, so this attempt must beep and keep the
    // window.
    sheet->insert();
    EXPECT_EQ(beeps, 1);
    ASSERT_TRUE(sheet->window());
    sheet->setReferenceIdentifier(QStringLiteral("x"));
    sheet->setFirstText(QStringLiteral("X"));
    sheet->insert();
    testsupport::processEvents();
    // The link goes in at the cursor after "a", while its definition gets a line of its own below.
    EXPECT_EQ(view->string(), QStringLiteral("a[X][x]\n[x]: https://x.org"));
    EXPECT_EQ(view->undoActionName(), QStringLiteral("Insert Link"));

    // A cancelled sheet inserts nothing.
    view->markdownInsertImage();
    ASSERT_TRUE(sheet->window());
    sheet->setMainText(QStringLiteral("i.png"));
    sheet->cancel();
    testsupport::processEvents();
    // The text must equal the result of the first insertion, which shows that the cancelled image
    // left no trace.
    EXPECT_EQ(view->string(), QStringLiteral("a[X][x]\n[x]: https://x.org"));
}

// What of each field the sheet shows: the part of it inside every widget that holds it.
static QRect shownPart(QWidget* field) {
    QRect shown = field->rect();
    for (QWidget* widget = field; widget && !widget->isWindow(); widget = widget->parentWidget()) {
        shown = shown.intersected(widget->rect());
        shown.translate(widget->pos());
    }
    return shown;
}

// A closed advanced area shows whole rows, one below the other: none squeezed over another.
TEST_F(SheetsAndLinksTest, LinkSheetShowsWholeRowsForEachModeAndArea) {
    makeView(QStringLiteral("a"));
    QYMarkdownAddLinkWindowController* sheet = view->markdownAddLinkWindowController();
    const QStringList names = {"mainTextField", "firstTextField", "secondTextField", "referenceIdentifierField"};
    // Each row pairs a view command with the fields that must be fully shown. Fields not listed
    // must have no visible part.
    const struct {
        const char* name;
        void (QYSyntaxHighlightedTextView::*command)();
        bool open;
        QStringList shown;
    } cases[] = {
        {"link", &QYSyntaxHighlightedTextView::markdownInsertLink, false, {"mainTextField", "firstTextField"}},
        {"link, advanced", &QYSyntaxHighlightedTextView::markdownInsertLink, true, names},
        {"image", &QYSyntaxHighlightedTextView::markdownInsertImage, false, {"mainTextField"}},
        {"footnote", &QYSyntaxHighlightedTextView::markdownInsertFootnote, false, {"mainTextField", "firstTextField"}},
    };
    for (const auto& c : cases) {
        (view.get()->*c.command)();
        QDialog* window = sheet->window();
        ASSERT_TRUE(window) << c.name;
        if (c.open) {
            sheet->toggleAdvancedArea();
            // Being visible is not enough, since a field can count as visible while the area
            // around it still cuts it off. The wait ends once the identifier field shows its full
            // height.
            ASSERT_TRUE(testsupport::waitUntil([&] {
                return window->findChild<QLineEdit*>(QStringLiteral("referenceIdentifierField"))->isVisible() &&
                       shownPart(window->findChild<QLineEdit*>(QStringLiteral("referenceIdentifierField"))).height() ==
                           window->findChild<QLineEdit*>(QStringLiteral("referenceIdentifierField"))->height();
            })) << c.name;
        }
        testsupport::processEvents();
        QList<QRect> rows;
        for (const QString& name : names) {
            auto* field = window->findChild<QLineEdit*>(name);
            ASSERT_TRUE(field) << name.toStdString();
            // isVisibleTo(window) looks at hidden states up to the window, so a field in a hidden
            // parent counts as not shown.
            const QRect shown = field->isVisibleTo(window) ? shownPart(field) : QRect();
            if (c.shown.contains(name)) {
                EXPECT_EQ(shown.size(), field->size()) << c.name << ": " << name.toStdString();
                // Comparing each shown field with those already collected covers every pair once.
                for (const QRect& row : rows)
                    EXPECT_FALSE(row.intersects(shown)) << c.name << ": " << name.toStdString();
                rows.append(shown);
            } else {
                EXPECT_TRUE(shown.isEmpty()) << c.name << ": " << name.toStdString();
            }
        }
        // Cancelling ends this presentation before the next command reuses the controller.
        sheet->cancel();
        testsupport::processEvents();
    }
}

// Sends key presses with no key code, as QLineEdit inserts printable text from the event's text.
// Sending straight to the field means it needs no focus. ASSERT_TRUE returns from this helper
// alone, so the calling test goes on after a missing field.
static void typeInto(QWidget* field, const QString& text) {
    ASSERT_TRUE(field);
    for (const QChar c : text) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &key);
    }
}

// Each text typed into the sheet reaches the inserted Markdown.
TEST_F(SheetsAndLinksTest, LinkTextAndTitleTypedIntoTheSheetAreInserted) {
    makeView(QString());
    view->markdownInsertLink();
    QYMarkdownAddLinkWindowController* sheet = view->markdownAddLinkWindowController();
    QDialog* window = sheet->window();
    ASSERT_TRUE(window);
    sheet->toggleAdvancedArea();
    // The three fields hold different texts so that a mix-up would show: the main one becomes the
    // address, the first the link text and the second the quoted title.
    typeInto(window->findChild<QLineEdit*>(QStringLiteral("mainTextField")), QStringLiteral("https://x.org"));
    typeInto(window->findChild<QLineEdit*>(QStringLiteral("firstTextField")), QStringLiteral("X"));
    typeInto(window->findChild<QLineEdit*>(QStringLiteral("secondTextField")), QStringLiteral("The X"));
    sheet->insert();
    testsupport::processEvents();
    EXPECT_EQ(view->string(), QStringLiteral("[X](https://x.org \"The X\")"));
}

TEST_F(SheetsAndLinksTest, FootnoteWithoutIdentifierGetsSixUuidCharacters) {
    makeView(QString());
    view->markdownInsertFootnote();
    QYMarkdownAddLinkWindowController* sheet = view->markdownAddLinkWindowController();
    sheet->setMainText(QStringLiteral("note"));
    sheet->insert();
    testsupport::processEvents();
    // The \1 makes the definition repeat the generated identifier, as in "[^3fa0c1]" followed by
    // "[^3fa0c1]: note". Two separately generated values would fail.
    const QRegularExpression expected(QStringLiteral("^\\[\\^([0-9a-f]{6})\\]\\n\\[\\^\\1\\]: note$"));
    EXPECT_TRUE(expected.match(view->string()).hasMatch()) << view->string().toStdString();
}

TEST_F(SheetsAndLinksTest, TableSheetAcceptsUpTo99By99) {
    makeView(QString());
    view->markdownInsertTable();
    QYMarkdownAddTableWindowController* sheet = view->markdownAddTableWindowController();
    sheet->setBeepHandler([this] { ++beeps; });
    EXPECT_EQ(sheet->rows(), 1);
    EXPECT_EQ(sheet->columns(), 1);
    // Rows and columns are each tested at 100 while the other is in range, so either limit alone
    // must block the form. Zero rows are refused too.
    sheet->setRows(100);
    EXPECT_FALSE(sheet->canSubmitForm());
    // Submitting an invalid size must beep and leave the sheet open, so the values can be
    // corrected below.
    sheet->okay();
    EXPECT_EQ(beeps, 1);
    ASSERT_TRUE(sheet->window());
    sheet->setRows(99);
    sheet->setColumns(100);
    EXPECT_FALSE(sheet->canSubmitForm());
    sheet->setColumns(99);
    EXPECT_TRUE(sheet->canSubmitForm());
    sheet->setRows(0);
    EXPECT_FALSE(sheet->canSubmitForm());
    sheet->setRows(3);
    sheet->setColumns(2);
    sheet->okay();
    testsupport::processEvents();
    // Three rows include the header, so the result has a header row, the separator and two body
    // rows. A newline comes before the table even in an empty document.
    EXPECT_EQ(view->string(), QStringLiteral("\n|    |    |\n|----|----|\n|    |    |\n|    |    |\n"));

    // The next presentation starts at one by one again.
    view->markdownInsertTable();
    EXPECT_EQ(sheet->rows(), 1);
    sheet->cancel();
    testsupport::processEvents();
}

TEST_F(SheetsAndLinksTest, LinksAreALayerThatOpensOnlyWebAndMailAddresses) {
    makeView(QStringLiteral("go https://example.org now file:///etc/passwd"), QStringLiteral("TextLexer"));
    LinkCheckingResult result;
    // The ranges are start and length: the web address covers 3 to 21 and the file address 27 to
    // 44. Both are handed over, and the view must keep just the first.
    result.links.append({Range{3, 19}, QUrl(QStringLiteral("https://example.org"))});
    result.links.append({Range{27, 18}, QUrl(QStringLiteral("file:///etc/passwd"))});
    view->applyLinkCheckingResult(result);
    ASSERT_EQ(view->linkRanges().size(), 1);
    EXPECT_EQ(view->linkRanges().first().first, (Range{3, 19}));
    // Never part of the text or its history.
    EXPECT_EQ(view->document()->availableUndoSteps(), 0);
    EXPECT_FALSE(view->document()->isModified());

    QList<QUrl> opened;
    view->setLinkOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    // Painting first makes sure the text is laid out before caret rectangles are turned into click
    // points.
    view->viewport()->grab();
    // The clicks hit the web link, the rejected file address and plain text in turn. Only the
    // first may reach the opener.
    click(pointOfCharacter(10));
    click(pointOfCharacter(35));
    click(pointOfCharacter(0));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.org"))}));

    // Typing before a link moves it; typing inside it drops it.
    view->setSelectedRange(Range{0, 0});
    view->insertText(QStringLiteral("x"));
    ASSERT_EQ(view->linkRanges().size(), 1);
    EXPECT_EQ(view->linkRanges().first().first, (Range{4, 19}));
    view->setSelectedRange(Range{10, 0});
    view->insertText(QStringLiteral("y"));
    EXPECT_TRUE(view->linkRanges().isEmpty());
}

TEST_F(SheetsAndLinksTest, TypedAddressesAreFoundOnceTypingPauses) {
    // Detection is turned on before the view is created, so the view has the setting from the
    // start.
    defaults().setAutomaticLinkDetection(true);
    testsupport::processEvents();
    makeView(QStringLiteral("see "), QStringLiteral("TextLexer"));
    view->insertText(QStringLiteral("https://example.org"));
    // Detection does not finish within insertText(), so the test waits for the first range. The
    // address follows the four characters of "see ", which is why the link starts at 4 and index 5
    // lies inside it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view->linkRanges().isEmpty(); }));
    EXPECT_EQ(view->linkRanges().first().first, (Range{4, 19}));
    EXPECT_EQ(view->linkAtIndex(5), QUrl(QStringLiteral("https://example.org")));
}
