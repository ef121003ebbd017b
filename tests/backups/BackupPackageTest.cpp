/*
 * Checks the parts a backup package is made of, without a manager: the digest over a file tree,
 * the strict reading of the metadata record, the package's name and the writing of the whole
 * package. Trees are built in memory or read lazily from a temporary folder, and the same digest
 * is followed from the tree into the metadata and on to the copy on disk. Failures are brought
 * about by replacing the file write operations for the length of a scope. Snapshots of the target
 * folder before and after then show whether a failed write left any trace.
 */
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "backups/BackupFile.h"
#include "backups/FileWrapperContentDigest.h"
#include "backups/WritableBackupFile.h"
#include "tests/backups/BackupTestSupport.h"
#include "tests/common/FailingFileWriteOperations.h"
#include "tests/common/TestSupport.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using platform::FileWrapper;
using namespace backuptest;

namespace {

// The MD5 of zero bytes, which is the digest of a tree that holds no regular file's contents.
const QString EmptyMD5 = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");

// The name is set before the wrapper joins a folder, because the parent lists its children by it.
FileWrapper::Ptr file(const QByteArray& bytes, const QString& name) {
    FileWrapper::Ptr wrapper = FileWrapper::makeRegularFile(bytes);
    wrapper->setPreferredFilename(name);
    return wrapper;
}

// The children must already carry their names, as those made by file() and folder() do.
FileWrapper::Ptr folder(const QString& name, const QList<FileWrapper::Ptr>& children = {}) {
    FileWrapper::Ptr wrapper = FileWrapper::makeDirectory();
    wrapper->setPreferredFilename(name);
    for (const FileWrapper::Ptr& child : children)
        wrapper->addFileWrapper(child);
    return wrapper;
}

// Hexadecimal in lower case, the form contentDigest() returns, so that the two can be compared as
// text.
QString md5(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

// Neither folder names nor link names and targets go into the digest. A link may even be the root
// of the tree, and it is not followed.
TEST(ContentDigest, TreesWithoutFileContentsDigestAsEmptyInput) {
    const FileWrapper::Ptr link = FileWrapper::makeSymbolicLink(QStringLiteral("/etc/passwd"));
    const FileWrapper::Ptr nested =
        folder(QStringLiteral("a"), {folder(QStringLiteral("b"), {folder(QStringLiteral("c"))}),
                                     FileWrapper::makeSymbolicLink(QStringLiteral("x"))});
    for (const FileWrapper::Ptr& tree : {FileWrapper::makeDirectory(), nested, link})
        EXPECT_EQ(contentDigest(*tree), EmptyMD5);
}

TEST(ContentDigest, FollowsContentsInNameOrderOnly) {
    // Upper case sorts before lower case: "Database" before "identifier".
    const FileWrapper::Ptr tree = folder(
        QStringLiteral("main.quillerylibrary"),
        {file("id", QStringLiteral("identifier")),
         folder(QStringLiteral("Database"), {file("B", QStringLiteral("b")), file("A", QStringLiteral("a"))}),
         file("v", QStringLiteral("version.plist"))});
    // The contents are joined in sorted order at each level, whatever order the children were
    // added in: "A" and "B" from Database, then "id", then "v".
    EXPECT_EQ(contentDigest(*tree), md5("ABidv"));

    // Renaming a file without changing the name order keeps the digest; swapping contents does not.
    const FileWrapper::Ptr renamed =
        folder(QStringLiteral("x"), {file("A", QStringLiteral("a1")), file("B", QStringLiteral("b"))});
    const FileWrapper::Ptr original =
        folder(QStringLiteral("x"), {file("A", QStringLiteral("a")), file("B", QStringLiteral("b"))});
    const FileWrapper::Ptr swapped =
        folder(QStringLiteral("x"), {file("B", QStringLiteral("a")), file("A", QStringLiteral("b"))});
    // Both trees feed "AB" to the digest, while the swapped one feeds "BA". A changed digest thus
    // tells of changed contents or order, but an equal one does not prove equal names.
    EXPECT_EQ(contentDigest(*renamed), contentDigest(*original));
    EXPECT_NE(contentDigest(*swapped), contentDigest(*original));
}

TEST(ContentDigest, EqualsPythonsOverTheFixtureAndLeavesLazyFilesUnloaded) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("main.quillerylibrary"));
    // The fixture is copied first, because the link added next must not end up in the shared
    // fixture.
    ASSERT_TRUE(
        FileWrapper::readFromPath(testsupport::fixturePath(QStringLiteral("library/Fixture.quillerylibrary")),
                                  FileWrapper::ReadImmediately)
            ->writeToPath(path));
    // A link inside the tree is skipped by both.
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/hostname"), path + QStringLiteral("/Database/zz-link")));

    const FileWrapper::Ptr lazy = FileWrapper::readFromPath(path, FileWrapper::ReadLazily);
    ASSERT_TRUE(lazy);
    const QString digest = contentDigest(*lazy);
    // A second, separate way of computing the digest from the files on disk guards against a
    // mistake that contentDigest() would repeat on both sides of a comparison.
    EXPECT_EQ(digest, pythonDigest(path));
    EXPECT_EQ(digest, contentDigest(*FileWrapper::readFromPath(path, FileWrapper::ReadImmediately)));
    // The digest reads each file without keeping its bytes in the wrapper. A large library can
    // therefore be digested without holding all of it in memory.
    EXPECT_FALSE(lazy->childNamed(QStringLiteral("identifier"))->contentsLoaded());
}

TEST(BackupMetadata, ReadsOnlyTheExactRecord) {
    // Most cases below change one value of this record, so each refusal has one cause. The text 42
    // occurs only in the count, which makes the plain replacement hit nothing else.
    const QByteArray valid =
        R"({"filename":"main.quillerylibrary","snippetsCount":42,"dateCreated":700000000.5,)"
        R"("source":"manual","hash":"0123456789abcdef0123456789abcdef"})";
    struct Case {
        const char* name;
        QByteArray json;
        bool reads;
    };
    // replace() changes the array it is called on, so each case works on its own copy of the valid
    // record. Types are not converted: a count must be a whole number and a date a number of
    // seconds, while an unknown key is passed over.
    const QList<Case> cases = {
        {"valid", valid, true},
        {"extra key",
         R"({"filename":"a.quillerylibrary","snippetsCount":1,"dateCreated":1,"source":"automatic",)"
         R"("hash":"h","extra":[1,2]})",
         true},
        {"ISO date", QByteArray(valid).replace("700000000.5", "\"2023-03-08T10:13:20Z\""), false},
        {"capitalised source", QByteArray(valid).replace("\"manual\"", "\"Manual\""), false},
        {"unknown source", QByteArray(valid).replace("\"manual\"", "\"cloud\""), false},
        {"missing hash", R"({"filename":"a","snippetsCount":1,"dateCreated":1,"source":"manual"})", false},
        {"fractional count", QByteArray(valid).replace("42", "4.5"), false},
        {"count as text", QByteArray(valid).replace("42", "\"42\""), false},
        {"not JSON", "{filename", false},
        {"array", "[]", false},
        // The file name is joined to the backup's path: only one plain component reads.
        {"file name with a slash", QByteArray(valid).replace("main.quillerylibrary", "../../x"), false},
        {"file name ..", QByteArray(valid).replace("main.quillerylibrary", ".."), false},
        {"empty file name", QByteArray(valid).replace("main.quillerylibrary", ""), false},
        {"file name with NUL", QByteArray(valid).replace("main.quillerylibrary", "a\\u0000b"), false},
    };
    for (const Case& c : cases) {
        platform::Error error;
        const std::optional<BackupMetadata> meta = BackupMetadata::decode(c.json, &error);
        EXPECT_EQ(meta.has_value(), c.reads) << c.name;
        // A refused record must also come with an error, since a caller may have nothing else to
        // show.
        if (!c.reads) {
            EXPECT_FALSE(error.isNull()) << c.name;
        }
    }
    const BackupMetadata meta = *BackupMetadata::decode(valid);
    EXPECT_EQ(meta.snippetsCount, 42);
    EXPECT_EQ(meta.source, BackupSource::manual);
    // 700000000.5 seconds are 8101 days and 73600.5 seconds after the start of 2001 in UTC, which
    // is 20:26:40.5 on 8 March 2023. The half second survives the reading.
    EXPECT_EQ(meta.dateCreated, QDateTime(QDate(2023, 3, 8), QTime(20, 26, 40, 500), QTimeZone::utc()));
}

TEST(BackupMetadata, EncodesCompactWithTheDateAsSecondsSince2001) {
    BackupMetadata meta{QStringLiteral("main.quillerylibrary"), 3,
                        BackupMetadata::dateFromSecondsSinceReferenceDate(700000000), BackupSource::migrated,
                        QStringLiteral("abc")};
    const QByteArray json = meta.encodedJSON();
    // None of the values has a space or line break in it, so one found here could only come from
    // indented output.
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_FALSE(json.contains(' '));
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // QJsonObject gives its keys sorted, so this checks which keys are present and not the order
    // they were written in.
    EXPECT_EQ(object.keys(), (QStringList{"dateCreated", "filename", "hash", "snippetsCount", "source"}));
    EXPECT_EQ(object.value("dateCreated").toDouble(), 700000000.0);
    EXPECT_EQ(object.value("source").toString(), "migrated");
    // Reports carry the date as ISO text, unlike the record, which stores it as a number and
    // refuses such text when read.
    EXPECT_EQ(meta.reportProperties().value("dateCreated"), "2023-03-08T20:26:40Z");
}

TEST(WritableBackupFile, NamesThePackageFromTheLocaleDate) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Without a time zone the value is local time, so the expected names hold whatever zone the
    // test runs in.
    const QDateTime date(QDate(2026, 12, 13), QTime(6, 39, 3)); // local time
    struct Case {
        QString filename;
        BackupSource source;
        QString expected;
    };
    const QList<Case> cases = {
        {"main.quillerylibrary", BackupSource::automatic,
         "main 12-13-26, 6-39-03 AM (automatic).quillery-backup"},
        {"work.quillerylibrary", BackupSource::manual, "work 12-13-26, 6-39-03 AM (manual).quillery-backup"},
        // Only the date text is changed: the library's own colon stays.
        {"a:b.quillerylibrary", BackupSource::migrated,
         "a:b 12-13-26, 6-39-03 AM (migrated).quillery-backup"},
    };
    for (const Case& c : cases) {
        // The name depends on the metadata and the locale alone, so no tree is needed here.
        WritableBackupFile backup{{c.filename, 1, date, c.source, "h"}, nullptr, std::nullopt};
        EXPECT_EQ(backup.fileName(us), c.expected);
    }
    // This is the text before it is made fit for a file name. Its slashes would split the path, so
    // fileName() turns them and the colons into hyphens: "12-13-26, 6-39-03 AM".
    EXPECT_EQ(WritableBackupFile::formattedDate(date, us), "12/13/26, 6:39:03 AM");
}

TEST(WritableBackupFile, WritesAWholePackageThatReadsBack) {
    QTemporaryDir dir;
    const FileWrapper::Ptr package =
        folder(QStringLiteral("work.quillerylibrary"), {file("id", QStringLiteral("identifier"))});
    // The metadata is made once, outside the loop. Both rounds therefore share a date and so a
    // package name, which is what makes the second write a replacement.
    BackupMetadata meta{QStringLiteral("work.quillerylibrary"), 2, QDateTime::currentDateTimeUtc(),
                        BackupSource::manual, contentDigest(*package)};

    for (const bool withJSON : {false, true}) {
        // The exported JSON is optional, and without it the package has no library.json at all
        // rather than an empty one.
        WritableBackupFile backup{meta, package, withJSON ? std::optional<QByteArray>("{}") : std::nullopt};
        platform::Error error;
        ASSERT_TRUE(backup.write(dir.path(), &error)) << userDescription(error).toStdString();
        const QString path = dir.filePath(backup.fileName());
        // Written twice under one name: the second replaces the first.
        EXPECT_EQ(entryNames(dir.path()), QStringList{backup.fileName()});
        EXPECT_EQ(entryNames(path), withJSON
                                        ? (QStringList{"library.json", "meta.json", "work.quillerylibrary"})
                                        : (QStringList{"meta.json", "work.quillerylibrary"}));
        EXPECT_EQ(readFile(path + "/work.quillerylibrary/identifier"), "id");
        const std::optional<BackupFile> read = BackupFile::fromContentsOf(path);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->meta.hash, meta.hash);
        EXPECT_EQ(read->packageURL(), path + "/work.quillerylibrary");
        // The tree is left as it was given.
        EXPECT_TRUE(package->filename().isEmpty());
        EXPECT_EQ(package->preferredFilename(), QStringLiteral("work.quillerylibrary"));
    }
}

// The name in the metadata is valid here, so it is the tree's own name that is refused. That name
// becomes a path inside the package, and "../escape" would put the copy outside it.
TEST(WritableBackupFile, RefusesAPackageWithoutAPlainName) {
    QTemporaryDir dir;
    for (const QString& name : {QString(), QStringLiteral("../escape"), QStringLiteral("..")}) {
        FileWrapper::Ptr package = FileWrapper::makeDirectory();
        package->setPreferredFilename(name);
        WritableBackupFile backup{{QStringLiteral("main.quillerylibrary"), 1, QDateTime::currentDateTimeUtc(),
                                   BackupSource::manual, "h"},
                                  package,
                                  std::nullopt};
        platform::Error error;
        EXPECT_FALSE(backup.write(dir.path(), &error));
        EXPECT_EQ(error.code(), 259);
        EXPECT_TRUE(entryNames(dir.path()).isEmpty());
    }
    // Hidden entries are counted as well, so an unfinished package under a dotted name would show
    // up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).size(), 0);
}

namespace {

// A library package on disk, read lazily, with one file changed in memory since: `files` regular
// files in two folders (non-ASCII names among them), a link and an empty folder.
FileWrapper::Ptr packageOnDisk(const QString& path, int files) {
    // Odd numbers go to Snippets and even ones to Attachments, and each seventh file from 0 on
    // gets the accented name. File 3 holds "3333": the number repeated once more than its value,
    // so contents and sizes differ from file to file.
    for (int index = 0; index < files; ++index)
        writeFile(path + (index % 2 ? "/Database/Snippets/" : "/Database/Attachments/") +
                      QString::fromUtf8(index % 7 ? "s%1.data" : "\xc3\xa9t\xc3\xa9 %1.data").arg(index),
                  QByteArray::number(index).repeated(index + 1));
    writeFile(path + "/identifier", "id");
    QDir().mkpath(path + "/Database/Empty");
    QFile::link("identifier", path + "/link");
    // Read before the change below, so the tree says "changed" where the file on disk still says
    // "id". A copy made from the disk instead of the tree would be noticed.
    FileWrapper::Ptr package = FileWrapper::readFromPath(path);
    package->setPreferredFilename(QStringLiteral("work.quillerylibrary"));
    package->removeChildNamed(QStringLiteral("identifier"));
    package->addFileWrapper(file("changed", QStringLiteral("identifier")));
    return package;
}

} // namespace

// The copy reads each file once and digests what it writes: the digest is the tree's, the copy
// the tree as it stands (the change in memory, not the file on disk), and a write that fails at
// any step leaves the backup that was there and nothing hidden beside it. A package of many
// files is synced with one sync of the file system, a small one file by file.
TEST(WritableBackupFile, CopiesWhatItDigestsAndAppearsOnlyWhole) {
    QTemporaryDir dir;
    const QString backups = dir.filePath("backups");
    QDir().mkpath(backups);
    // One size lies above the 64 files at which the way of syncing changes and one below, so both
    // ways are run.
    for (const int files : {100, 3}) {
        const QString source = dir.filePath(QStringLiteral("work-%1.quillerylibrary").arg(files));
        const FileWrapper::Ptr package = packageOnDisk(source, files);
        // Taken from the tree before anything is written. The metadata below has an empty hash on
        // purpose: writeDigesting() has to find the digest while copying and put it into the
        // record itself.
        const QString digest = contentDigest(*package);
        WritableBackupFile backup{{QStringLiteral("work.quillerylibrary"), 2, QDateTime::currentDateTimeUtc(),
                                   BackupSource::manual, QString()},
                                  package,
                                  std::nullopt};
        // The JSON is asked for during the write through a function that can fail, unlike write(),
        // which is given the finished bytes.
        const auto json = [](platform::Error*) { return std::optional<QByteArray>("{}"); };
        platform::Error error;
        ASSERT_EQ(backup.writeDigesting(backups, json, &error), digest)
            << userDescription(error).toStdString();
        const QString path = backups + "/" + backup.fileName();
        // Starts from what is on disk and then corrects the entries where the copy must differ.
        auto expected = snapshotTree(source);
        expected["identifier"] = "F:changed";
        // The link was made with a relative target, so in the copy it leads to the copy's own
        // identifier and not back to the source library.
        expected["link"] = "L:" + QFile::encodeName(path + "/work.quillerylibrary/identifier");
        EXPECT_EQ(snapshotTree(path + "/work.quillerylibrary"), expected);
        EXPECT_EQ(readFile(path + "/library.json"), "{}");
        // The record on disk holds the digest that was found, although the metadata passed in had
        // none.
        EXPECT_EQ(BackupFile::fromContentsOf(path)->meta.hash, digest);
        // Copying must not load the files into the tree either, or a backup would need as much
        // memory as the library is large.
        for (const FileWrapper::Ptr& child : package->children())
            if (child->filename() == QLatin1String("Database"))
                EXPECT_FALSE(child->children().first()->children().first()->contentsLoaded());

        // A finished package is in place by now, so each failure below happens while replacing it
        // and the snapshot shows whether the old one survived.
        const auto before = snapshotTree(backups);
        struct Case {
            const char* what;
            std::function<void(FailingFileWriteOperations&)> arrange;
        };
        // With 3 files the contents come to 1 + 2 + 3 + 7 = 13 bytes, which fit into the budget of
        // 40; it is the metadata record that goes beyond it. With 100 files the contents alone do.
        const Case cases[] = {
            {"disk full while copying", [](auto& ops) { ops.byteBudget = 40; }},
            {"sync fails",
             [files](auto& ops) { (files > 64 ? ops.failFileSystemSync : ops.failSync) = true; }},
            {"exchange fails", [](auto& ops) { ops.failExchange = true; }},
            {"no exchange, rename fails",
             [](auto& ops) {
                 // Renaming is the way taken when the file system cannot exchange two entries, so
                 // both flags are needed to reach its failure.
                 ops.exchangeUnsupported = true;
                 ops.failRename = true;
             }},
        };
        for (const Case& c : cases) {
            // The flags and the byte budget belong to the object, so each case gets a new one and
            // the failures do not add up.
            auto failing = std::make_shared<FailingFileWriteOperations>();
            c.arrange(*failing);
            // The replacement lasts until the end of this round, and the calls after the loop run
            // on the real operations again.
            ScopedFileWriteOperations scoped(failing);
            EXPECT_FALSE(backup.writeDigesting(backups, json, &error)) << c.what;
            EXPECT_FALSE(error.isNull()) << c.what;
            EXPECT_EQ(snapshotTree(backups), before) << c.what;
        }
        // The JSON could not be made: nothing is written either.
        const auto noJSON = [](platform::Error* jsonError) {
            *jsonError = platform::Error::fromErrno(EIO, QStringLiteral("library.json"));
            return std::optional<QByteArray>();
        };
        // The function's own error has to reach the caller unchanged, here EIO.
        EXPECT_FALSE(backup.writeDigesting(backups, noJSON, &error));
        EXPECT_EQ(error.code(), EIO);
        // Without exchange the old package is set aside, replaced, then removed.
        {
            auto noExchange = std::make_shared<FailingFileWriteOperations>();
            noExchange->exchangeUnsupported = true;
            ScopedFileWriteOperations scoped(noExchange);
            EXPECT_EQ(backup.writeDigesting(backups, json, &error), digest);
        }
        // The tree, the metadata and its date are the same as in the first write, so the replaced
        // package equals the old one and nothing set aside remains.
        EXPECT_EQ(snapshotTree(backups), before);
        // A file gone from disk since the tree was read fails the copy.
        QFile::remove(source + "/Database/Snippets/s1.data");
        EXPECT_FALSE(backup.writeDigesting(backups, json, &error));
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(snapshotTree(backups), before);
        // Clears the way for the next size, whose package could get the same name if it is made
        // within the same second.
        QDir(path).removeRecursively();
    }
}

// Equality looks at the URL alone: the two differ in their snippet count and are still equal. Code
// that needs to notice changed metadata has to compare it separately.
TEST(BackupFile, DescribesAndComparesByURL) {
    const BackupFile a{"/b/one",
                       {"main.quillerylibrary", 42, BackupMetadata::dateFromSecondsSinceReferenceDate(0),
                        BackupSource::manual, "h"}};
    BackupFile b = a;
    b.meta.snippetsCount = 1;
    EXPECT_EQ(a, b);
    // Zero seconds since the reference date is midnight UTC on 1 January 2001, and the description
    // is given in UTC whatever the local zone.
    EXPECT_EQ(a.description(), "main.quillerylibrary 2001-01-01 00:00:00 +0000 (42 snippets)");
    // A path with nothing there gives no value, so the result has to be checked before it is used.
    EXPECT_FALSE(BackupFile::fromContentsOf("/nonexistent/backup"));
}
