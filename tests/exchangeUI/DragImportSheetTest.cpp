/*
 * Drives a drag import from dropped file URLs to stored snippets and watches the progress sheet on
 * the way. The import finishes while the event loop runs, so the tests wait for a visible state
 * and then settle the library before counting snippets. A sheet with rejected files stays until
 * its button is clicked, and one without closes by itself. The overlay shown over a drop target is
 * tested separately.
 */
#include "QuilleryKit/Logging/Logger.h"
#include "exchange/UI/DragImportHelper.h"
#include "exchange/UI/DragImportOverlayWindowController.h"
#include "tests/exchange/ExchangeTestSupport.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringListModel>

#include <gtest/gtest.h>

using namespace exchangetest;

TEST(DragImportSheet, AFileThatIsNotTextIsListedAndTheButtonReadsFinish) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("notes.md")), "# notes\n");
    // The byte 0x89 cannot begin a UTF-8 sequence, which makes this file the one the import has to
    // reject.
    writeFile(dir.filePath(QStringLiteral("photo.png")), "\x89PNG");
    TestLibrary library;
    DragImportHelper helper;
    helper.importItems({QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes.md"))),
                        QUrl::fromLocalFile(dir.filePath(QStringLiteral("photo.png")))},
                       QYCategoryNode::UncategorizedUUID);
    auto* sheet = helper.progressWindowController();
    ASSERT_TRUE(sheet);
    // A second drop while the sheet is up is ignored.
    helper.importItems({QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes.md")))},
                       QYCategoryNode::UncategorizedUUID);
    EXPECT_EQ(helper.progressWindowController(), sheet);
    // The match is literal, so this text must stay identical to the logged message.
    EXPECT_TRUE(loggedText().contains(
        QStringLiteral("Cannot start drag-import becase there is already an import session!")));

    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->completeBox()->isVisible(); }));
    // The list names rejected files by full path. The imported notes.md must not appear in it.
    EXPECT_EQ(sheet->arrayController()->stringList(), QStringList{dir.filePath(QStringLiteral("photo.png"))});
    EXPECT_EQ(sheet->abortButton()->text(), QStringLiteral("Finish"));
    EXPECT_FALSE(sheet->progressIndicator()->isVisible());
    library.settle();
    // One snippet also confirms that the ignored second drop added nothing. The assertion stops
    // the test before first() could run on an empty list.
    ASSERT_EQ(library.store->snippets().size(), 1);
    EXPECT_EQ(library.store->snippets().first()->title(), QStringLiteral("notes"));

    sheet->abortButton()->click();
    // The helper lets go of the sheet some time after the click, so the sheet pointer must not be
    // used from here on.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !helper.progressWindowController(); }));
}

TEST(DragImportSheet, ASheetWhoseFilesAllImportClosesByItself) {
    QTemporaryDir dir;
    QList<QUrl> urls;
    for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}) {
        writeFile(dir.filePath(name), "text");
        urls.append(QUrl::fromLocalFile(dir.filePath(name)));
    }
    TestLibrary library;
    DragImportHelper helper;
    helper.importItems(urls, QYCategoryNode::UncategorizedUUID);
    // Checked before waiting, because the wait below would succeed at once if no sheet had ever
    // appeared.
    ASSERT_TRUE(helper.progressWindowController());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !helper.progressWindowController(); }));
    library.settle();
    EXPECT_EQ(library.store->snippets().size(), 3);
}

TEST(DragImportSheet, TheOverlayLetsMouseEventsThroughAndCoversTheView) {
    QWidget view;
    view.resize(300, 200);
    view.show();
    DragImportOverlayWindowController overlay;
    overlay.showOver(&view);
    EXPECT_TRUE(overlay.window()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The view's rect starts at 0,0, so the overlay is placed in the view's own coordinates and
    // not in those of the screen.
    EXPECT_EQ(overlay.window()->geometry(), view.rect());
    EXPECT_TRUE(overlay.window()->styleSheet().contains(QStringLiteral("border")));
    view.resize(400, 250);
    // Delivers queued events, so that the overlay has followed the view's new size before it is
    // measured.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(overlay.window()->size(), QSize(400, 250));
    overlay.hide();
    EXPECT_TRUE(overlay.window()->isHidden());
}
