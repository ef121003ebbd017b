/*
 * Checks that an atomic write of a FileWrapper tree replaces a package whole or leaves it as it
 * was, and that files which did not change are hard-linked, not written again. The tests write
 * small trees to temporary folders and compare the disk with snapshots, inodes or link counts.
 * FailingFileWriteOperations, put in force by a scope object, counts links and makes chosen steps
 * fail; the first setup write comes before that scope. The last test forks real writers and kills
 * them, since a killed process gets no chance to tidy up.
 */
#include "platform/foundation/FileWrapper.h"
#include "tests/common/FailingFileWriteOperations.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::FileWrapper;

namespace {

// Truncates the file in place, so a rewritten file keeps its inode. ASSERT_TRUE returns from this
// helper alone, not from the test that calls it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(bytes);
}

// Equal inodes show that two paths are one file, or that a file was not replaced. lstat looks at a
// link itself, not its target; 0 stands for a path that cannot be examined.
ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// A package-like tree: a few top-level files and a folder of `count` files.
FileWrapper::Ptr makeTree(const QByteArray& flavour, int count, int size) {
    FileWrapper::Ptr snippets = FileWrapper::makeDirectory();
    snippets->setPreferredFilename(QStringLiteral("Snippets"));
    for (int index = 0; index < count; ++index) {
        // File 2 of makeTree("a", 5, 10) holds "a2" and ten more letters a, 12 bytes. Trees of two
        // one-letter flavours with the same count and size differ in content but not in names or
        // lengths. The flavour must not be empty, because its first character is the filler.
        QByteArray bytes = flavour + QByteArray::number(index);
        bytes += QByteArray(size, flavour.at(0));
        snippets->addRegularFile(bytes, QStringLiteral("%1.data").arg(index));
    }
    FileWrapper::Ptr database = FileWrapper::makeDirectory({snippets});
    database->setPreferredFilename(QStringLiteral("Database"));
    FileWrapper::Ptr root = FileWrapper::makeDirectory({database});
    root->addRegularFile(flavour, QStringLiteral("identifier"));
    return root;
}

QStringList siblingsOf(const QString& path) {
    const QFileInfo info(path);
    // Hidden entries are asked for because the staging and set-aside folders have names that start
    // with a dot.
    QStringList names = info.dir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(info.fileName());
    return names;
}

} // namespace

TEST(FileWrapperAtomicWrite, ReplacesThePackageAndLinksWhatDidNotChange) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("main.pkg"));
    ASSERT_TRUE(makeTree("a", 5, 10)->writeToPath(path, FileWrapper::Atomic));

    // Reading the package back ties the tree to the files on disk; a tree straight from makeTree
    // has no file that could be linked.
    FileWrapper::Ptr tree = FileWrapper::readFromPath(path, FileWrapper::ReadImmediately);
    ASSERT_TRUE(tree);
    const ino_t unchangedBefore = inodeOf(path + QStringLiteral("/Database/Snippets/1.data"));
    FileWrapper::Ptr snippets =
        tree->childNamed(QStringLiteral("Database"))->childNamed(QStringLiteral("Snippets"));
    snippets->removeChildNamed(QStringLiteral("2.data"));
    snippets->addRegularFile("changed", QStringLiteral("2.data"));
    snippets->removeChildNamed(QStringLiteral("3.data"));

    // Installed after the first write, so the counts cover the save under test.
    auto operations = std::make_shared<FailingFileWriteOperations>();
    ScopedFileWriteOperations scope(operations);
    platform::Error error;
    ASSERT_TRUE(tree->writeToPath(path, FileWrapper::Atomic | FileWrapper::WithNameUpdating, path, &error))
        << qPrintable(error.localizedDescription());

    EXPECT_EQ(inodeOf(path + QStringLiteral("/Database/Snippets/1.data")), unchangedBefore);
    EXPECT_EQ(operations->links.load(), 4); // identifier, 0, 1 and 4
    QFile changed(path + QStringLiteral("/Database/Snippets/2.data"));
    ASSERT_TRUE(changed.open(QIODevice::ReadOnly));
    EXPECT_EQ(changed.readAll(), QByteArray("changed"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("/Database/Snippets/3.data")));
    EXPECT_TRUE(siblingsOf(path).isEmpty()) << qPrintable(siblingsOf(path).join(u','));

    // After name updating the written files are the new origin: the next save links them again.
    operations->links = 0;
    ASSERT_TRUE(tree->writeToPath(path, FileWrapper::Atomic | FileWrapper::WithNameUpdating, path, &error));
    // The same four as before and 2.data, which the previous save wrote anew.
    EXPECT_EQ(operations->links.load(), 5);
}

TEST(FileWrapperAtomicWrite, CopiesInsteadOfLinkingOutsideTheOriginalOrAfterAChangeOnDisk) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("backup.pkg"));
    const QString path = dir.filePath(QStringLiteral("main.pkg"));
    ASSERT_TRUE(makeTree("b", 3, 10)->writeToPath(source, FileWrapper::WritePlain));
    FileWrapper::Ptr tree = FileWrapper::readFromPath(source, FileWrapper::ReadImmediately);
    ASSERT_TRUE(tree);

    auto operations = std::make_shared<FailingFileWriteOperations>();
    ScopedFileWriteOperations scope(operations);
    // Files of another package are never linked into this one: a change to one would show in both.
    ASSERT_TRUE(tree->writeToPath(path, FileWrapper::Atomic, path));
    EXPECT_EQ(operations->links.load(), 0);
    EXPECT_NE(inodeOf(path + QStringLiteral("/identifier")), inodeOf(source + QStringLiteral("/identifier")));

    // A file rewritten on disk after it was read is written from memory, not linked.
    ASSERT_TRUE(tree->writeToPath(source + QStringLiteral(".copy"), FileWrapper::Atomic, source));
    // All four files, identifier and 0 to 2, still match the source named as the original. The
    // first write did not ask for name updating, so the tree still belongs there.
    EXPECT_EQ(operations->links.load(), 4);
    // The pause gives the rewrite a later file time. The rewrite goes into the same inode, so the
    // inode alone would not tell that the file is no longer what was read.
    operations->links = 0;
    ::usleep(20000);
    writeFile(source + QStringLiteral("/identifier"), "rewritten elsewhere");
    ASSERT_TRUE(tree->writeToPath(source, FileWrapper::Atomic, source));
    // 0, 1 and 2 are linked; identifier is written from the tree, which still holds "b".
    EXPECT_EQ(operations->links.load(), 3);
    QFile identifier(source + QStringLiteral("/identifier"));
    ASSERT_TRUE(identifier.open(QIODevice::ReadOnly));
    EXPECT_EQ(identifier.readAll(), QByteArray("b"));
}

TEST(FileWrapperAtomicWrite, AFailureAtAnyStepLeavesTheOldPackageByteIdentical) {
    struct Case {
        const char* name;
        // -1 sets no limit. A tree of 20 files holds 4051 bytes (ten files of 202, ten of 203 and
        // one byte of identifier), so a budget of 3000 runs out partway through.
        qint64 byteBudget;
        // The rename case turns the exchange off as well, because renames are the way taken when
        // an exchange is not to be had.
        bool failSync, failExchange, exchangeUnsupported, failRename, failFileSystemSync;
        int files = 20;
    };
    // 200 files hold about 40,700 bytes, so the budget of 150 * 210 = 31,500 bytes runs out after
    // roughly 155 of them, far into the new tree.
    const Case cases[] = {
        {"disk full at once", 0, false, false, false, false, false},
        {"disk full after 10 bytes", 10, false, false, false, false, false},
        {"disk full after 3000 bytes", 3000, false, false, false, false, false},
        {"sync fails", -1, true, false, false, false, false},
        {"exchange fails", -1, false, true, false, false, false},
        {"rename fails without exchange", -1, false, false, true, true, false},
        // Many files are synced together at the end.
        {"disk full late in a large tree", 150 * 210, false, false, false, false, false, 200},
        {"the closing sync of a large tree fails", -1, false, false, false, false, true, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("main.pkg"));
        // Written before the failing operations are in force, so the setup of a case cannot be hit
        // by its own failure.
        ASSERT_TRUE(makeTree("o", c.files, 200)->writeToPath(path, FileWrapper::WritePlain));
        const auto before = snapshotTree(path);

        auto operations = std::make_shared<FailingFileWriteOperations>();
        operations->byteBudget = c.byteBudget;
        operations->failSync = c.failSync;
        operations->failExchange = c.failExchange;
        operations->exchangeUnsupported = c.exchangeUnsupported;
        operations->failRename = c.failRename;
        operations->failFileSystemSync = c.failFileSystemSync;
        ScopedFileWriteOperations scope(operations);
        platform::Error error;
        EXPECT_FALSE(makeTree("n", c.files, 200)->writeToPath(path, FileWrapper::Atomic, path, &error));
        EXPECT_FALSE(error.isNull());
        EXPECT_EQ(snapshotTree(path), before);
        EXPECT_TRUE(siblingsOf(path).isEmpty()) << qPrintable(siblingsOf(path).join(u','));
    }
}

TEST(FileWrapperAtomicWrite, WithoutExchangeAnInterruptedReplacementIsRecovered) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("main.pkg"));
    ASSERT_TRUE(makeTree("o", 3, 10)->writeToPath(path, FileWrapper::WritePlain));
    auto operations = std::make_shared<FailingFileWriteOperations>();
    operations->exchangeUnsupported = true;
    {
        ScopedFileWriteOperations scope(operations);
        ASSERT_TRUE(makeTree("n", 3, 10)->writeToPath(path, FileWrapper::Atomic));
    }
    const auto newer = snapshotTree(path);
    EXPECT_TRUE(siblingsOf(path).isEmpty());

    // Killed between "old aside" and "new in": nothing at the path, the old package beside it.
    const QString aside = dir.filePath(QStringLiteral(".main.pkg.replaced-x1"));
    // The package just written plays the old one here, so recovery must give back the newer
    // snapshot. The leftover names are a dot, the package name, then .replaced- or .saving- and a
    // suffix.
    ASSERT_TRUE(QDir().rename(path, aside));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral(".main.pkg.saving-x2/Database"))));
    EXPECT_TRUE(FileWrapper::recoverInterruptedAtomicWrite(path));
    EXPECT_EQ(snapshotTree(path), newer);
    FileWrapper::removeAtomicWriteLeftovers(path);
    EXPECT_TRUE(siblingsOf(path).isEmpty());
    // With the package in place there is nothing to recover, and the answer is false.
    EXPECT_FALSE(FileWrapper::recoverInterruptedAtomicWrite(path));
}

// A writer killed at a random moment of a save leaves the old or the new package, whole.
TEST(FileWrapperAtomicWrite, KillingTheWriterNeverLeavesAMixOfTwoVersions) {
    for (const bool withExchange : {true, false}) {
        SCOPED_TRACE(withExchange ? "exchange" : "two renames");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("main.pkg"));
        FileWrapper::Ptr first = makeTree("a", 60, 2000);
        FileWrapper::Ptr second = makeTree("b", 60, 2000);
        ASSERT_TRUE(first->writeToPath(path, FileWrapper::WritePlain));
        const auto firstSnapshot = snapshotTree(path);
        {
            QTemporaryDir other;
            // A plain write elsewhere gives the snapshot of the second version. Snapshots are
            // keyed by paths inside the tree, so packages at different places can be compared.
            ASSERT_TRUE(second->writeToPath(other.filePath(QStringLiteral("x")), FileWrapper::WritePlain));
            const auto secondSnapshot = snapshotTree(other.filePath(QStringLiteral("x")));
            ASSERT_NE(firstSnapshot, secondSnapshot);

            // Kill times spread over a few saves, whatever this machine's disk costs.
            QElapsedTimer timer;
            timer.start();
            ASSERT_TRUE(second->writeToPath(other.filePath(QStringLiteral("timed")), FileWrapper::Atomic));
            // At least 1000 microseconds, so that the random range below stays wide. For a save of
            // 10 ms, round 0 sleeps from 5 to 20 ms and round 9 from 5 to 110 ms.
            const qint64 saveMicroseconds = std::max<qint64>(timer.nsecsElapsed() / 1000, 1000);

            // The writer reports each save it finishes through a pipe, so the test knows it did get
            // through some saves however slowly this machine runs them.
            int finishedSaves = 0;
            for (int round = 0; round < 10; ++round) {
                int reports[2];
                ASSERT_EQ(::pipe(reports), 0);
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    ::close(reports[0]);
                    if (!withExchange) {
                        auto operations = std::make_shared<FailingFileWriteOperations>();
                        operations->exchangeUnsupported = true;
                        // Installed after the fork, so it changes the child's copy and not the
                        // parent's.
                        platform::FileWriteOperations::install(operations);
                    }
                    // Starts with the second version, since the package holds the first when round
                    // 0 begins. The loop has no end of its own, so the child does not return into
                    // the test framework.
                    for (int index = 0;; ++index) {
                        (index % 2 ? first : second)->writeToPath(path, FileWrapper::Atomic);
                        const char done = 1;
                        (void)!::write(reports[1], &done, 1);
                    }
                }
                ::close(reports[1]);
                // In the later half the kill comes only after a first finished save, so that a loaded
                // machine still lets saves finish; it still lands at a random moment of a later one.
                char done = 0;
                int finishedThisRound = 0;
                if (round >= 5 && ::read(reports[0], &done, 1) == 1)
                    ++finishedThisRound;
                ::usleep(useconds_t(QRandomGenerator::global()->bounded(saveMicroseconds / 2,
                                                                        saveMicroseconds * (2 + round))));
                ::kill(child, SIGKILL);
                int status = 0;
                ::waitpid(child, &status, 0);
                // Counts the reports still in the pipe. The loop ends at end of file, which comes
                // because the child is dead and this process closed its own write end.
                while (::read(reports[0], &done, 1) == 1)
                    ++finishedThisRound;
                ::close(reports[0]);
                finishedSaves += finishedThisRound;
                // What the next writer does before it reads or writes.
                FileWrapper::removeAtomicWriteLeftovers(path);
                // With two renames the kill may fall between them and leave nothing at the path,
                // so the call above also has to bring the old package back; an empty snapshot
                // would match neither version.
                const auto now = snapshotTree(path);
                const bool whole = now == firstSnapshot || now == secondSnapshot;
                EXPECT_TRUE(whole) << "round " << round << ": " << now.size() << " items, identifier "
                                   << now.value(QStringLiteral("identifier")).constData();
                EXPECT_TRUE(siblingsOf(path).isEmpty());
            }
            EXPECT_GT(finishedSaves, 0); // the writer did get through some saves
        }
    }
}
