/*
 * Drives the import window through choosing a source, picking files, importing and reporting the
 * outcome. A source has a button tag and a separate mode number, and the mode decides the page,
 * the labels, the file filter and how errors are worded. Import runs show their result later in an
 * alert sheet, on the import window or, once that is closed, on the main window. Tests that need a
 * valid file first export a small library to JSON and then open a fresh library to import into.
 * Static helpers for error and count texts are tested without running an import.
 */
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/UI/MainWindowProvider.h"
#include "QuilleryKit/UI/Views/ExternalURLHelpButton.h"
#include "exchange/LibraryExporter.h"
#include "exchange/QYImporter.h"
#include "exchange/UI/QYImportWindowController.h"
#include "platform/appkit/SheetQueue.h"
#include "tests/exchange/ImportTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace exchangetest;

namespace {

// Waits for a visible message box as the window's current sheet. Another kind of sheet fails the
// cast and is ignored, and the result may be null after a timeout, so callers assert it first.
QMessageBox* waitForAlert(QWidget* window) {
    QMessageBox* alert = nullptr;
    testsupport::waitUntil([&] {
        alert = qobject_cast<QMessageBox*>(platform::SheetQueue::currentSheet(window));
        return alert != nullptr && alert->isVisible();
    });
    return alert;
}

// Keeps the order of QMessageBox::buttons(), on which the tests also rely when they click first()
// or last().
QStringList buttonTitles(QMessageBox* alert) {
    QStringList titles;
    for (QAbstractButton* button : alert->buttons())
        titles.append(button->text());
    return titles;
}

// A library with folder "Work" holding "one" (tag "t") and "two", exported as JSON to `path`.
void exportTwoSnippets(const QString& path) {
    // The source library lives only inside this function, so it is gone before the calling test
    // creates its own and the two never exist together.
    TestLibrary source;
    auto work = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Work"));
    source.store->setRootFolderNodes({work});
    auto tag = std::make_shared<QYTag>(QStringLiteral("t"));
    source.store->setTags({tag});
    source.store->addSnippetsFromArray(
        {snippet(QStringLiteral("one"), work->UUID(), {{QStringLiteral("f"), QStringLiteral("TextLexer"), QStringLiteral("1")}},
                 {tag->UUID()}),
         snippet(QStringLiteral("two"), work->UUID(), {{QStringLiteral("f"), QStringLiteral("TextLexer"), QStringLiteral("2")}})});
    source.settle();
    JSONLibraryExporter exporter(path);
    platform::Error error;
    // ASSERT_TRUE needs a function returning void and leaves only this helper when it fails, so
    // the calling test would go on and fail later at the import.
    ASSERT_TRUE(exporter.exportLibrary(&error)) << userDescription(error).toStdString();
}

} // namespace

TEST(ImportWindow, SegmentTagsAndModesMapBothWays) {
    // Tags and modes do not run in parallel: tag 1 is mode 4, while tag 2 is mode 2. Going through
    // the table in both directions catches a change made to one mapping and not to the other.
    const struct {
        int tag;
        qint64 mode;
    } cases[] = {{0, 1}, {1, 4}, {2, 2}, {3, 3}, {4, 5}, {5, 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(QYImportWindowController::modeForTag(c.tag), c.mode);
        EXPECT_EQ(QYImportWindowController::tagForMode(c.mode), c.tag);
    }
    // Values outside the table have defined answers: tag 6 gives mode 0, which no source uses, and
    // mode 7 gives a result that tests as false.
    EXPECT_EQ(QYImportWindowController::modeForTag(6), 0);
    EXPECT_FALSE(QYImportWindowController::tagForMode(7));

    TestLibrary library;
    QYImportWindowController window;
    EXPECT_EQ(window.currentMode(), 1) << "the library source is selected first";
    EXPECT_FALSE(window.importButton()->isEnabled()) << "nothing chosen yet";
    // Setting a mode with a path does the work of choosing a source and a file: mode 5 checks the
    // button with tag 4, and the field, the URL list and the Import button follow.
    window.setMode(5, QStringLiteral("/tmp/x.json"));
    EXPECT_EQ(window.segmentedControl()->checkedId(), 4);
    EXPECT_EQ(window.URLs(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/x.json"))});
    EXPECT_EQ(window.pathField()->text(), QStringLiteral("/tmp/x.json"));
    EXPECT_TRUE(window.importButton()->isEnabled());
    // Mode 9 has no button, so the source stays at 5. The call brought no path, though, so the
    // earlier input is still cleared and Import goes off.
    window.setMode(9);
    EXPECT_EQ(window.currentMode(), 5) << "an unknown mode keeps the source";
    EXPECT_TRUE(window.URLs().isEmpty());
    EXPECT_FALSE(window.importButton()->isEnabled());
}

TEST(ImportWindow, SwitchingTheSourceClearsInputAndRelabels) {
    TestLibrary library;
    QYImportWindowController window;
    window.segmentedControl()->button(QYImportWindowController::QuiverTag)->click();
    EXPECT_EQ(window.ignoreFolderOptionCheckbox()->text(), QStringLiteral("Do not create folders for notebooks"));
    EXPECT_EQ(window.fileTitle()->text(), QStringLiteral("Quiver Library, Notebook, or Note:"));
    EXPECT_EQ(window.helpButton()->tag(), 1011);
    window.ignoreFolderOptionCheckbox()->setChecked(true);
    window.excludeTagsCheckbox()->setChecked(true);
    // Hands over a picked path as the open panel would, so no panel has to be shown.
    window.openPanelDidEnd({QStringLiteral("/data/lib.qvlibrary")});
    // With these two boxes ticked the value is 6, that is the bits 2 and 4 together; it drops to 0
    // below when the source changes.
    EXPECT_EQ(window.options(), 6);

    // Path and options belong to the source they were entered for, so a switch has to drop them;
    // otherwise a Quiver library could be handed to the JSON import.
    window.segmentedControl()->button(QYImportWindowController::JSONTag)->click();
    EXPECT_FALSE(window.ignoreFolderOptionCheckbox()->isChecked());
    EXPECT_EQ(window.options(), 0);
    EXPECT_TRUE(window.path().isEmpty());
    EXPECT_TRUE(window.URLs().isEmpty());
    EXPECT_EQ(window.ignoreFolderOptionCheckbox()->text(), QStringLiteral("Do not import folders or shortcuts"));
    EXPECT_EQ(window.ignoreFolderTooltipLabel()->text(),
              QStringLiteral("All snippets will be imported into a single folder named Imported."));
    EXPECT_EQ(window.helpButton()->tag(), 1012);

    window.segmentedControl()->button(QYImportWindowController::TextTag)->click();
    EXPECT_EQ(window.fileTitle()->text(), QStringLiteral("Text Files:"));
    // The casts give the list one element type, since the widgets have different classes.
    // isHidden() is asked because the window is never shown here: isVisible() would be false for
    // all widgets, hidden on purpose or not.
    for (QWidget* hidden : {static_cast<QWidget*>(window.replaceContentCheckbox()),
                            static_cast<QWidget*>(window.ignoreFolderOptionCheckbox()),
                            static_cast<QWidget*>(window.excludeTagsCheckbox()),
                            static_cast<QWidget*>(window.optionsSectionTitle()),
                            static_cast<QWidget*>(window.ignoreFolderTooltipLabel())})
        EXPECT_TRUE(hidden->isHidden());

    // Gists have a page of their own. Going from text files to gists and on to CodeBox shows that
    // the options hidden for text files return even with another page in between.
    window.segmentedControl()->button(QYImportWindowController::GistTag)->click();
    EXPECT_EQ(window.tabView()->currentWidget(), window.gistTabItem());
    window.segmentedControl()->button(QYImportWindowController::CodeBoxTag)->click();
    EXPECT_EQ(window.tabView()->currentWidget(), window.fileTabItem());
    EXPECT_FALSE(window.replaceContentCheckbox()->isHidden()) << "options come back after text files";
    EXPECT_EQ(window.ignoreFolderOptionCheckbox()->text(), QStringLiteral("Do not import folders or lists"));
}

// The sources are one group, as radio buttons are: Tab stops at the chosen one and the arrow
// keys choose the others, each with its own page and labels. (Guards the way a person reaches
// every source without a mouse.)
TEST(ImportWindow, EverySourceIsChosenByKeys) {
    TestLibrary library;
    QYImportWindowController window;
    window.show();
    window.activateWindow();
    // Key events go to the focus widget, and without an active window there may be none, so the
    // test stops here if activation fails.
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.isActiveWindow(); }));
    // Looks up the focus widget at each press, because the previous key may have moved the focus.
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    QAbstractButton* quillery = window.segmentedControl()->button(QYImportWindowController::LibraryTag);
    window.pathField()->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), quillery) << "Shift+Tab from the file field";

    // Listed in the order in which the Right key walks through the buttons, so an index here is
    // also a position in the group.
    const struct {
        int tag;
        const char* title;
        qint64 mode;
    } sources[] = {{QYImportWindowController::LibraryTag, "Quillery", 1},
                   {QYImportWindowController::QuiverTag, "Quiver", 4},
                   {QYImportWindowController::CodeBoxTag, "CodeBox", 2},
                   {QYImportWindowController::GistTag, "GitHub Gists", 3},
                   {QYImportWindowController::JSONTag, "JSON", 5},
                   {QYImportWindowController::TextTag, "Text Files", 6}};
    const auto expectChosen = [&](const auto& source) {
        // Adds the source's title to failure messages, since this check is called from several
        // loops and steps.
        SCOPED_TRACE(source.title);
        QAbstractButton* button = window.segmentedControl()->button(source.tag);
        EXPECT_EQ(button->text(), QString::fromUtf8(source.title));
        EXPECT_EQ(window.segmentedControl()->checkedId(), source.tag);
        EXPECT_EQ(window.currentMode(), source.mode);
        // Mode 3, the gists, has its own page; the other five sources share the file page.
        EXPECT_EQ(window.tabView()->currentWidget(),
                  source.mode == 3 ? window.gistTabItem() : window.fileTabItem());
        EXPECT_EQ(QApplication::focusWidget(), button);
    };
    // Starts at 1 because the first source is already chosen and focused. Five presses of Right
    // then reach the last of the six.
    for (int index = 1; index < int(std::size(sources)); ++index) {
        press(Qt::Key_Right);
        expectChosen(sources[index]);
    }
    // The last source is current now, so the first Left leads to index 4, and the loop ends at 0
    // with the first source chosen again.
    for (int index = int(std::size(sources)) - 2; index >= 0; --index) {
        press(Qt::Key_Left);
        expectChosen(sources[index]);
    }

    // Another source chosen, Tab leaves the group for its page and Shift+Tab comes back to it.
    press(Qt::Key_Right);
    // Two presses from index 0 lead to index 2, CodeBox, a source in the middle of the group and
    // on the file page.
    press(Qt::Key_Right);
    expectChosen(sources[2]);
    // From the middle of the group, Tab must go to the page and not to the next radio button.
    // Shift+Tab must then return to the chosen source and leave the choice as it was.
    press(Qt::Key_Tab);
    EXPECT_TRUE(window.fileTabItem()->isAncestorOf(QApplication::focusWidget()));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    expectChosen(sources[2]);
}

TEST(ImportWindow, TheOpenPanelFollowsTheSource) {
    TestLibrary library;
    QYImportWindowController window;
    window.setMode(6);
    window.browse();
    QFileDialog* panel = window.openPanel();
    ASSERT_TRUE(panel);
    // Text files can be picked several at a time, unlike the library source at the end of this
    // test, which takes one.
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    // Types that derive from plain text are offered too.
    const QString filter = panel->nameFilters().value(0);
    EXPECT_TRUE(filter.contains(QStringLiteral("*.txt")));
    // The blank or bracket after "*.c" closes the pattern, so "*.cpp" or "*.css" alone would not
    // satisfy the check.
    EXPECT_TRUE(filter.contains(QStringLiteral("*.c ")) || filter.contains(QStringLiteral("*.c)"))) << filter.toStdString();
    panel->reject();

    window.openPanelDidEnd({QStringLiteral("/a.txt"), QStringLiteral("/b.txt"), QStringLiteral("/c.txt")});
    // Several files are summed up as a count in the path text, while the URL list keeps all three.
    // A single file shows its path instead.
    EXPECT_EQ(window.path(), QStringLiteral("3 files selected"));
    EXPECT_EQ(window.URLs().size(), 3);
    // An empty list stands for a cancelled panel and must leave the earlier choice of three files
    // alone.
    window.openPanelDidEnd({});
    EXPECT_EQ(window.URLs().size(), 3) << "a cancelled panel changes nothing";
    window.openPanelDidEnd({QStringLiteral("/a.txt")});
    EXPECT_EQ(window.path(), QStringLiteral("/a.txt"));

    window.setMode(1);
    window.browse();
    ASSERT_TRUE(window.openPanel());
    EXPECT_EQ(window.openPanel()->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(window.openPanel()->nameFilters(), QStringList{QStringLiteral("*.quillerylibrary")});
    window.openPanel()->reject();
}

TEST(ImportWindow, AJSONFileImportsShowsTheCountsAndCloses) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillery.json"));
    // Exported before `library` exists, so the snippets counted at the end can only have come
    // through the import.
    exportTwoSnippets(path);

    TestLibrary library;
    QYImportWindowController window;
    window.show();
    window.setMode(5, path);
    // Neither Accepted (1) nor Rejected (0), so the wait below needs a real finish.
    int ended = -1;
    QObject::connect(&window, &QDialog::finished, [&](int code) { ended = code; });
    window.importButton()->click();
    // The busy state is set during the click itself, and Import is off at once, so a second click
    // cannot start another run.
    EXPECT_TRUE(window.working());
    EXPECT_FALSE(window.importButton()->isEnabled());
    QMessageBox* alert = waitForAlert(&window);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Import completed."));
    // The counts match what exportTwoSnippets() wrote: the folder Work, the tag t and two
    // snippets. The wording stays plural even for 1.
    EXPECT_EQ(alert->informativeText(), QStringLiteral("1 folders, 1 tags, 0 smart groups and 2 snippets imported."));
    EXPECT_FALSE(window.working());
    alert->buttons().first()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended == QDialog::Accepted; }));
    // The window keeps blocking input after it has finished, so a late click cannot act on it.
    EXPECT_TRUE(window.preventUserInteraction());
    library.settle();
    EXPECT_EQ(library.store->snippets().size(), 2);
}

TEST(ImportWindow, FailuresKeepTheWindowAndExplain) {
    TestLibrary library;
    QTemporaryDir dir;
    const QString notJSON = dir.filePath(QStringLiteral("bad.json"));
    // The name ends in .json but the content is not JSON, so the failure has to come from reading
    // the file.
    writeFile(notJSON, "this is not json");
    QYImportWindowController window;
    window.show();
    window.setMode(5, notJSON);
    window.importButton()->click();
    QMessageBox* alert = waitForAlert(&window);
    ASSERT_TRUE(alert);
    EXPECT_EQ(buttonTitles(alert), (QStringList{QStringLiteral("JSON Format Help"), QStringLiteral("Cancel")}));
    // The last button is Cancel; the first one leads to the format help.
    alert->buttons().last()->click();
    // The old alert has to be gone before the next import, or waitForAlert() could return it as
    // the new outcome.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !platform::SheetQueue::currentSheet(&window); }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.path(), notJSON) << "the input stays";

    // A library that is no folder: the importer's text, then the advice once.
    window.setMode(1, notJSON);
    window.importButton()->click();
    alert = waitForAlert(&window);
    ASSERT_TRUE(alert);
    const QString advice = QStringLiteral(
        "If you are importing from a shared or remote directory, please make sure the library is fully synchronized "
        "before importing it to another Mac.");
    // Counts the advice in both texts together: it may stand in either one, but exactly once in
    // total.
    EXPECT_EQ(alert->informativeText().count(advice) + alert->text().count(advice), 1)
        << alert->informativeText().toStdString();
    alert->buttons().last()->click();
}

TEST(ImportWindow, TheErrorOfAFailedImport) {
    const QString advice = QStringLiteral(
        "If you are importing from a shared or remote directory, please make sure the library is fully synchronized "
        "before importing it to another Mac.");
    // Two kinds of importer error: `plain` has no recovery suggestion, while `carrying` already
    // has the library advice as its suggestion.
    const platform::Error plain = errorWithCode(276, QStringLiteral("Bad."));
    const platform::Error carrying = errorWithCode(273, QStringLiteral("Unreadable."), advice);

    const platform::Error library = QYImportWindowController::importFailureError(1, plain);
    // For the library source the importer's error is wrapped in a 167. Its suggestion joins the
    // description "Bad.", a blank and the advice, and the original 276 stays as the underlying
    // error.
    EXPECT_EQ(library.code(), 167);
    EXPECT_EQ(library.localizedDescription(), QStringLiteral("The operation couldn’t be completed."));
    EXPECT_EQ(library.localizedRecoverySuggestion(), QStringLiteral("Bad. ") + advice);
    EXPECT_EQ(library.underlyingError()->code(), 276);
    // Here the advice is already in the error, so the result must be "Unreadable.", a blank and
    // the advice a single time.
    EXPECT_EQ(QYImportWindowController::importFailureError(1, carrying).localizedRecoverySuggestion(),
              QStringLiteral("Unreadable. ") + advice)
        << "the advice is not said twice";
    // Only the JSON source, mode 5, is seen to offer a help button; for CodeBox, mode 2, the list
    // of options is empty.
    EXPECT_EQ(QYImportWindowController::importFailureError(2, plain).localizedRecoveryOptions(), QStringList{});
    EXPECT_EQ(QYImportWindowController::importFailureError(5, plain).localizedRecoveryOptions(),
              (QStringList{QStringLiteral("JSON Format Help"), QStringLiteral("Cancel")}));
    EXPECT_EQ(QYImportWindowController::countsText(0, 0, 0, 0),
              QStringLiteral("0 folders, 0 tags, 0 smart groups and 0 snippets imported."));
}

TEST(ImportWindow, TextFilesThatAreNotTextAreReportedAsFailures) {
    // `archive` is a reference into `files`, so `files` has to stay alive for the whole test.
    const NotTextAndTextFiles files;
    const QString& archive = files.archive;
    TestLibrary library;
    QYImportWindowController window;
    window.show();

    // Nothing readable: the failure is presented and the window stays.
    window.setMode(6, archive);
    window.importButton()->click();
    QMessageBox* alert = waitForAlert(&window);
    ASSERT_TRUE(alert);
    // The alert must not claim success, and it has to name the rejected file in one of its two
    // texts.
    EXPECT_NE(alert->text(), QStringLiteral("Import completed."));
    EXPECT_TRUE((alert->text() + alert->informativeText()).contains(QStringLiteral("“bundle.zip”")))
        << alert->informativeText().toStdString();
    alert->buttons().last()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !platform::SheetQueue::currentSheet(&window); }));
    EXPECT_TRUE(window.isVisible());

    // Some readable: the alert says that not everything came in.
    QMessageBox* partial = QYImportWindowController::completionAlert(
        errorWithCode(372, QStringLiteral("Import completed with errors."), QStringLiteral("1 file failed.")), 0, 0,
        0, 1, nullptr);
    EXPECT_EQ(partial->text(), QStringLiteral("Import completed with errors."));
    // The counts come first, then an empty line and the error's suggestion, so the user sees what
    // came in as well as what failed.
    EXPECT_EQ(partial->informativeText(),
              QStringLiteral("0 folders, 0 tags, 0 smart groups and 1 snippets imported.\n\n1 file failed."));
    // This alert was created without a parent and never shown, so the test has to delete it.
    delete partial;
}

TEST(ImportWindow, AnImportThatEndsAfterCancelReportsOnTheMainWindow) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillery.json"));
    exportTwoSnippets(path);
    QWidget mainWindow;
    mainWindow.show();
    // The provider captures the local `mainWindow` by reference, so it is reset at the end, before
    // that widget goes out of scope.
    MainWindowProvider::setProvider([&] { return &mainWindow; });

    // Cancel, and Escape or the close button (reject).
    for (const bool escape : {false, true}) {
        // A new library in each round, so the two snippets counted below come from that round's
        // import alone.
        TestLibrary library;
        // Allocated on the heap because its end differs by round: after Cancel it is deleted
        // before the outcome arrives, after reject() only once the outcome has been checked.
        auto* window = new QYImportWindowController(&mainWindow);
        window->setMode(5, path);
        // The outcome comes back through the main queue, so the sheet has ended by then.
        window->import();
        // An existing importer shows that the import was under way when the window is closed.
        ASSERT_TRUE(window->importer());
        if (escape)
            window->reject();
        else
            window->cancelButton()->click();
        EXPECT_FALSE(window->isVisible());
        // A closed window that still exists must not take the outcome either.
        if (!escape)
            delete window;
        // In the first round the import window no longer exists at this point, so the outcome has
        // to find its way without it.
        QMessageBox* alert = waitForAlert(&mainWindow);
        ASSERT_TRUE(alert) << "the outcome is shown on the main window";
        EXPECT_EQ(alert->informativeText(), QStringLiteral("1 folders, 1 tags, 0 smart groups and 2 snippets imported."));
        alert->buttons().first()->click();
        // Without this wait the second round could pick up the first round's alert.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !platform::SheetQueue::currentSheet(&mainWindow); }));
        library.settle();
        EXPECT_EQ(library.store->snippets().size(), 2) << "closing the sheet does not stop the import";
        if (escape)
            delete window;
    }
    MainWindowProvider::setProvider(nullptr);
}
