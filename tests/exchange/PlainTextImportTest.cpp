/*
 * Checks that plain text files turn into snippets and that files which are not text are reported
 * instead of imported. The tests write files into a temporary folder, give their URLs to an
 * import, run either on a queue of their own or through runImport, and then compare what the
 * operation reports with what the library store holds. The text decoder and the splitting of
 * dragged URLs are tested on their own, without a library. Where a test runs the queue itself, it
 * waits for the operation and settles the library before reading the store.
 */
#include "exchange/DragImportSupport.h"
#include "exchange/PlainTextImportOperation.h"
#include "exchange/TextFileReader.h"
#include "tests/exchange/ImportTestSupport.h"

#include <gtest/gtest.h>

using namespace exchangetest;

TEST(PlainTextImport, ReadableFilesBecomeSnippetsAndUnreadableOnesAreListed) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    const QString b = dir.filePath(QStringLiteral("b.txt"));
    const QString c = dir.filePath(QStringLiteral("c.md"));
    writeFile(a, "one\r\ntwo");
    // The length is given because the first byte is NUL and a plain C string would end there:
    // three control bytes and the seven characters of " binary" make 10.
    writeFile(b, QByteArray("\x00\x01\x02 binary", 10));
    writeFile(c, "# title\n");
    TestLibrary library;
    auto folder = QYCategoryNode::folderNodeWithTitle(QStringLiteral("Work"));
    library.store->setRootFolderNodes({folder});

    // The handler holds this list by reference, so it is declared before the operation and read
    // only after the operation has finished.
    QList<qint64> progress;
    auto operation = std::make_shared<PlainTextImportOperation>(
        folder->UUID(), QList<QUrl>{QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)},
        [&progress](qint64 handled) { progress.append(handled); });
    platform::OperationQueue queue;
    queue.addOperation(operation);
    operation->waitUntilFinished();
    library.settle();

    EXPECT_TRUE(operation->success());
    EXPECT_EQ(operation->snippetsImported(), 2u);
    EXPECT_EQ(operation->failedURLs(), QList<QUrl>{QUrl::fromLocalFile(b)});
    // The count goes up for a failed file too: three URLs give 1, 2, 3 although only two become
    // snippets.
    EXPECT_EQ(progress, QList<qint64>({1, 2, 3}));
    EXPECT_TRUE(loggedText().contains(QStringLiteral("2 snippets imported and 1 failed to import.")));
    const auto imported = operation->imported();
    // Stops here on a wrong size, since the indexes 0 and 1 below would otherwise be out of range.
    ASSERT_EQ(imported.size(), 2);
    EXPECT_EQ(imported[0].second->title(), QStringLiteral("a"));
    EXPECT_EQ(imported[1].second->title(), QStringLiteral("c"));

    const auto first = byTitle(*library.store, QStringLiteral("a"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->folderUUID(), folder->UUID());
    EXPECT_EQ(first->parts().first()->content(), QStringLiteral("one\ntwo"));
    EXPECT_EQ(first->parts().first()->language()->identifier(), QStringLiteral("TextLexer"));
    EXPECT_EQ(byTitle(*library.store, QStringLiteral("c"))->parts().first()->language()->identifier(),
              QStringLiteral("MarkdownLexer"));
}

TEST(PlainTextImport, TitlesComeFromTheTrimmedNameAndLanguagesFromTheExtension) {
    QTemporaryDir dir;
    // Each file name is paired with the title it must give. The extension and the surrounding
    // spaces go, so "  notes  .txt" gives "notes". Where only spaces remain the default title is
    // used, and a name without a dot is kept whole.
    const QList<std::pair<QString, QString>> files = {
        {QStringLiteral("  notes  .txt"), QStringLiteral("notes")},
        {QStringLiteral("   .txt"), QStringLiteral("untitled snippet")},
        {QStringLiteral("Makefile"), QStringLiteral("Makefile")},
        {QStringLiteral("data.unknownext"), QStringLiteral("data")},
    };
    QList<QUrl> urls;
    for (const auto& file : files) {
        writeFile(dir.filePath(file.first), "x");
        urls.append(QUrl::fromLocalFile(dir.filePath(file.first)));
    }
    TestLibrary library;
    const auto outcome = runImport(library, QYImportMode::PlainText, urls, 0);
    ASSERT_TRUE(outcome.success);
    EXPECT_EQ(outcome.snippets, 4u);
    for (const auto& file : files) {
        const auto snippet = byTitle(*library.store, file.second);
        ASSERT_TRUE(snippet) << file.second.toStdString();
        EXPECT_EQ(snippet->folderUUID(), QYCategoryNode::UncategorizedUUID);
        // Neither a missing nor an unknown extension stops the import; both fall back to
        // TextLexer.
        if (file.first == QLatin1String("Makefile") || file.first.endsWith(QLatin1String(".unknownext"))) {
            EXPECT_EQ(snippet->parts().first()->language()->identifier(), QStringLiteral("TextLexer"));
        }
    }
}

TEST(PlainTextImport, ACancelledImportAddsNothing) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    TestLibrary library;
    auto operation = std::make_shared<PlainTextImportOperation>(
        QYCategoryNode::UncategorizedUUID,
        QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.txt")))});
    platform::OperationQueue queue;
    // The suspended queue holds the operation back, so cancel reaches it before it has started.
    // Without this the one small file could be imported first and the test would depend on timing.
    queue.setSuspended(true);
    queue.addOperation(operation);
    operation->cancel();
    queue.setSuspended(false);
    operation->waitUntilFinished();
    library.settle();
    EXPECT_FALSE(operation->success());
    EXPECT_TRUE(library.store->snippets().isEmpty());
}

TEST(PlainTextImport, TextIsFoundByMarkStrictUTF8OrTheCharsetDetector) {
    // A missing value means the bytes are not text, while empty input is text of length zero.
    // Arrays holding NUL bytes carry their length: 6 for the UTF-16 "hi" (two mark bytes and two
    // per letter), 3 for a, NUL, b. Some literals are split because a hex escape takes in all hex
    // digits that follow it, so the b of "bom" would be swallowed by the escape before it. The
    // single accented bytes in the French sentence are not valid UTF-8, which leaves that case to
    // the detector.
    const std::pair<QByteArray, std::optional<QString>> cases[] = {
        {QByteArray("plain"), QStringLiteral("plain")},
        {QByteArray("caf\xc3\xa9"), QStringLiteral("café")},
        {QByteArray("\xef\xbb\xbf"
                    "bom"),
         QStringLiteral("bom")},
        {QByteArray("\xff\xfeh\x00i\x00", 6), QStringLiteral("hi")},
        {QByteArray("Le caf\xe9 est tr\xe8s bon, merci beaucoup pour le d\xe9jeuner."),
         QStringLiteral("Le café est très bon, merci beaucoup pour le déjeuner.")},
        {QByteArray("a\x00"
                    "b",
                    3),
         std::nullopt},
        {QByteArray(), QString()},
    };
    for (const auto& [bytes, expected] : cases) {
        const auto text = textfilereader::decodeText(bytes);
        EXPECT_EQ(text.has_value(), expected.has_value()) << bytes.toHex().toStdString();
        // Compares only when both sides hold a value; a mismatch has been reported by the check
        // above, and dereferencing an empty optional would be undefined.
        if (text && expected) {
            EXPECT_EQ(*text, *expected) << bytes.toHex().toStdString();
        }
    }
    platform::Error error;
    EXPECT_FALSE(textfilereader::readTextFile(QStringLiteral("/nonexistent/file.txt"), &error));
    EXPECT_EQ(error.code(), 260);
}

TEST(DragImport, OnlyLocalFilesWithATextExtensionAreImportable) {
    // The Makefile has no extension and the https URL is not a local file, although its path ends
    // in .txt; both land in skipped together with the image.
    const auto split = dragimport::splitURLs({QUrl::fromLocalFile(QStringLiteral("/tmp/notes.md")),
                                              QUrl::fromLocalFile(QStringLiteral("/tmp/photo.png")),
                                              QUrl::fromLocalFile(QStringLiteral("/tmp/Makefile")),
                                              QUrl(QStringLiteral("https://example.com/a.txt")),
                                              QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    EXPECT_EQ(split.importable, QList<QUrl>({QUrl::fromLocalFile(QStringLiteral("/tmp/notes.md")),
                                             QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))}));
    EXPECT_EQ(split.skipped.size(), 3);
    EXPECT_EQ(split.skipped.first(), QUrl::fromLocalFile(QStringLiteral("/tmp/photo.png")));
    // The text changes as soon as the handled count reaches the total, so 0 of 0 already reads as
    // finalizing.
    EXPECT_EQ(dragimport::statusText(0, 3), QStringLiteral("Imported 0 out of 3 files…"));
    EXPECT_EQ(dragimport::statusText(3, 3), QStringLiteral("Finalizing…"));
    EXPECT_EQ(dragimport::statusText(0, 0), QStringLiteral("Finalizing…"));
}

TEST(PlainTextImport, FilesThatAreNotTextMakeTheImportFailOrPartlyFail) {
    const NotTextAndTextFiles files;
    const QString& archive = files.archive;
    const QString& text = files.text;

    {
        TestLibrary library;
        const auto outcome = runImport(library, QYImportMode::PlainText, {QUrl::fromLocalFile(archive)}, 0);
        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(outcome.snippets, 0u);
        EXPECT_EQ(outcome.error.localizedDescription(),
                  QStringLiteral("The file “bundle.zip” couldn’t be opened because the text encoding of its "
                                 "contents can’t be determined."));
    }
    {
        // One good file is enough for success. The error is still filled, now with code 372, and
        // its suggestion wraps the message of the file that failed.
        TestLibrary library;
        const auto outcome = runImport(library, QYImportMode::PlainText,
                                       {QUrl::fromLocalFile(text), QUrl::fromLocalFile(archive)}, 0);
        EXPECT_TRUE(outcome.success);
        EXPECT_EQ(outcome.snippets, 1u);
        EXPECT_EQ(outcome.error.code(), 372);
        EXPECT_EQ(outcome.error.localizedRecoverySuggestion(),
                  QStringLiteral("1 snippet was successfully imported, but 1 file couldn’t be imported due to the "
                                 "following error: The file “bundle.zip” couldn’t be opened because the text "
                                 "encoding of its contents can’t be determined."));
        EXPECT_TRUE(byTitle(*library.store, QStringLiteral("notes")));
    }
}
