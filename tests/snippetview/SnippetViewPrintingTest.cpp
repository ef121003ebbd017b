/*
 * Checks printing at two levels: the print views and their print panel accessory on their own, and
 * the print command of the snippet view controller. At the first level a view gets content and a
 * printer, the accessory is joined to both through setPrintView and then setRepresentedObject, and
 * the checks read back colours, layout passes or a written PDF. At the second level a presenter
 * takes the place of the print dialog, sets a PDF path on its printer and emits accepted, or
 * merely notes what it was handed. Colouring, Markdown rendering and preview printing finish
 * later, so those tests wait before they compare.
 */
#include "QuilleryKit/Categories/UserDefaultsRegistration.h"
#include "markdown/UI/QYMarkdownView.h"
#include "snippetview/Printing/QYPrintPanelAccessoryController.h"
#include "snippetview/Printing/QYPrintingTextView.h"
#include "snippetview/QYSnippetViewController.h"
#include "tests/snippetview/SnippetViewTestSupport.h"
#include "themes/Theme.h"
#include "themes/ThemeManager.h"

#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPointer>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace snippetviewtest;

namespace {

// `x_N = N  # line N`, one line each.
QString numberedLines(int count) {
    QString text;
    for (int line = 1; line <= count; ++line)
        text += QStringLiteral("x_%1 = %1  # line %1\n").arg(line);
    return text;
}

// Marks every "x_" name as Name and every "#" comment as Comment, synchronously.
SyntaxHighlighter::Options namesAndCommentsLexer() {
    SyntaxHighlighter::Options options;
    // Text that matches neither pattern, such as the '=' and the number after it, gets no token
    // and so stands for plain text in the colour tests.
    options.lexer = [](const QString& string, const QString&, qint32 offset, qint32 upperBound)
        -> std::optional<QList<HighlightToken>> {
        QList<HighlightToken> tokens;
        static const QRegularExpression pattern(QStringLiteral("(x_\\d+)|(#[^\\n]*)"));
        for (auto match = pattern.globalMatch(string); match.hasNext();) {
            const QRegularExpressionMatch found = match.next();
            // Matches are counted from the start of the string handed in, while tokens carry the
            // position shifted by offset. With offset 0, line one gives Name at 0 with length 3
            // and Comment at 9 with length 8.
            const qint32 location = qint32(found.capturedStart()) + offset;
            // Matches come in rising order, so the first one at or past the bound ends the search.
            if (location >= upperBound)
                break;
            // Group 1 is the "x_" name; when it is empty, the comment alternative matched.
            tokens.append({location, qint32(found.capturedLength()),
                           found.captured(1).isEmpty() ? QStringLiteral("Comment") : QStringLiteral("Name")});
        }
        return tokens;
    };
    return options;
}

// Counts page objects in the raw bytes of the file, so it sees just those written uncompressed. A
// file that can't be opened or doesn't start as a PDF gives -1, which no expected page count
// equals.
int pdfPageCount(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("%PDF"))
        return -1;
    // The [^s] keeps out the "/Type /Pages" nodes of the page tree, which would otherwise add to
    // the count.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    // Latin-1 turns each byte into one character, so binary streams between the objects can't
    // upset the decoding.
    return int(QString::fromLatin1(bytes).count(page));
}

// Gives each test an A4 PDF printer with fixed margins and a temporary folder for its output. The
// tests choose the output file themselves.
class PrintingTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerDefaultUserDefaults();
        ASSERT_TRUE(directory.isValid());
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        // Left and right take 36 points each, top and bottom 48 each. The layout test relies on
        // the sums, 72 across and 96 down.
        printer.setPageMargins(QMarginsF(36, 48, 36, 48), QPageLayout::Point);
    }
    // Three lines of Python, coloured, in a print view attached to the print panel of `printer`;
    // none when the colouring never arrives.
    struct AttachedCode {
        // Members are destroyed in reverse order, so the accessory goes first, while the view and
        // the info it was given pointers to still exist. Keep it declared last.
        QYPrintingTextView view{nullptr, namesAndCommentsLexer()};
        QYPrintInfo info;
        QYPrintPanelAccessoryController accessory;
    };
    // The struct lives on the heap because the accessory is given the addresses of its neighbours;
    // handing the unique_ptr to the caller doesn't move them.
    std::unique_ptr<AttachedCode> attachedCode() {
        auto code = std::make_unique<AttachedCode>();
        code->view.loadContent(numberedLines(3), QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer")),
                               std::nullopt);
        // Token colours can be read only once the lexer's result has reached the view, so a
        // timeout yields null and the callers assert on it.
        if (!testsupport::waitUntil([&] { return code->view.hasTokens(); }))
            return nullptr;
        // The printer belongs to the fixture. It is set before the accessory receives the info, so
        // the attach already finds it there.
        code->info.printer = &printer;
        code->accessory.setPrintView(&code->view);
        code->accessory.setRepresentedObject(&code->info);
        return code;
    }

    QTemporaryDir directory;
    QPrinter printer{QPrinter::HighResolution};
};

} // namespace

TEST_F(PrintingTest, CodeIsLaidOutAgainOnlyForANewPageSize) {
    QYPrintingTextView view(nullptr, namesAndCommentsLexer());
    view.loadContent(numberedLines(80), QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer")), std::nullopt);
    view.setPrintInfo(&printer);

    // The return value is false, yet the call still matters: it is also where the view compares
    // the page size with that of its last layout, as the calls below show.
    EXPECT_FALSE(view.knowsPageRange());
    EXPECT_EQ(view.layoutPassCount(), 1);
    const QSizeF paper = printer.pageLayout().fullRectPoints().size();
    // A4 is 595 by 842 points, so the text area is 595 - 72 = 523 wide. The line fragment padding
    // is added on both sides, which leaves the text itself the full 523 points.
    EXPECT_DOUBLE_EQ(view.previousValueOfDocumentSizeInPage().width(),
                     paper.width() - 72 + 2 * QYPrintingTextView::lineFragmentPadding());
    // Height has no padding: 842 - 96 = 746 points.
    EXPECT_DOUBLE_EQ(view.previousValueOfDocumentSizeInPage().height(), paper.height() - 96);
    const int portraitPages = view.pageCount();
    EXPECT_GE(portraitPages, 2);

    view.knowsPageRange();
    EXPECT_EQ(view.layoutPassCount(), 1) << "the same size lays nothing out again";

    // Turning the page changes its height from 842 to 595 points, so the next call has to lay out
    // anew and needs more pages for the same 80 lines.
    printer.setPageOrientation(QPageLayout::Landscape);
    view.knowsPageRange();
    EXPECT_EQ(view.layoutPassCount(), 2);
    EXPECT_GT(view.pageCount(), portraitPages) << "a landscape page holds fewer lines";
}

TEST_F(PrintingTest, CodePrintsEveryLineToPagesOfAPdf) {
    QYPrintingTextView view(nullptr, namesAndCommentsLexer());
    view.loadContent(numberedLines(80), QYLanguage::languageWithIdentifier(QStringLiteral("PythonLexer")), std::nullopt);
    // Waits for the colouring so that the print is made from finished tokens.
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.hasTokens(); }));
    const QString path = directory.filePath(QStringLiteral("Check.pdf"));
    printer.setOutputFileName(path);
    QString error;
    ASSERT_TRUE(view.printToPrinter(printer, &error)) << error.toStdString();
    // Compares the pages really written with the view's own count; the lower bound of 2 makes sure
    // the text does break across pages.
    EXPECT_EQ(pdfPageCount(path), view.pageCount());
    EXPECT_GE(view.pageCount(), 2);

    // Header and footer live in the margins: the same pages, the same count.
    const int pages = view.pageCount();
    view.setPrintsHeaderAndFooter(true);
    view.setJobTitle(QStringLiteral("Check"));
    const QString withHeader = directory.filePath(QStringLiteral("header.pdf"));
    printer.setOutputFileName(withHeader);
    ASSERT_TRUE(view.printToPrinter(printer, &error)) << error.toStdString();
    EXPECT_EQ(pdfPageCount(withHeader), pages);

    // A page range prints only those pages.
    printer.setPrintRange(QPrinter::PageRange);
    // Page numbers start at 1, so this asks for the second page alone, which exists because the
    // view has at least two.
    printer.setFromTo(2, 2);
    const QString secondOnly = directory.filePath(QStringLiteral("second.pdf"));
    printer.setOutputFileName(secondOnly);
    ASSERT_TRUE(view.printToPrinter(printer, &error));
    EXPECT_EQ(pdfPageCount(secondOnly), 1);
    // The printer is shared by the whole test, so the range is put back before the next print.
    printer.setPrintRange(QPrinter::AllPages);

    // A file that cannot be written is an error with a reason, never a silent success.
    printer.setOutputFileName(directory.filePath(QStringLiteral("missing/folder/Check.pdf")));
    EXPECT_FALSE(view.printToPrinter(printer, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(PrintingTest, CodeTakesTheColoursOfTheChosenThemeAndTheCurrentOneWhenUnknown) {
    const std::unique_ptr<AttachedCode> code = attachedCode();
    ASSERT_TRUE(code);
    QYPrintingTextView& view = code->view;
    QYPrintPanelAccessoryController& accessory = code->accessory;
    // Index 9, the '#' of the first line. All lines of the text share the same form, so one
    // generated line is enough to find it.
    const qsizetype comment = numberedLines(1).indexOf(QLatin1Char('#'));

    const std::shared_ptr<Theme> current = Theme::current();
    EXPECT_EQ(view.printedColorAt(comment), current->colorForLexicalClass(QStringLiteral("Comment")).toQColor());

    // Themes with dark text: their colours are readable on the white page (light text is not,
    // see LightTextOfADarkThemePrintsDarkOnALightPage).
    for (const QString& identifier : {QStringLiteral("systemTomorrow"), QStringLiteral("systemSolarizedLight")}) {
        const std::shared_ptr<Theme> chosen = Theme::themeWithIdentifier(identifier);
        ASSERT_TRUE(chosen) << identifier.toStdString();
        accessory.setMainThemeName(identifier);
        EXPECT_EQ(view.printedColorAt(comment), chosen->colorForLexicalClass(QStringLiteral("Comment")).toQColor());
        EXPECT_EQ(view.backgroundColor(), chosen->printBackgroundColor().toQColor());
    }
    // The loop left systemSolarizedLight chosen. An unknown name must lead to the current theme's
    // colours, not leave the last chosen ones in place.
    accessory.setMainThemeName(QStringLiteral("no such theme"));
    EXPECT_EQ(view.printedColorAt(comment), current->colorForLexicalClass(QStringLiteral("Comment")).toQColor());
}

TEST_F(PrintingTest, AccessoryStartsFromItsAttachValuesAndKeepsAWhiteBackgroundAcrossThemes) {
    QYPrintingTextView view;
    QYPrintInfo info;
    info.printer = &printer;
    // Both entries are the opposite of what the attach sets. The summary below still shows the
    // header off and the background on, so values already in the dictionary don't carry over.
    info.dictionary.insert(QYPrintPanelAccessoryController::printBackgroundKey, false);
    info.dictionary.insert(QYPrintPanelAccessoryController::headerAndFooterKey, true);
    QYPrintPanelAccessoryController accessory;
    accessory.setPrintView(&view);
    int summaryChanges = 0;
    // Connected before the info is attached, so the count covers the attach itself: one change for
    // each of the three summary items.
    QObject::connect(&accessory, &QYPrintPanelAccessoryController::localizedSummaryItemsChanged,
                     [&] { ++summaryChanges; });
    accessory.setRepresentedObject(&info);
    EXPECT_EQ(summaryChanges, 3);

    // The comparison depends on order as well: header, background, theme. The theme menu test
    // reads the theme at index 2.
    const QList<std::pair<QString, QString>> expected{
        {QStringLiteral("Prints Header and Footer"), QStringLiteral("Off")},
        {QStringLiteral("Prints Background"), QStringLiteral("On")},
        {QStringLiteral("Theme"), Theme::current()->name()}};
    EXPECT_EQ(accessory.localizedSummaryItems(), expected);
    EXPECT_EQ(view.backgroundColor(), Theme::current()->printBackgroundColor().toQColor());

    accessory.setPrintsBackground(false);
    EXPECT_EQ(view.backgroundColor(), QColor(Qt::white));
    // Changes made after the attach are written back to the info's dictionary, replacing the value
    // there.
    EXPECT_EQ(info.dictionary.value(QYPrintPanelAccessoryController::printBackgroundKey), QVariant(false));
    // With the background off, a new theme may change the text colours but must leave the page
    // white.
    accessory.setMainThemeName(QStringLiteral("systemMonokai"));
    EXPECT_EQ(view.backgroundColor(), QColor(Qt::white));

    accessory.setPrintsHeadersAndFooters(true);
    EXPECT_TRUE(view.printsHeaderAndFooter());
    int refreshed = 0;
    QObject::connect(&accessory, &QYPrintPanelAccessoryController::mainThemeNameChanged, [&] { ++refreshed; });
    // A refresh announces the theme name once more without changing it, as the two checks below
    // show.
    accessory.refreshPreview();
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(accessory.mainThemeName(), QStringLiteral("systemMonokai"));
    EXPECT_EQ(QYPrintPanelAccessoryController::keyPathsForValuesAffectingPreview(),
              (QStringList{QStringLiteral("printsHeadersAndFooters"), QStringLiteral("printsBackground"),
                           QStringLiteral("mainThemeName")}));
}

TEST_F(PrintingTest, TheThemeMenuListsEveryThemeByNameAndTheSummaryNamesIt) {
    QYPrintingTextView view;
    QYPrintInfo info;
    info.printer = &printer;
    QYPrintPanelAccessoryController accessory;
    accessory.setPrintView(&view);
    accessory.setRepresentedObject(&info);
    auto* menu = accessory.findChild<QComboBox*>(QStringLiteral("mainThemeName"));
    ASSERT_TRUE(menu);
    ASSERT_GT(menu->count(), 2);
    // The current theme comes first in the menu; the identifier is the item's data and the name
    // its text.
    EXPECT_EQ(menu->itemData(0).toString(), Theme::current()->identifier());
    // findData returns -1 for a missing entry, so the next line must stop the test before itemText
    // uses the index.
    const int monokai = menu->findData(QStringLiteral("systemMonokai"));
    ASSERT_GE(monokai, 0);
    EXPECT_EQ(menu->itemText(monokai), Theme::themeWithIdentifier(QStringLiteral("systemMonokai"))->name());
    accessory.setMainThemeName(QStringLiteral("systemMonokai"));
    EXPECT_EQ(accessory.localizedSummaryItems().value(2).second,
              Theme::themeWithIdentifier(QStringLiteral("systemMonokai"))->name());
}

TEST_F(PrintingTest, LightTextOfADarkThemePrintsDarkOnALightPage) {
    const std::unique_ptr<AttachedCode> code = attachedCode();
    ASSERT_TRUE(code);
    QYPrintingTextView& view = code->view;
    QYPrintPanelAccessoryController& accessory = code->accessory;
    // Index 9 has a Comment token, while index 4, the '=' below, has none and shows the theme's
    // plain foreground.
    const qsizetype comment = numberedLines(1).indexOf(QLatin1Char('#'));
    const qsizetype plain = numberedLines(1).indexOf(QLatin1Char('='));

    const std::shared_ptr<Theme> dark = Theme::themeWithIdentifier(QStringLiteral("systemMonokai"));
    ASSERT_TRUE(dark);
    accessory.setMainThemeName(dark->identifier());
    accessory.setPrintsBackground(false);
    // Both kinds of text turn black: plain text and a coloured token alike would be too light on
    // the white page.
    EXPECT_EQ(view.printedColorAt(plain), QColor(Qt::black));
    EXPECT_EQ(view.printedColorAt(comment), QColor(Qt::black));
    // On a dark page the theme's own colours are readable.
    view.setBackgroundColor(QColor(39, 40, 34));
    // The substitution depends on the page colour at the time of asking, not on the theme alone:
    // on this dark page the foreground comes back unchanged.
    EXPECT_EQ(view.printedColorAt(plain), dark->foregroundColor().toQColor());
    view.setBackgroundColor(QColor(Qt::white));

    // A light theme keeps its colours on white.
    const std::shared_ptr<Theme> light = Theme::themeWithIdentifier(QStringLiteral("systemSolarizedLight"));
    ASSERT_TRUE(light);
    accessory.setMainThemeName(light->identifier());
    // The background is still switched off here, so the page is white and the light theme's own
    // comment colour has to pass as it is.
    EXPECT_EQ(view.printedColorAt(comment), light->colorForLexicalClass(QStringLiteral("Comment")).toQColor());

    QYMarkdownView preview(QStringLiteral("printing"));
    QYPrintPanelAccessoryController previewAccessory;
    previewAccessory.setPrintView(&preview);
    // Shares the info that the first accessory left with its background off. Attaching turns it on
    // again, which is why the dark theme is expected to keep its styles below.
    previewAccessory.setRepresentedObject(&code->info);
    // A dark theme with a dark print background keeps its colours while the background prints.
    const std::shared_ptr<Theme> darkPage = Theme::themeWithIdentifier(QStringLiteral("systemMojaveDark"));
    ASSERT_TRUE(darkPage);
    // Guards the premise: this theme must print on a dark page, or the switch between styled and
    // plain would show nothing.
    ASSERT_LT(darkPage->printBackgroundColor().toQColor().lightnessF(), 0.5);
    previewAccessory.setMainThemeName(darkPage->identifier());
    EXPECT_FALSE(preview.excludesThemeStyles());
    previewAccessory.setPrintsBackground(false);
    EXPECT_TRUE(preview.excludesThemeStyles()) << "plain dark text on the white page";
    previewAccessory.setPrintsBackground(true);
    EXPECT_FALSE(preview.excludesThemeStyles());
    // Monokai prints on white even with its background: plain as well.
    ASSERT_GT(dark->printBackgroundColor().toQColor().lightnessF(), 0.5);
    previewAccessory.setMainThemeName(dark->identifier());
    EXPECT_TRUE(preview.excludesThemeStyles());
    previewAccessory.setMainThemeName(light->identifier());
    EXPECT_FALSE(preview.excludesThemeStyles());
}

TEST_F(PrintingTest, AnUnknownThemePrintsThePreviewPlain) {
    QYMarkdownView preview(QStringLiteral("printing"));
    QYPrintInfo info;
    info.printer = &printer;
    QYPrintPanelAccessoryController accessory;
    accessory.setPrintView(&preview);
    accessory.setRepresentedObject(&info);
    EXPECT_FALSE(preview.excludesThemeStyles());
    // The preview differs from the code view here: an unknown theme drops the theme's styles
    // instead of using the current theme's colours. A known light theme brings them back.
    accessory.setMainThemeName(QStringLiteral("no such theme"));
    EXPECT_TRUE(preview.excludesThemeStyles());
    accessory.setMainThemeName(QStringLiteral("systemSolarizedLight"));
    EXPECT_FALSE(preview.excludesThemeStyles());
    EXPECT_EQ(preview.editorTheme()->identifier(), QStringLiteral("systemSolarizedLight"));
}

// A dark theme prints on white paper without its colours, and its diagrams with them: their
// lines and text are dark on light boxes, drawn anew when the page loses or gets the colours.
TEST_F(PrintingTest, ADiagramOfADarkThemePrintsDarkOnTheWhitePage) {
    // Overrides the current theme for this test. The destructor lifts the override even when an
    // ASSERT returns early, so later tests don't inherit it.
    struct CurrentTheme {
        CurrentTheme() { Theme::themeManager().setOverridingThemeName(QStringLiteral("systemMonokai")); }
        ~CurrentTheme() { Theme::themeManager().setOverridingThemeName(std::nullopt); }
    } monokai;
    ASSERT_TRUE(Theme::current()->isDark());
    QYMarkdownView preview(QStringLiteral("printing"));
    preview.setDrawsBackgroundInWebView(true);
    QYPrintInfo info;
    info.printer = &printer;
    QYPrintPanelAccessoryController accessory;
    accessory.setPrintView(&preview);
    accessory.setRepresentedObject(&info);
    // Monokai prints on a light page, so the preview must already be plain before the diagram is
    // first drawn.
    ASSERT_TRUE(preview.excludesThemeStyles());
    bool rendered = false;
    preview.setMarkdown(QStringLiteral("```diagram\ngraph TD\nA-->|label|B\n```\n"), false, QString(),
                        [&] { rendered = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return rendered; }));

    // The lightness (0 to 1) of the colour the page gives the diagram's edge, node box and label.
    const auto lightness = [&](const QString& selector, const QString& property) {
        // The page answers through a callback, so the lambda waits for it and then works on the
        // returned text. A missing element gives an empty string and ends as -1.
        QString colour;
        bool answered = false;
        preview.evaluateJavaScript(
            QStringLiteral("(function () { var e = document.querySelector('.mermaid svg %1');"
                           " return e ? getComputedStyle(e)['%2'] : ''; })()")
                .arg(selector, property),
            [&](const QVariant& value) {
                colour = value.toString();
                answered = true;
            });
        testsupport::waitUntil([&] { return answered; });
        // Computed colours read like "rgb(51, 51, 51)", which gives a lightness of 0.2. Other
        // values, such as "none", don't match and become -1; an alpha part is ignored.
        static const QRegularExpression rgb(QStringLiteral("^rgba?\\((\\d+), (\\d+), (\\d+)"));
        const QRegularExpressionMatch match = rgb.match(colour);
        return match.hasMatch()
                   ? QColor(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()).lightnessF()
                   : -1.0;
    };
    const auto edge = [&] { return lightness(QStringLiteral(".edgePath .path"), QStringLiteral("stroke")); };
    // The rendered callback alone doesn't prove that the SVG is there, so this polls until the
    // edge has a readable colour.
    ASSERT_TRUE(testsupport::waitUntil([&] { return edge() >= 0; })) << "the diagram is drawn";
    EXPECT_LT(edge(), 0.35);
    EXPECT_GT(lightness(QStringLiteral(".node rect"), QStringLiteral("fill")), 0.6);
    const double label = lightness(QStringLiteral(".edgeLabel text"), QStringLiteral("fill"));
    // The lower bound matters: the -1 of a missing label would otherwise pass as dark. The checks
    // for light boxes need none, since -1 fails them.
    EXPECT_TRUE(label >= 0 && label < 0.35) << label;
    EXPECT_GT(lightness(QStringLiteral(".edgeLabel rect"), QStringLiteral("fill")), 0.6);

    // A dark theme on its own dark page keeps its light lines; without the page, dark again.
    accessory.setMainThemeName(QStringLiteral("systemMojaveDark"));
    ASSERT_FALSE(preview.excludesThemeStyles());
    // The diagram is redrawn some time after the theme changes, so the stroke is polled instead of
    // read once.
    EXPECT_TRUE(testsupport::waitUntil([&] { return edge() > 0.6; })) << edge();
    accessory.setPrintsBackground(false);
    ASSERT_TRUE(preview.excludesThemeStyles());
    // While the old drawing is being replaced the edge may be missing, and its -1 must not count
    // as dark.
    EXPECT_TRUE(testsupport::waitUntil([&] { return edge() >= 0 && edge() < 0.35; })) << edge();
}

namespace {

// Runs the controller's print command without a real dialog or alert box. Each test installs its
// own presenter for the dialog, and alert texts collect in a list.
class PrintCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerDefaultUserDefaults();
        ASSERT_TRUE(directory.isValid());
        controller = std::make_unique<QYSnippetViewController>();
        controller->setSnippetStoreHandler([](const QYSnippetList&) {});
        // Records the text and answers at once, so a failed print can't block the test on a
        // message box.
        controller->setAlertRunner([this](QMessageBox* alert) {
            alerts.append(alert->text());
            return 1000;
        });
        controller->resize(700, 500);
        controller->show();
    }
    // The alert runner writes to alerts, which is declared after the controller and would be
    // destroyed before it. Resetting here ends the controller while the list still exists.
    void TearDown() override { controller.reset(); }
    // A selection reaches the controller with a delay, so printing before the wait ends could meet
    // the previous snippet or none.
    void show(const QYSnippet::Ptr& snippet) {
        select({snippet});
        ASSERT_TRUE(testsupport::waitUntil([&] { return controller->displayedSnippet() == snippet; }));
    }
    QTemporaryDir directory;
    std::unique_ptr<QYSnippetViewController> controller;
    QStringList alerts;
};

} // namespace

TEST_F(PrintCommandTest, CodePrintsWithItsMarginsAndTheUntitledJobTitle) {
    const QYSnippet::Ptr snippet = makeSnippet(QString(), 1, 80);
    show(snippet);
    const QString path = directory.filePath(QStringLiteral("untitled.pdf"));
    QString docName;
    QMarginsF margins;
    QStringList summary;
    // Runs in place of showing the dialog, so it sees the job title, margins and summary as the
    // controller prepared them, before anything is printed.
    controller->setPrintDialogPresenter([&](QPrintDialog* dialog) {
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        docName = dialog->printer()->docName();
        margins = dialog->printer()->pageLayout().margins(QPageLayout::Point);
        auto* accessory = dialog->findChild<QYPrintPanelAccessoryController*>();
        EXPECT_TRUE(accessory);
        if (accessory)
            for (const auto& [name, description] : accessory->localizedSummaryItems())
                summary.append(name + QLatin1Char('=') + description);
        dialog->printer()->setOutputFileName(path);
        dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
        // Stands for the user confirming the dialog; the controller prints in response. For code
        // the file is complete when printSnippetContent returns, so no wait follows.
        emit dialog->accepted();
    });
    controller->printSnippetContent();
    EXPECT_EQ(docName, QStringLiteral("untitled snippet"));
    EXPECT_EQ(margins, QMarginsF(36, 48, 36, 48));
    EXPECT_TRUE(summary.contains(QStringLiteral("Prints Background=On")));
    EXPECT_GE(pdfPageCount(path), 2);
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(PrintCommandTest, AFailedPrintIsPresented) {
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Broken"), 1, 5);
    show(snippet);
    controller->setPrintDialogPresenter([&](QPrintDialog* dialog) {
        dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
        // The folder "missing" doesn't exist, so the printer can't open its output and the command
        // must end in one alert.
        dialog->printer()->setOutputFileName(directory.filePath(QStringLiteral("missing/Broken.pdf")));
        emit dialog->accepted();
    });
    controller->printSnippetContent();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("Broken")));
}

TEST_F(PrintCommandTest, NothingShownOrASheetOpenOnlyBeeps) {
    int presented = 0;
    controller->setPrintDialogPresenter([&](QPrintDialog* dialog) {
        ++presented;
        // The dialog is neither accepted nor rejected here, so the presenter disposes of it
        // itself.
        dialog->deleteLater();
    });
    controller->printSnippetContent();
    EXPECT_EQ(presented, 0);

    show(makeSnippet(QStringLiteral("A"), 1));
    // A visible window-modal box on the controller counts as an open sheet. Once it is hidden the
    // same command goes through, which shows that the box alone held it back.
    QMessageBox sheet(controller.get());
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    controller->printSnippetContent();
    EXPECT_EQ(presented, 0);
    sheet.hide();
    controller->printSnippetContent();
    EXPECT_EQ(presented, 1);
}

TEST_F(PrintCommandTest, AVisiblePreviewPrintsInsteadOfTheCode) {
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Notes"), 1, 3);
    snippet->parts().first()->setLanguage(QYLanguage::languageWithIdentifier(QStringLiteral("MarkdownLexer")));
    show(snippet);
    struct Seen {
        bool preview = false;
        bool code = false;
        QMarginsF margins;
    };
    Seen seen;
    controller->setPrintDialogPresenter([&](QPrintDialog* dialog) {
        // The view to be printed is a child of the dialog, so its type tells which of the two the
        // controller chose.
        seen.preview = dialog->findChild<QYMarkdownView*>() != nullptr;
        seen.code = dialog->findChild<QYPrintingTextView*>() != nullptr;
        seen.margins = dialog->printer()->pageLayout().margins(QPageLayout::Point);
        dialog->deleteLater();
    });
    controller->printSnippetContent();
    EXPECT_TRUE(seen.code);
    EXPECT_FALSE(seen.preview);
    EXPECT_EQ(seen.margins, QMarginsF(36, 48, 36, 48));

    // togglePreview flips the state, so it is called only when the preview is hidden.
    if (!controller->isPreviewerVisible())
        controller->togglePreview();
    ASSERT_TRUE(controller->isPreviewerVisible());
    controller->printSnippetContent();
    EXPECT_TRUE(seen.preview);
    EXPECT_FALSE(seen.code);
    // The preview keeps the side margins of the code but has 15 points at top and bottom instead
    // of 48.
    EXPECT_EQ(seen.margins, QMarginsF(36, 15, 36, 15));
    controller->togglePreview();
}

TEST_F(PrintCommandTest, ThePreviewPrintsToAPdfAsTextNotAsAPicture) {
    const QYSnippet::Ptr snippet = makeSnippet(QStringLiteral("Notes"), 1, 3);
    snippet->parts().first()->setContent(QStringLiteral("# Printed heading\n\nSome *printed* words.\n"));
    snippet->parts().first()->setLanguage(QYLanguage::languageWithIdentifier(QStringLiteral("MarkdownLexer")));
    show(snippet);
    if (!controller->isPreviewerVisible())
        controller->togglePreview();
    ASSERT_TRUE(controller->isPreviewerVisible());
    const QString path = directory.filePath(QStringLiteral("Notes.pdf"));
    // Becomes null when the dialog is deleted, which the wait below uses as a sign that the job is
    // over.
    QPointer<QPrintDialog> shown;
    controller->setPrintDialogPresenter([&](QPrintDialog* dialog) {
        shown = dialog;
        dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
        dialog->printer()->setOutputFileName(path);
        emit dialog->accepted();
    });
    controller->printSnippetContent();
    // The preview prints after the command has returned. The file may appear before it is
    // complete, so the dialog must be gone as well before the bytes are read.
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(path) && !shown; }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_TRUE(pdf.contains("/Font")) << "the text stays text";
    static const QRegularExpression image(QStringLiteral("/Subtype\\s*/Image"));
    EXPECT_FALSE(QString::fromLatin1(pdf).contains(image)) << "no page painted as a picture";
    EXPECT_EQ(pdfPageCount(path), 1);
    EXPECT_TRUE(alerts.isEmpty());
    controller->togglePreview();
}
