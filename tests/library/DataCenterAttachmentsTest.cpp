/*
 * Drives the attachment side of QYDataCenter on real files in temporary folders: taking files in,
 * reusing stored ones, and opening a library whose attachment index can't be parsed. Most stores
 * open a copy of a fixture library that holds one attachment, which is where the expected counts
 * start. Tests that check what was saved call settle() and then tick(), and then read the package
 * again from disk instead of asking the store.
 */
#include "tests/library/LibraryStoreTestSupport.h"
#include "tests/library/TestModelEnvironment.h"

#include "platform/foundation/Error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

using namespace storetest;

namespace {

// The name of the fixture's one attachment, used both as a file in Database/Attachments and as an
// entry in the list read back.
const QString kFixtureAttachment = QStringLiteral("AF000000-0000-4000-8000-0000000000AF.png");

QUrl writeFileSized(const QTemporaryDir& dir, const QString& name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // EXPECT and not ASSERT, because googletest's ASSERT macros can't be used in a function that
    // returns a value.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.resize(size); // sparse: the size without the disk space
    return QUrl::fromLocalFile(path);
}

// The bytes may still be buffered after write(). The QFile closes on return, which flushes them
// before the caller uses the URL.
QUrl writeFileWith(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QUrl::fromLocalFile(path);
}

} // namespace

// A good file comes first in each call and a refused one second, so an intake that stored files as
// it went would leave the good one behind and raise the count from 1 to 2.
TEST(DataCenterAttachments, IntakeAddsNothingWhenAnyFileIsRefused) {
    ScopedTestEnvironment environment;
    QTemporaryDir library;
    QTemporaryDir files;
    // Declared after the temporary folders, so the store is destroyed first, while its library
    // folder still exists.
    QYDataCenter store(copyFixture(library));
    const QUrl good = writeFileWith(files, QStringLiteral("good.txt"), "good");

    struct Case {
        const char* name;
        QUrl second;
        QString domain;
        qint64 code;
    };
    // Refusals by the file system carry the POSIX domain with its errno value, and the
    // application's own rules carry the Quillery domain. The size case is 100,000,001 bytes, one
    // above the limit.
    const Case cases[] = {
        {"not a file URL", QUrl(QStringLiteral("https://example.com/a.txt")), QStringLiteral("Quillery"),
         289},
        {"a folder", QUrl::fromLocalFile(files.path()), platform::Error::PosixDomain, EISDIR},
        {"missing", QUrl::fromLocalFile(files.filePath(QStringLiteral("gone.txt"))),
         platform::Error::PosixDomain, ENOENT},
        {"one byte over the limit", writeFileSized(files, QStringLiteral("big.bin"), 100000001),
         QStringLiteral("Quillery"), 290},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new error for each case, so a domain or code left from the case before can't satisfy
        // the checks.
        platform::Error error;
        EXPECT_FALSE(store.createAttachmentFiles({good, c.second}, {}, &error));
        EXPECT_EQ(error.domain(), c.domain);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(store.attachments().size(), 1);
    }

    platform::Error error;
    store.createAttachmentFiles({QUrl(QStringLiteral("https://example.com"))}, {}, &error);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Failed to add attachment."));
    EXPECT_EQ(error.localizedRecoverySuggestion(), QStringLiteral("The selected item is not a valid file."));
    // Reuses the error from the call above, so a new failure has to replace the earlier
    // suggestion.
    store.createAttachmentFiles({writeFileSized(files, QStringLiteral("big2.bin"), 100000001)}, {}, &error);
    EXPECT_EQ(error.localizedRecoverySuggestion(),
              QStringLiteral("The selected file exceeds the size limit of 100 MB."));
}

TEST(DataCenterAttachments, IntakeReusesStoredFilesByChecksumAndAcceptsTheLimitExactly) {
    ScopedTestEnvironment environment;
    QTemporaryDir library;
    QTemporaryDir files;
    const QString path = copyFixture(library);
    QYDataCenter store(path);
    // Fetched before the intake, to show later that the very same object is handed back.
    const QYAttachmentFile::Ptr stored = store.attachments().first();

    // Same bytes as the stored attachment under another name, so only the content can lead to the
    // match.
    const QUrl same =
        writeFileWith(files, QStringLiteral("copy.png"),
                      readFile(path + QStringLiteral("/Database/Attachments/") + kFixtureAttachment));
    const QUrl fresh = writeFileWith(files, QStringLiteral("fresh.txt"), "fresh");
    const QUrl limit = writeFileSized(files, QStringLiteral("limit.bin"), 100000000);
    platform::Error error;
    // Four files go in and the library grows from 1 to 4: the copy is matched to the stored file,
    // while fresh, fresh again and limit are each added.
    const auto pairs = store.createAttachmentFiles({same, fresh, fresh, limit}, {}, &error);
    ASSERT_TRUE(pairs) << qPrintable(error.localizedDescription());
    ASSERT_EQ(pairs->size(), 4);
    // The result keeps the order of the input and pairs each source URL with its attachment.
    EXPECT_EQ((*pairs)[0].first, same);
    EXPECT_EQ((*pairs)[0].second, stored);
    // The same new file twice in one call: two files, compared only with the library's.
    EXPECT_NE((*pairs)[1].second, (*pairs)[2].second);
    EXPECT_EQ((*pairs)[1].second->checksum(), (*pairs)[2].second->checksum());
    // Exactly 100,000,000 bytes is still accepted, so the limit itself is allowed.
    EXPECT_EQ((*pairs)[3].second->bytes(), 100000000);
    EXPECT_EQ(store.attachments().size(), 4);
    EXPECT_TRUE((*pairs)[1].second->filename().endsWith(QStringLiteral(".txt")));

    settle(store);
    tick(store);
    const auto saved = LibraryPackage::readAttachmentFiles(readPackage(path));
    EXPECT_EQ(saved.size(), 4);
    EXPECT_EQ(readFile(path + QStringLiteral("/Database/Attachments/") + (*pairs)[1].second->filename()),
              QByteArray("fresh"));
}

TEST(DataCenterAttachments, AnUnreadableIndexIsToldApartAndItsFilesKeepTheirRecords) {
    ScopedTestEnvironment environment;
    QTemporaryDir library;
    const QString path = copyFixture(library);
    QFile index(path + QStringLiteral("/Database/attachments.json"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The JSON stops before the first value, so the index exists but can't be parsed.
    index.write("[{\"filename\": ");
    // Closed by hand, because the object lives to the end of the test and the store must find the
    // bytes on disk.
    index.close();

    QYDataCenter store(path);
    // The empty list alone would look like a library without attachments, and the flag is what
    // tells the two apart.
    EXPECT_TRUE(store.attachments().isEmpty());
    EXPECT_TRUE(store.attachmentsIndexUnreadable());

    // Adding a file makes the store save while it knows nothing of the fixture's attachment, the
    // moment at which that record could be lost.
    store.addAttachment(
        QYAttachmentFile::create(QStringLiteral("B0000000-0000-4000-8000-0000000000B0.txt"), "new"));
    settle(store);
    tick(store);
    QStringList names;
    for (const auto& file : LibraryPackage::readAttachmentFiles(readPackage(path)))
        names.append(file->filename());
    // Sorted so that the check doesn't depend on the order of the records: AF comes before B0.
    names.sort();
    EXPECT_EQ(names,
              QStringList({kFixtureAttachment, QStringLiteral("B0000000-0000-4000-8000-0000000000B0.txt")}));
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("/Database/Attachments/") + kFixtureAttachment));

    // A package without an index is no unreadable index.
    QTemporaryDir other;
    // Nothing exists at this path yet, so there is no index to fail on and the flag has to stay
    // false.
    QYDataCenter empty(other.filePath(QStringLiteral("new.quillerylibrary")));
    EXPECT_FALSE(empty.attachmentsIndexUnreadable());
}
