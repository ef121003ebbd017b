/*
 * Checks saves that write just the changed entries of a tree into a package already on disk, where
 * a whole write would replace the package folder. A save stages the new files in a folder beside
 * the package, writes a commit record there and then moves the files in. Once the record exists
 * the next writer has to finish the save; without it the staged files are dropped. The tests
 * compare results with a whole write of the same tree, count operations, make single steps fail,
 * lay out leftovers by hand and kill real writers.
 */
#include "platform/foundation/FileWrapper.h"
#include "tests/common/FailingFileWriteOperations.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::FileWrapper;

namespace {

// WithNameUpdating makes the tree take the saved package as its origin, so the same tree can be
// changed and saved again, and the next save sees just what changed since.
constexpr FileWrapper::WritingOptions kInPlace =
    FileWrapper::Atomic | FileWrapper::WithNameUpdating | FileWrapper::ChangesInPlace;

ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

QStringList siblingsOf(const QString& path) {
    const QFileInfo info(path);
    QStringList names = info.dir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(info.fileName());
    return names;
}

// A package-like tree: a top-level identifier and a folder of `count` files.
FileWrapper::Ptr makeTree(int count) {
    FileWrapper::Ptr snippets = FileWrapper::makeDirectory();
    snippets->setPreferredFilename(QStringLiteral("Snippets"));
    for (int index = 0; index < count; ++index)
        snippets->addRegularFile(QByteArray("snippet ") + QByteArray::number(index),
                                 QStringLiteral("%1.data").arg(index));
    FileWrapper::Ptr database = FileWrapper::makeDirectory({snippets});
    database->setPreferredFilename(QStringLiteral("Database"));
    FileWrapper::Ptr root = FileWrapper::makeDirectory({database});
    root->addRegularFile("first", QStringLiteral("identifier"));
    return root;
}

// Walks the tree one name at a time. A missing name gives null, which is passed on through the
// rest of the path, so the caller gets null and not a crash.
FileWrapper::Ptr child(const FileWrapper::Ptr& root, const QString& path) {
    FileWrapper::Ptr item = root;
    for (const QString& name : path.split(QLatin1Char('/')))
        item = item ? item->childNamed(name) : nullptr;
    return item;
}

void replaceFile(const FileWrapper::Ptr& folder, const QString& name, const QByteArray& bytes) {
    // The new entry is made from bytes alone and has no file behind it, so the save has to write
    // it.
    folder->removeChildNamed(name);
    folder->addRegularFile(bytes, name);
}

// A written package read back the way the library store reads it, and one of each change made on
// it: a file changed, one removed, one added, a new folder with a file, the identifier replaced.
struct ChangedPackage {
    // Declared first because path is built from it. It is also destroyed last, which removes the
    // package from disk.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("main.pkg"));
    FileWrapper::Ptr tree;

    // Afterwards the disk holds the first version and the tree the changed one. The checks here
    // are EXPECT, because ASSERT contains a return that a constructor cannot use.
    explicit ChangedPackage(FileWrapper::ReadingOptions reading = FileWrapper::ReadImmediately) {
        EXPECT_TRUE(makeTree(20)->writeToPath(path, FileWrapper::WritePlain));
        tree = FileWrapper::readFromPath(path, reading);
        const FileWrapper::Ptr snippets = child(tree, QStringLiteral("Database/Snippets"));
        replaceFile(snippets, QStringLiteral("3.data"), "changed");
        snippets->removeChildNamed(QStringLiteral("4.data"));
        snippets->addRegularFile("added", QStringLiteral("new.data"));
        FileWrapper::Ptr attachments = FileWrapper::makeDirectory();
        attachments->setPreferredFilename(QStringLiteral("Attachments"));
        attachments->addRegularFile("bytes", QStringLiteral("a.bin"));
        child(tree, QStringLiteral("Database"))->addFileWrapper(attachments);
        replaceFile(tree, QStringLiteral("identifier"), "second");
    }

    // What a whole write of the same tree gives.
    QMap<QString, QByteArray> expected() {
        // The copy is written without name updating, so the tree keeps its origin in the package
        // and can still be saved in place afterwards.
        QTemporaryDir other;
        const QString copy = other.filePath(QStringLiteral("copy"));
        EXPECT_TRUE(tree->writeToPath(copy, FileWrapper::WritePlain));
        return snapshotTree(copy);
    }
};

} // namespace

TEST(FileWrapperChangesInPlace, WritesOnlyWhatChangedAndEndsLikeAWholeWrite) {
    // A lazily read tree may still have contents waiting on disk in the very package being
    // changed, so both ways of reading are tried.
    for (const auto reading : {FileWrapper::ReadImmediately, FileWrapper::ReadLazily}) {
        SCOPED_TRACE(reading == FileWrapper::ReadLazily ? "lazily read" : "read whole");
        ChangedPackage package{FileWrapper::ReadingOptions(reading)};
        const QMap<QString, QByteArray> expected = package.expected();
        const QString untouched = package.path + QStringLiteral("/Database/Snippets/7.data");
        const ino_t untouchedInode = inodeOf(untouched);
        const ino_t packageInode = inodeOf(package.path);
        auto operations = std::make_shared<FailingFileWriteOperations>();
        {
            ScopedFileWriteOperations scope(operations);
            platform::Error error;
            ASSERT_TRUE(package.tree->writeToPath(package.path, kInPlace, package.path, &error))
                << qPrintable(error.localizedDescription());
        }
        EXPECT_EQ(snapshotTree(package.path), expected);
        // The package folder stayed, the file nobody changed was neither written nor linked.
        EXPECT_EQ(inodeOf(package.path), packageInode);
        EXPECT_EQ(inodeOf(untouched), untouchedInode);
        EXPECT_EQ(operations->links, 0);
        // 3.data, new.data, a.bin and identifier are written; taking 4.data away needs no write.
        EXPECT_EQ(operations->writes, 5); // the four changed files and the commit record
        EXPECT_TRUE(siblingsOf(package.path).isEmpty());

        // The written entries now come from the package: a second save writes only the identifier.
        replaceFile(package.tree, QStringLiteral("identifier"), "third");
        operations->writes = 0;
        {
            ScopedFileWriteOperations scope(operations);
            ASSERT_TRUE(package.tree->writeToPath(package.path, kInPlace, package.path));
        }
        // The identifier and a new commit record.
        EXPECT_EQ(operations->writes, 2);
        EXPECT_EQ(child(package.tree, QStringLiteral("Database/Snippets/new.data"))->sourcePath(),
                  package.path + QStringLiteral("/Database/Snippets/new.data"));
        // QDir counts the entries . and .. as well, hence the 2. The 20 files lost 4.data and
        // gained new.data.
        EXPECT_EQ(QDir(package.path + QStringLiteral("/Database/Snippets")).count(), 20u + 2u);
    }
}

TEST(FileWrapperChangesInPlace, AFailureAtAnyStepLeavesTheOldPackage) {
    struct Case {
        const char* name;
        std::function<void(FailingFileWriteOperations&)> arm;
    };
    // The four new files hold 7 + 5 + 5 + 6 = 23 bytes, so a budget of 10 runs out before all of
    // them are staged.
    const Case cases[] = {
        {"disk full while staging", [](FailingFileWriteOperations& o) { o.byteBudget = 10; }},
        {"sync refused", [](FailingFileWriteOperations& o) { o.failSync = true; }},
        {"commit record not renamed", [](FailingFileWriteOperations& o) { o.failRename = true; }},
        {"exchange refused", [](FailingFileWriteOperations& o) { o.failExchange = true; }},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.name);
        ChangedPackage package;
        const QMap<QString, QByteArray> before = snapshotTree(package.path);
        auto operations = std::make_shared<FailingFileWriteOperations>();
        failure.arm(*operations);
        {
            ScopedFileWriteOperations scope(operations);
            platform::Error error;
            EXPECT_FALSE(package.tree->writeToPath(package.path, kInPlace, package.path, &error));
            EXPECT_FALSE(error.isNull());
        }
        // The old package must stand, and no commit record may stay beside it: the next writer
        // would finish a save that was reported as failed.
        EXPECT_EQ(snapshotTree(package.path), before);
        EXPECT_TRUE(siblingsOf(package.path).isEmpty());
        // Nothing was taken as written: the next save writes the same changes.
        const QMap<QString, QByteArray> expected = package.expected();
        // The scope has ended, so this save runs without the failure.
        ASSERT_TRUE(package.tree->writeToPath(package.path, kInPlace, package.path));
        EXPECT_EQ(snapshotTree(package.path), expected);
    }
}

TEST(FileWrapperChangesInPlace, WithoutExchangeTheStagedFilesAreRenamedIn) {
    ChangedPackage package;
    const QMap<QString, QByteArray> expected = package.expected();
    auto operations = std::make_shared<FailingFileWriteOperations>();
    // Plays a file system that cannot swap two names in one step, so the save has to fall back on
    // plain renames.
    operations->exchangeUnsupported = true;
    ScopedFileWriteOperations scope(operations);
    ASSERT_TRUE(package.tree->writeToPath(package.path, kInPlace, package.path));
    EXPECT_EQ(snapshotTree(package.path), expected);
    EXPECT_TRUE(siblingsOf(package.path).isEmpty());
}

TEST(FileWrapperChangesInPlace, ATreeFromElsewhereOrAFileWhereAFolderWasIsWrittenWhole) {
    ChangedPackage package;
    // A file stands where the tree has its Attachments folder: only a whole write mends that.
    QFile(package.path + QStringLiteral("/Database/Attachments")).open(QIODevice::WriteOnly);
    // A whole write puts a new folder at the path, so a changed inode tells it from a save in
    // place.
    const ino_t packageInode = inodeOf(package.path);
    const QMap<QString, QByteArray> expected = package.expected();
    ASSERT_TRUE(package.tree->writeToPath(package.path, kInPlace, package.path));
    EXPECT_EQ(snapshotTree(package.path), expected);
    EXPECT_NE(inodeOf(package.path), packageInode);

    // A tree read from another package replaces this one whole.
    QTemporaryDir other;
    const QString otherPath = other.filePath(QStringLiteral("other.pkg"));
    ASSERT_TRUE(makeTree(3)->writeToPath(otherPath, FileWrapper::WritePlain));
    const FileWrapper::Ptr foreign = FileWrapper::readFromPath(otherPath, FileWrapper::ReadImmediately);
    // The tree's files belong to the other package although the call names this one as the
    // original.
    ASSERT_TRUE(foreign->writeToPath(package.path, kInPlace, package.path));
    EXPECT_EQ(snapshotTree(package.path), snapshotTree(otherPath));
}

// A committed save whose writer died is finished by the next writer; one that never committed is
// dropped.
TEST(FileWrapperChangesInPlace, LeftoversAreFinishedOrDropped) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("main.pkg"));
    ASSERT_TRUE(makeTree(3)->writeToPath(path, FileWrapper::WritePlain));
    const QMap<QString, QByteArray> before = snapshotTree(path);

    // This folder gets a staged file but no commit.json, so the save counts as not committed and
    // the package stays as it is.
    const QString uncommitted = dir.filePath(QStringLiteral(".main.pkg.saving-changes-a"));
    ASSERT_TRUE(QDir().mkpath(uncommitted));
    QFile(uncommitted + QStringLiteral("/0")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(FileWrapper::hasAtomicWriteLeftovers(path));
    FileWrapper::removeAtomicWriteLeftovers(path);
    EXPECT_EQ(snapshotTree(path), before);
    EXPECT_TRUE(siblingsOf(path).isEmpty());
    EXPECT_FALSE(FileWrapper::hasAtomicWriteLeftovers(path));

    const QString committed = dir.filePath(QStringLiteral(".main.pkg.saving-changes-b"));
    ASSERT_TRUE(QDir().mkpath(committed));
    {
        // The block closes the file, which flushes its bytes before the leftovers are handled.
        QFile staged(committed + QStringLiteral("/0"));
        ASSERT_TRUE(staged.open(QIODevice::WriteOnly));
        staged.write("new identifier");
    }
    // The second step was done before the writer died: its staged name holds the old item.
    {
        QFile old(committed + QStringLiteral("/1"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old bytes");
    }
    // The recorded inode is that of the new file. If the staged name still has it, the file has
    // yet to be moved in; if not, the step is done. With staged 0 at inode 500 and 1 at 501, the
    // record says 500 and 502: identifier is placed and 1.data is left alone. The removal is still
    // open, since 0.data is in the package and nothing is staged as 2.
    const QJsonArray steps{
        QJsonObject{{"kind", "remove"}, {"path", "Database/Snippets/0.data"}, {"staged", "2"}},
        QJsonObject{{"kind", "place"},
                    {"path", "Database/Snippets/1.data"},
                    {"staged", "1"},
                    {"inode", QString::number(inodeOf(committed + QStringLiteral("/1")) + 1)}},
        QJsonObject{{"kind", "place"},
                    {"path", "identifier"},
                    {"staged", "0"},
                    {"inode", QString::number(inodeOf(committed + QStringLiteral("/0")))}},
    };
    QFile record(committed + QStringLiteral("/commit.json"));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write(QJsonDocument(QJsonObject{{"steps", steps}}).toJson());
    // Closing flushes the record, which must be complete before the next call reads it.
    record.close();
    FileWrapper::removeAtomicWriteLeftovers(path);
    QMap<QString, QByteArray> after = before;
    after.remove(QStringLiteral("Database/Snippets/0.data"));
    // A snapshot puts F: before the bytes of a file.
    after.insert(QStringLiteral("identifier"), "F:new identifier");
    EXPECT_EQ(snapshotTree(path), after);
    EXPECT_TRUE(siblingsOf(path).isEmpty());
}

// A writer killed at a random moment of a save of changes leaves, once the next writer has
// tidied, the old or the new package.
TEST(FileWrapperChangesInPlace, KillingTheWriterNeverLeavesAMixOfTwoVersions) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("main.pkg"));
    ASSERT_TRUE(makeTree(40)->writeToPath(path, FileWrapper::WritePlain));
    {
        // Without this first save, files 0 to 19 would hold "snippet 0" and so on beside an
        // identifier of "first", and a writer killed before its first save would look like a mix.
        const FileWrapper::Ptr tree = FileWrapper::readFromPath(path, FileWrapper::ReadImmediately);
        for (int index = 0; index < 20; ++index)
            replaceFile(child(tree, QStringLiteral("Database/Snippets")),
                        QStringLiteral("%1.data").arg(index), "first");
        ASSERT_TRUE(tree->writeToPath(path, kInPlace, path));
    }
    // Version N: files 0 to 19 hold "N", and so does the identifier.
    auto versionOf = [](const QMap<QString, QByteArray>& snapshot) {
        // A missing entry reads as empty bytes, so a lost identifier and a mix of versions both
        // come out as an empty result.
        const QByteArray identifier = snapshot.value(QStringLiteral("identifier"));
        for (int index = 0; index < 20; ++index) {
            if (snapshot.value(QStringLiteral("Database/Snippets/%1.data").arg(index)) != identifier)
                return QByteArray();
        }
        return identifier;
    };
    int whole = 0;
    for (int round = 0; round < 12; ++round) {
        // This name hides the helper child() for the rest of the loop body, so the lookups below
        // use childNamed.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Read after the parent has tidied up the round before, so the writer starts from a
            // whole version.
            const FileWrapper::Ptr tree = FileWrapper::readFromPath(path, FileWrapper::ReadImmediately);
            const FileWrapper::Ptr snippets =
                tree->childNamed(QStringLiteral("Database"))->childNamed(QStringLiteral("Snippets"));
            for (int version = 0;; ++version) {
                // Round 3, version 7 gives 300007, so the numbers of two rounds stay apart as long
                // as a round makes fewer than 100000 saves.
                const QByteArray bytes = QByteArray::number(round * 100000 + version);
                for (int index = 0; index < 20; ++index)
                    replaceFile(snippets, QStringLiteral("%1.data").arg(index), bytes);
                replaceFile(tree, QStringLiteral("identifier"), bytes);
                tree->writeToPath(path, kInPlace, path);
            }
        }
        ::usleep(useconds_t(QRandomGenerator::global()->bounded(2000, 40000)));
        ::kill(child, SIGKILL);
        // The writer must have ended before its leftovers are touched.
        int status = 0;
        ::waitpid(child, &status, 0);
        FileWrapper::removeAtomicWriteLeftovers(path);
        const QMap<QString, QByteArray> now = snapshotTree(path);
        EXPECT_FALSE(versionOf(now).isEmpty()) << "round " << round;
        // 40 snippets, the identifier and the folders Database and Snippets make 43. versionOf
        // does not look at files 20 to 39, so this count is what shows that none of them was lost.
        EXPECT_EQ(now.size(), 40 + 3) << "round " << round;
        EXPECT_TRUE(siblingsOf(path).isEmpty()) << "round " << round;
        whole += !versionOf(now).isEmpty();
    }
    EXPECT_EQ(whole, 12);
}
