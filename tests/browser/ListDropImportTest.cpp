/*
 * Checks that a list view takes a drag of files and imports them. The helpers write real files
 * into a temporary directory and wrap their paths as URLs, since acceptance depends on what the
 * drag offers and on a library being open. The second test sends enter, move and drop to the
 * list's viewport in that order, comparing screenshots on the way, then waits for the import to
 * run and reads the result back from the store.
 */
#include "browser/QYContentListTableView.h"
#include "exchange/UI/DragImportHelper.h"
#include "tests/browser/BrowserTestSupport.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace browsertest;

namespace {

// The QFile closes when it goes out of scope, so the bytes are on disk before the caller gets the
// path. The directory must outlive every use of that path, because QTemporaryDir deletes its
// contents when destroyed.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// The caller keeps ownership: drag events hold just a raw pointer to the data, so the result must
// live until the last event has been handled.
std::unique_ptr<QMimeData> filesDrag(const QStringList& paths) {
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    mime->setUrls(urls);
    return mime;
}

} // namespace

TEST(ListDropImport, OnlyADragOfferingATextFileIsAcceptedWhileALibraryIsOpen) {
    QTemporaryDir files;
    const QString text = writeFile(files, QStringLiteral("notes.md"), "# notes\n");
    const QString image = writeFile(files, QStringLiteral("photo.png"), "\x89PNG");
    QYContentListTableView list;
    {
        // No library: nothing is accepted.
        EXPECT_FALSE(list.acceptsImportDrag(filesDrag({text}).get()));
    }
    FixtureStore store;
    struct Case {
        const char* name;
        QStringList paths;
        bool accepted;
    };
    const Case cases[] = {
        {"a text file", {text}, true},
        {"an image, then a text file", {image, text}, true},
        {"an image alone", {image}, false},
        {"no files", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.acceptsImportDrag(filesDrag(c.paths).get()), c.accepted) << c.name;
    // The path of a real text file offered as plain text carries no URLs, so it is refused.
    QMimeData plainText;
    plainText.setText(text);
    EXPECT_FALSE(list.acceptsImportDrag(&plainText));
}

TEST(ListDropImport, ADropImportsIntoUncategorizedWithoutASidebarSelection) {
    QTemporaryDir files;
    const QString text = writeFile(files, QStringLiteral("dropped.txt"), "dropped text");
    FixtureStore store;
    const int before = store.store->snippets().size();
    QYContentListTableView list;
    list.resize(300, 300);
    list.show();
    EXPECT_EQ(QYContentListTableView::dropTargetFolderUUID(), QYCategoryNode::UncategorizedUUID);

    const QPoint edge(1, 150);
    const QPoint middle(150, 150);
    // Taken before the drag as the baseline for the pixel comparisons during and after it.
    const QImage plain = list.grab().toImage();
    auto mime = filesDrag({text});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(list.isShowingOverlay());
    // The overlay is seen over the list: its border at the list's edge, the rows still showing
    // through in the middle.
    QDragMoveEvent move(QPoint(20, 20), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    const QImage during = list.grab().toImage();
    EXPECT_NE(during.pixelColor(edge), plain.pixelColor(edge));
    EXPECT_EQ(during.pixelColor(middle), plain.pixelColor(middle));

    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(list.isShowingOverlay());
    EXPECT_EQ(list.grab().toImage().pixelColor(edge), plain.pixelColor(edge));

    // The import starts a moment later and its sheet closes by itself once every file is in.
    ASSERT_TRUE(testsupport::waitUntil([&] { return list.dragImportHelper()->progressWindowController(); }));
    // Waiting for the sheet to go works only after it has been seen: before the import starts
    // there is no sheet either, so this wait alone would pass at once.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !list.dragImportHelper()->progressWindowController(); }));
    storetest::settle(*store.store);
    ASSERT_EQ(store.store->snippets().size(), before + 1);
    bool found = false;
    for (const QYSnippet::Ptr& snippet : store.store->snippets()) {
        if (snippet->title() == QStringLiteral("dropped")) {
            found = true;
            EXPECT_TRUE(snippet->parts().first()->content() == QStringLiteral("dropped text"));
        }
    }
    EXPECT_TRUE(found);
}
