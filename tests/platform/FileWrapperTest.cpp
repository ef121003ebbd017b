/*
 * Checks FileWrapper against real files: a tree is read from a temporary directory or built in
 * memory, its children are looked up, renamed, moved or removed, and the tree is written out. Disk
 * results are read back with plain Qt and POSIX calls, so a mistake made alike in reading and
 * writing would still show. What ties the tests together is a file's origin, the path and stamp it
 * was read from: unread bytes come from there, and a write with WithNameUpdating moves it to the
 * written copy. The tests share no state, but order inside a test matters, because asking for a
 * child or its bytes changes how it is held.
 */
#include "platform/foundation/FileWrapper.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using platform::FileWrapper;

namespace {

// Opening with WriteOnly empties an existing file, and the QFile destructor closes it, so the
// bytes are on disk when this returns. A failed ASSERT leaves this helper and not the calling
// test, which runs on with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(bytes);
}

// The marker text keeps a file that cannot be opened apart from an empty one, so comparing with
// QByteArray() also proves that the file exists.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

} // namespace

TEST(FileWrapper, ReadsATreeAndWritesItBackUnchanged) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("pkg"));
    // mkpath makes the parents pkg and Database too. It has to come first, since writeFile creates
    // no directories.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Database/Snippets")));
    writeFile(root + QStringLiteral("/version.plist"), "v");
    writeFile(root + QStringLiteral("/Database/tags.data"), QByteArray());
    writeFile(root + QStringLiteral("/Database/Snippets/B.data"), "bee");
    writeFile(root + QStringLiteral("/Database/Snippets/A.data"), "ay");
    // symlink() stores the target as plain text, and that text is what the wrapper must report and
    // write back.
    ASSERT_EQ(::symlink("/etc/passwd", qPrintable(root + QStringLiteral("/link"))), 0);

    // Both modes must meet the same expectations apart from contentsLoaded(). The tree is read
    // afresh in each pass, so bytes loaded in the first cannot hide a difference in the second.
    for (auto options : {FileWrapper::ReadLazily, FileWrapper::ReadImmediately}) {
        platform::Error error;
        FileWrapper::Ptr tree = FileWrapper::readFromPath(root, options, &error);
        ASSERT_TRUE(tree) << qPrintable(error.localizedDescription());
        ASSERT_TRUE(tree->isDirectory());
        EXPECT_EQ(tree->filename(), QStringLiteral("pkg"));
        EXPECT_EQ(tree->sourcePath(), root);

        FileWrapper::Ptr snippets =
            tree->childNamed(QStringLiteral("Database"))->childNamed(QStringLiteral("Snippets"));
        ASSERT_TRUE(snippets);
        ASSERT_EQ(snippets->children().size(), 2);
        // Entries come sorted by name so that every read lists them alike.
        EXPECT_EQ(snippets->children()[0]->filename(), QStringLiteral("A.data"));
        EXPECT_EQ(snippets->children()[1]->regularFileContents(), QByteArray("bee"));
        // The bytes of B.data were asked for just above and those of A.data were not, so under
        // ReadLazily this shows that loading one child leaves its sibling unloaded.
        EXPECT_EQ(snippets->children()[0]->contentsLoaded(), options == FileWrapper::ReadImmediately);

        FileWrapper::Ptr link = tree->childNamed(QStringLiteral("link"));
        ASSERT_TRUE(link && link->isSymbolicLink());
        EXPECT_EQ(link->symbolicLinkDestination(), QStringLiteral("/etc/passwd"));
        // A link is never followed: it has no contents of its own.
        EXPECT_FALSE(link->regularFileContents());

        // The option value goes into the name to give each pass a path of its own, because a plain
        // write refuses a path that is already taken.
        const QString copy = dir.filePath(QStringLiteral("copy%1").arg(int(options)));
        ASSERT_TRUE(tree->writeToPath(copy, FileWrapper::WritePlain, QString(), &error))
            << qPrintable(error.localizedDescription());
        EXPECT_EQ(readFile(copy + QStringLiteral("/Database/Snippets/B.data")), QByteArray("bee"));
        EXPECT_EQ(readFile(copy + QStringLiteral("/Database/tags.data")), QByteArray());
        EXPECT_EQ(QFileInfo(copy + QStringLiteral("/link")).symLinkTarget(), QStringLiteral("/etc/passwd"));
    }
}

TEST(FileWrapper, LazyFilesRememberWhereTheyCameFrom) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    writeFile(path, "one");
    FileWrapper::Ptr file = FileWrapper::readFromPath(path);
    ASSERT_TRUE(file);
    // Matching works from the stamp taken at reading and needs no bytes, as the next check shows.
    // Both stand before regularFileContents(), which loads them.
    EXPECT_TRUE(file->matchesContentsOfPath(path));
    EXPECT_FALSE(file->contentsLoaded());
    EXPECT_EQ(file->regularFileContents(), QByteArray("one"));

    // Rewriting the file changes its stamp; a wrapper made in memory matches nothing.
    ASSERT_EQ(::unlink(qPrintable(path)), 0);
    // The new text has 13 bytes against 3 and the old file was unlinked first, so the mismatch
    // does not depend on the clock having moved on between the two writes.
    writeFile(path, "a longer text");
    EXPECT_FALSE(file->matchesContentsOfPath(path));
    EXPECT_FALSE(FileWrapper::makeRegularFile("x")->matchesContentsOfPath(path));
    // Bytes once loaded stay what was read.
    EXPECT_EQ(file->regularFileContents(), QByteArray("one"));
}

TEST(FileWrapper, ChildrenGetSafeUniqueNames) {
    FileWrapper::Ptr root = FileWrapper::makeDirectory();
    // The return value is the name the child really got. A second "a.txt" becomes "a.txt 2": the
    // number goes after the whole name, extension included.
    EXPECT_EQ(root->addRegularFile("1", QStringLiteral("a.txt")), QStringLiteral("a.txt"));
    EXPECT_EQ(root->addRegularFile("2", QStringLiteral("a.txt")), QStringLiteral("a.txt 2"));
    // Each of these is no usable name for a single directory entry: null, a dot entry, one with a
    // slash, or one with an embedded NUL. QStringLiteral keeps the characters after the NUL, so
    // the last name has five characters although printing it stops at "nul".
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../x"),
                               QStringLiteral("a/b"), QStringLiteral("nul\0x")})
        EXPECT_TRUE(root->addRegularFile("bad", bad).isNull()) << qPrintable(bad);
    // A refused name must leave nothing behind, so the two children added above are still the
    // whole list.
    EXPECT_EQ(root->children().size(), 2);

    // The second removal finds nothing, because "a.txt 2" is a name of its own and does not move
    // up into the freed one. The freed name is then handed out again without a number.
    EXPECT_TRUE(root->removeChildNamed(QStringLiteral("a.txt")));
    EXPECT_FALSE(root->removeChildNamed(QStringLiteral("a.txt")));
    EXPECT_EQ(root->addRegularFile("3", QStringLiteral("a.txt")), QStringLiteral("a.txt"));

    // Moving a child to another directory takes it out of the first.
    FileWrapper::Ptr other = FileWrapper::makeDirectory();
    FileWrapper::Ptr child = root->childNamed(QStringLiteral("a.txt"));
    // A child sits in one directory at a time, so adding it here must also drop it from the name
    // lookup of the first. The later comparison is by pointer: the object itself moves, not a
    // copy.
    other->addFileWrapper(child);
    EXPECT_FALSE(root->childNamed(QStringLiteral("a.txt")));
    EXPECT_EQ(other->childNamed(QStringLiteral("a.txt")), child);

    // A regular file has no children.
    EXPECT_TRUE(child->addRegularFile("x", QStringLiteral("y")).isNull());
}

TEST(FileWrapper, PlainWriteNeverReplacesAnExistingItem) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("taken"));
    writeFile(path, "keep me");
    platform::Error error;
    // The refusal must come before anything is opened for writing, otherwise the old bytes would
    // be lost. The error carries the errno value as its code.
    EXPECT_FALSE(
        FileWrapper::makeRegularFile("new")->writeToPath(path, FileWrapper::WritePlain, QString(), &error));
    EXPECT_EQ(error.code(), EEXIST);
    EXPECT_EQ(readFile(path), QByteArray("keep me"));
}

TEST(FileWrapper, WritingWithNameUpdatingMakesTheCopyTheOrigin) {
    QTemporaryDir dir;
    FileWrapper::Ptr root = FileWrapper::makeDirectory();
    root->addRegularFile("bytes", QStringLiteral("file"));
    const QString path = dir.filePath(QStringLiteral("out"));
    // The file was made in memory and so has no origin of its own. With this option the write
    // gives it one: the path it was written to and the stamp of the file there, which makes the
    // match below succeed.
    ASSERT_TRUE(root->writeToPath(path, FileWrapper::WithNameUpdating));
    FileWrapper::Ptr file = root->childNamed(QStringLiteral("file"));
    EXPECT_EQ(file->sourcePath(), path + QStringLiteral("/file"));
    EXPECT_TRUE(file->matchesContentsOfPath(path + QStringLiteral("/file")));
}

TEST(FileWrapper, ReadingAMissingOrUnreadableItemFails) {
    QTemporaryDir dir;
    platform::Error error;
    // A failed read gives a null pointer and puts the errno value into the error.
    EXPECT_FALSE(
        FileWrapper::readFromPath(dir.filePath(QStringLiteral("none")), FileWrapper::ReadLazily, &error));
    EXPECT_EQ(error.code(), ENOENT);

    // A lazily read file that disappears answers no contents instead of stale or empty bytes.
    const QString path = dir.filePath(QStringLiteral("gone"));
    writeFile(path, "soon gone");
    // The default options read lazily, so no bytes are held yet when the file is removed below.
    FileWrapper::Ptr file = FileWrapper::readFromPath(path);
    ASSERT_TRUE(file);
    QFile::remove(path);
    EXPECT_FALSE(file->regularFileContents());
    // Writing has to fetch the unread bytes from the origin, so it must fail with the origin gone
    // and not produce an empty copy.
    EXPECT_FALSE(
        file->writeToPath(dir.filePath(QStringLiteral("copy")), FileWrapper::WritePlain, QString(), &error));
}

TEST(FileWrapper, ChildrenAreFoundByNameAfterRenamesAndBulkRemoval) {
    FileWrapper::Ptr folder = FileWrapper::makeDirectory();
    // Enough children that lookups, renames and removals run against a well-filled folder. Each
    // holds its own index as bytes.
    for (int index = 0; index < 1000; ++index)
        folder->addRegularFile(QByteArray::number(index), QStringLiteral("%1.data").arg(index));
    EXPECT_EQ(folder->addRegularFile("again", QStringLiteral("5.data")), QStringLiteral("5.data 2"));

    FileWrapper::Ptr renamed = folder->childNamed(QStringLiteral("7.data"));
    // The rename is made on the child, yet the folder's lookup has to follow: the new name finds
    // it and the old one stops doing so.
    renamed->setFilename(QStringLiteral("seven"));
    EXPECT_EQ(folder->childNamed(QStringLiteral("seven")), renamed);
    EXPECT_FALSE(folder->childNamed(QStringLiteral("7.data")));

    // The result counts children really removed. "none" names no child, so three names give 2.
    EXPECT_EQ(folder->removeChildrenNamed(
                  {QStringLiteral("1.data"), QStringLiteral("seven"), QStringLiteral("none")}),
              2);
    EXPECT_FALSE(folder->childNamed(QStringLiteral("1.data")));
    EXPECT_FALSE(folder->childNamed(QStringLiteral("seven")));
    EXPECT_TRUE(folder->childNamed(QStringLiteral("2.data")));
    // 1000 children plus "5.data 2" minus the two just removed leave 999. The first one is still
    // "0.data", so a bulk removal keeps the order of the rest.
    EXPECT_EQ(folder->children().size(), 999);
    EXPECT_EQ(folder->children().first()->filename(), QStringLiteral("0.data"));
    EXPECT_TRUE(folder->removeChildNamed(QStringLiteral("5.data")));
    // Taking away "5.data" must not touch the child whose name merely begins with it.
    EXPECT_EQ(folder->childNamed(QStringLiteral("5.data 2"))->regularFileContents(), QByteArray("again"));
}

// Entries read from one folder share that folder's path; each still answers its own origin, also
// after it is renamed or moved into another folder, and a write takes its bytes from there.
TEST(FileWrapper, EntriesKeepTheirOriginWhenRenamedOrMoved) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("pkg"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Snippets")));
    writeFile(root + QStringLiteral("/Snippets/A.data"), "ay");
    writeFile(root + QStringLiteral("/Snippets/B.data"), "bee");
    FileWrapper::Ptr tree = FileWrapper::readFromPath(root, FileWrapper::ReadLazily);
    ASSERT_TRUE(tree);
    FileWrapper::Ptr snippets = tree->childNamed(QStringLiteral("Snippets"));
    FileWrapper::Ptr a = snippets->childNamed(QStringLiteral("A.data"));
    FileWrapper::Ptr b = snippets->childNamed(QStringLiteral("B.data"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(snippets->sourcePath(), root + QStringLiteral("/Snippets"));
    EXPECT_EQ(b->sourcePath(), root + QStringLiteral("/Snippets/B.data"));

    // From here on the current name or folder of both files disagrees with their origin. Neither
    // has been asked for its bytes, so a later write can find them only through the origin.
    a->setFilename(QStringLiteral("C.data"));
    // While it has no parent, the file is kept alive by the local pointer, and it must carry its
    // full origin itself, since the folder that supplied the path no longer holds it.
    snippets->removeFileWrapper(b);
    FileWrapper::Ptr other = FileWrapper::makeDirectory();
    // A directory made in memory has no name, and addFileWrapper takes none, so the preferred name
    // has to be set before it is added.
    other->setPreferredFilename(QStringLiteral("Other"));
    tree->addFileWrapper(other);
    other->addFileWrapper(b);
    EXPECT_EQ(a->sourcePath(), root + QStringLiteral("/Snippets/A.data"));
    EXPECT_EQ(b->sourcePath(), root + QStringLiteral("/Snippets/B.data"));

    const QString copy = dir.filePath(QStringLiteral("copy"));
    // Bytes come from the old places and go to the new names: Snippets/A.data is written as
    // Snippets/C.data, and Snippets/B.data as Other/B.data.
    ASSERT_TRUE(tree->writeToPath(copy, FileWrapper::Atomic | FileWrapper::WithNameUpdating, root));
    EXPECT_EQ(readFile(copy + QStringLiteral("/Snippets/C.data")), QByteArray("ay"));
    EXPECT_EQ(readFile(copy + QStringLiteral("/Other/B.data")), QByteArray("bee"));
    EXPECT_FALSE(QFile::exists(copy + QStringLiteral("/Snippets/A.data")));
    // After the write the copy is the origin.
    EXPECT_EQ(a->sourcePath(), copy + QStringLiteral("/Snippets/C.data"));
    EXPECT_EQ(b->sourcePath(), copy + QStringLiteral("/Other/B.data"));
    // The stamp must be renewed along with the path, or the file would count as changed straight
    // after being saved.
    EXPECT_TRUE(b->matchesContentsOfPath(copy + QStringLiteral("/Other/B.data")));
}

// The preferred name stays the one asked for (or, for an entry read from disk or added without
// one, the name it first got), whatever names the entry takes afterwards.
TEST(FileWrapper, ThePreferredNameStaysAsAskedThroughRenamesAndMoves) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("A.data")), "ay");
    FileWrapper::Ptr read = FileWrapper::readFromPath(dir.path(), FileWrapper::ReadLazily);
    ASSERT_TRUE(read);
    FileWrapper::Ptr a = read->childNamed(QStringLiteral("A.data"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->preferredFilename(), QStringLiteral("A.data"));
    a->setFilename(QStringLiteral("B.data"));
    EXPECT_EQ(a->filename(), QStringLiteral("B.data"));
    EXPECT_EQ(a->preferredFilename(), QStringLiteral("A.data"));
    // Going back to the preferred name and away again checks that the two names are not joined
    // once they happen to be equal.
    a->setFilename(QStringLiteral("A.data"));
    a->setFilename(QStringLiteral("C.data"));
    EXPECT_EQ(a->preferredFilename(), QStringLiteral("A.data"));

    FileWrapper::Ptr folder = FileWrapper::makeDirectory();
    folder->addRegularFile("taken", QStringLiteral("A.data"));
    EXPECT_EQ(folder->addFileWrapper(a), QStringLiteral("A.data 2")); // moved: asks for its preferred name
    EXPECT_EQ(a->preferredFilename(), QStringLiteral("A.data"));
    EXPECT_EQ(folder->childNamed(QStringLiteral("A.data 2")), a);

    // A file made in memory has no preferred name, and setFilename does not give it one. Adding it
    // to a folder does, using the name it got there, "first".
    FileWrapper::Ptr unnamed = FileWrapper::makeRegularFile("x");
    EXPECT_TRUE(unnamed->preferredFilename().isNull());
    unnamed->setFilename(QStringLiteral("first"));
    EXPECT_TRUE(unnamed->preferredFilename().isNull());
    EXPECT_EQ(folder->addFileWrapper(unnamed), QStringLiteral("first"));
    EXPECT_EQ(unnamed->preferredFilename(), QStringLiteral("first"));
    unnamed->setPreferredFilename(QStringLiteral("wanted"));
    unnamed->setFilename(QStringLiteral("wanted"));
    unnamed->setFilename(QStringLiteral("other"));
    EXPECT_EQ(unnamed->preferredFilename(), QStringLiteral("wanted"));
    // Clearing the preferred name leaves the current filename alone.
    unnamed->setPreferredFilename(QString());
    EXPECT_TRUE(unnamed->preferredFilename().isNull());
    EXPECT_EQ(unnamed->filename(), QStringLiteral("other"));
}

// Many adds, renames and removals in one folder (the name index is rearranged as entries go):
// every name finds the child that holds it, and a name no child holds finds nothing.
TEST(FileWrapper, NamesFindTheirChildrenThroughManyChanges) {
    FileWrapper::Ptr folder = FileWrapper::makeDirectory();
    QHash<QString, FileWrapper::Ptr> expected;
    // The fixed seed repeats the same sequence in each run, so a failure can be replayed.
    QRandomGenerator random(35);
    for (int step = 0; step < 6000; ++step) {
        const QString name = QStringLiteral("%1.data").arg(random.bounded(400));
        const int action = int(random.bounded(3));
        // The map is a model of what the folder should hold. A name already present is skipped,
        // because the folder would add a numbered name and the two would drift apart.
        if (action == 0 && !expected.contains(name)) {
            folder->addRegularFile(QByteArray::number(step), name);
            expected.insert(name, folder->childNamed(name));
        } else if (action == 1 && expected.contains(name)) {
            EXPECT_TRUE(folder->removeChildNamed(name));
            expected.remove(name);
        } else if (action == 2 && expected.contains(name)) {
            // The step number makes the new name unique. Later steps draw names ending in ".data",
            // so renamed children are not touched again and pile up in the folder until the end.
            const QString other = QStringLiteral("%1.renamed").arg(step);
            FileWrapper::Ptr child = expected.take(name);
            child->setFilename(other);
            expected.insert(other, child);
        }
        // Checking every name is slow, so it is done each 500 steps and once more after the last
        // one.
        if (step % 500 == 0 || step == 5999) {
            for (int index = 0; index < 400; ++index) {
                const QString probe = QStringLiteral("%1.data").arg(index);
                // For an absent name value() gives a null pointer, so one comparison covers both a
                // child that must be found and a name that must find nothing.
                EXPECT_EQ(folder->childNamed(probe), expected.value(probe)) << qPrintable(probe);
            }
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                EXPECT_EQ(folder->childNamed(it.key()), it.value()) << qPrintable(it.key());
        }
    }
    // Equal sizes rule out children left in the list that no expected name leads to.
    EXPECT_EQ(folder->children().size(), expected.size());
}

namespace {

// Builds a distinct name in UUID form. Index 60 is 3C in hexadecimal and 60 * 7919 = 475140 is
// 74004, which gives "0000003C-0000-4000-8000-000000074004.data". arg() writes hexadecimal in
// lower case, hence toUpper(), after which the ".data" extension is put back.
QString uuidName(int index, const char* extension = ".data") {
    return QStringLiteral("%1-0000-4000-8000-%2%3")
        .arg(index, 8, 16, QLatin1Char('0'))
        .arg(index * 7919, 12, 16, QLatin1Char('0'))
        .arg(QLatin1String(extension))
        .toUpper()
        .replace(QStringLiteral(".DATA"), QStringLiteral(".data"));
}

// Equal inodes show that a file was left alone or hard-linked, which equal bytes could not. lstat
// looks at a link itself. The result is 0 when the path cannot be read, so two missing files would
// compare as equal.
quint64 inodeOf(const QString& path) {
    struct stat info {};
    return ::lstat(qPrintable(path), &info) == 0 ? quint64(info.st_ino) : 0;
}

} // namespace

// Files read from disk are held compactly until asked for; whatever their names look like, each
// reads back under its own name with its own bytes, and a child asked for twice (by name or in
// the list of children) is one object.
TEST(FileWrapper, FilesReadFromDiskKeepTheirNamesAndIdentity) {
    // Some of these names differ in case only, so the temporary directory must be on a file system
    // that tells case apart. Otherwise one file would overwrite another.
    const QString upper = QStringLiteral("0000005A-0000-4000-8000-00000000ABCD");
    const QStringList names = {
        upper + QStringLiteral(".data"),
        upper.toLower() + QStringLiteral(".bin"),
        upper,                                                  // no extension
        QStringLiteral("0000005a-0000-4000-8000-00000000ABCD.data"), // mixed case
        upper + QStringLiteral("."),                            // an empty extension
        upper + QStringLiteral(".data.bak"),
        upper.left(35) + QStringLiteral("G.data"),              // not hexadecimal
        QStringLiteral("A.data"),
        QStringLiteral("caf\u00e9 notes.txt"),
        QStringLiteral("tags.data"),
    };
    QTemporaryDir dir;
    // Each file holds its own name as its bytes, so a mix-up between two entries shows in the
    // contents.
    for (const QString& name : names)
        writeFile(dir.filePath(name), name.toUtf8());
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Sub"))));

    FileWrapper::Ptr folder = FileWrapper::readFromPath(dir.path(), FileWrapper::ReadLazily);
    ASSERT_TRUE(folder);
    ASSERT_EQ(folder->childCount(), names.size() + 1);
    QStringList sorted = names;
    sorted.append(QStringLiteral("Sub"));
    // QString compares by code unit, which puts digits before capitals and capitals before small
    // letters. The folder must list its entries in this same order for the index comparisons below
    // to hold.
    std::sort(sorted.begin(), sorted.end());
    // The views are taken before any file is asked for by name, so they describe files that have
    // no wrapper yet.
    const QList<FileWrapper::ChildView> views = folder->childViews();
    ASSERT_EQ(views.size(), sorted.size());
    for (qsizetype index = 0; index < views.size(); ++index) {
        const QString& name = sorted.at(index);
        EXPECT_EQ(views[index].filename(), name);
        EXPECT_EQ(views[index].sourcePath(), dir.filePath(name));
        if (name == QStringLiteral("Sub")) {
            // Unlike the files, a subdirectory has a wrapper from the start.
            EXPECT_TRUE(views[index].isDirectory() && views[index].wrapper());
            continue;
        }
        EXPECT_TRUE(views[index].isRegularFile());
        EXPECT_EQ(views[index].regularFileContents(), name.toUtf8()) << qPrintable(name);
        EXPECT_EQ(views[index].sourceStamp(), FileWrapper::stampOfPath(dir.filePath(name)));
    }
    // Reading through a view makes no wrapper and keeps no bytes.
    EXPECT_FALSE(folder->childViews().at(0).wrapper());

    // A plain copy of a folder nothing was asked of.
    const QString copy = QDir(dir.path()).filePath(QStringLiteral("Sub/copy"));
    ASSERT_TRUE(folder->writeToPath(copy));
    for (const QString& name : names)
        EXPECT_EQ(readFile(copy + QLatin1Char('/') + name), name.toUtf8()) << qPrintable(name);

    // The first childNamed() makes the wrapper. After that the name, the list of children and the
    // view must all lead to this same object, or a change made through one would be missed by the
    // others.
    for (const QString& name : names) {
        FileWrapper::Ptr child = folder->childNamed(name);
        ASSERT_TRUE(child) << qPrintable(name);
        EXPECT_EQ(child->filename(), name);
        EXPECT_EQ(child->regularFileContents(), name.toUtf8());
        EXPECT_EQ(folder->childNamed(name), child);
        EXPECT_EQ(folder->children().at(sorted.indexOf(name)), child);
        EXPECT_EQ(folder->childViews().at(sorted.indexOf(name)).wrapper(), child.get());
    }
    // Names that differ in case only, or that no child has, find nothing.
    EXPECT_FALSE(folder->childNamed(upper.toLower() + QStringLiteral(".data")));
    EXPECT_FALSE(folder->childNamed(upper + QStringLiteral(".bin")));
    EXPECT_FALSE(folder->childNamed(upper + QStringLiteral(".dat")));
}

// Adds, renames and removals in a folder of files never asked for, then a save of the changes in
// place: the names find their children all along, the save writes exactly the files that changed
// (the others keep their inodes) and removes the removed ones, and the folder reads back alike.
TEST(FileWrapper, ChangesInAFolderOfUnaskedFilesAreSavedAlone) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("pkg"));
    const QString folderPath = root + QStringLiteral("/Snippets");
    ASSERT_TRUE(QDir().mkpath(folderPath));
    constexpr int Count = 300;
    for (int index = 0; index < Count; ++index)
        writeFile(folderPath + QLatin1Char('/') + uuidName(index), QByteArray::number(index));
    writeFile(folderPath + QStringLiteral("/notes.txt"), "notes");
    // The inodes are noted before the tree is read, as the reference for telling kept files from
    // rewritten ones after the save.
    QHash<QString, quint64> inodes;
    for (const QString& name : QDir(folderPath).entryList(QDir::Files))
        inodes.insert(name, inodeOf(folderPath + QLatin1Char('/') + name));

    FileWrapper::Ptr tree = FileWrapper::readFromPath(root, FileWrapper::ReadLazily);
    ASSERT_TRUE(tree);
    FileWrapper::Ptr folder = tree->childNamed(QStringLiteral("Snippets"));
    ASSERT_TRUE(folder);
    // QMap keeps its keys sorted, so they can be compared directly with the sorted listing of the
    // directory.
    QMap<QString, QByteArray> expected; // name -> bytes
    for (int index = 0; index < Count; ++index)
        expected.insert(uuidName(index), QByteArray::number(index));
    expected.insert(QStringLiteral("notes.txt"), "notes");
    QSet<QString> changed;

    // Removed one by one, and many at once (the folder closes its gaps as they grow).
    for (int index = 0; index < 40; ++index) {
        EXPECT_TRUE(folder->removeChildNamed(uuidName(index)));
        expected.remove(uuidName(index));
    }
    QSet<QString> many;
    for (int index = 100; index < 250; ++index)
        many.insert(uuidName(index));
    many.insert(QStringLiteral("notes.txt"));
    many.insert(QStringLiteral("not there"));
    // 150 names from 100 to 249 plus "notes.txt" make 151. "not there" has no child and is not
    // counted.
    EXPECT_EQ(folder->removeChildrenNamed(many), 151);
    for (const QString& name : many)
        expected.remove(name);
    // Renamed, replaced and added, one of them under a name removed before.
    FileWrapper::Ptr renamed = folder->childNamed(uuidName(50));
    ASSERT_TRUE(renamed);
    // Index 5000 lies outside the 300 files made above, so the name is free.
    renamed->setFilename(uuidName(5000));
    expected.insert(uuidName(5000), expected.take(uuidName(50)));
    changed.insert(uuidName(5000));
    // Same name, different file: the save must not take the new child for the one still on disk
    // under that name.
    EXPECT_TRUE(folder->removeChildNamed(uuidName(60)));
    EXPECT_EQ(folder->addRegularFile("sixty", uuidName(60)), uuidName(60));
    expected.insert(uuidName(60), "sixty");
    changed.insert(uuidName(60));
    EXPECT_EQ(folder->addRegularFile("one again", uuidName(1)), uuidName(1));
    expected.insert(uuidName(1), "one again");
    changed.insert(uuidName(1));
    EXPECT_EQ(folder->addRegularFile("odd", QStringLiteral("odd name")), QStringLiteral("odd name"));
    expected.insert(QStringLiteral("odd name"), "odd");
    changed.insert(QStringLiteral("odd name"));
    // Asked for and read, not changed: stays as it is on disk.
    EXPECT_EQ(folder->childNamed(uuidName(70))->regularFileContents(), QByteArray::number(70));

    // The map is captured by reference, so each call checks its current state. By now that is 301
    // files minus 40 and 151 removed, plus index 1 and "odd name" added, which makes 112.
    auto check = [&](const FileWrapper::Ptr& checked) {
        EXPECT_EQ(checked->childCount(), expected.size());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            FileWrapper::Ptr child = checked->childNamed(it.key());
            ASSERT_TRUE(child) << qPrintable(it.key());
            EXPECT_EQ(child->regularFileContents(), it.value()) << qPrintable(it.key());
        }
        // The first and last names of both removed ranges, and the one renamed away. Index 1 is
        // left out because it was added again.
        for (int index : {0, 39, 50, 100, 249})
            EXPECT_FALSE(checked->childNamed(uuidName(index))) << index;
    };
    check(folder);

    platform::Error error;
    // The target is also the tree's origin, so the save can compare each child with the file
    // already there.
    ASSERT_TRUE(tree->writeToPath(root, FileWrapper::Atomic | FileWrapper::ChangesInPlace | FileWrapper::WithNameUpdating,
                                  root, &error))
        << qPrintable(error.localizedDescription());
    QStringList onDisk = QDir(folderPath).entryList(QDir::Files);
    std::sort(onDisk.begin(), onDisk.end());
    // The lists must be equal, so this shows both that new files have arrived and that removed
    // ones have gone.
    EXPECT_EQ(onDisk, QStringList(expected.keyBegin(), expected.keyEnd()));
    for (const QString& name : onDisk) {
        const QString path = folderPath + QLatin1Char('/') + name;
        EXPECT_EQ(readFile(path), expected.value(name)) << qPrintable(name);
        if (!changed.contains(name))
            EXPECT_EQ(inodeOf(path), inodes.value(name)) << "rewritten: " << qPrintable(name);
    }
    check(folder);
    check(FileWrapper::readFromPath(root, FileWrapper::ReadLazily)->childNamed(QStringLiteral("Snippets")));

    // A second save finds nothing more to write in the folder.
    const quint64 sixty = inodeOf(folderPath + QLatin1Char('/') + uuidName(60));
    ASSERT_TRUE(tree->writeToPath(root, FileWrapper::Atomic | FileWrapper::ChangesInPlace | FileWrapper::WithNameUpdating,
                                  root, &error));
    EXPECT_EQ(inodeOf(folderPath + QLatin1Char('/') + uuidName(60)), sixty);

    // A whole write elsewhere links the files that were never asked for; they then come from there.
    FileWrapper::Ptr fresh = FileWrapper::readFromPath(root, FileWrapper::ReadLazily);
    ASSERT_TRUE(fresh);
    const QString copy = dir.filePath(QStringLiteral("copy"));
    ASSERT_TRUE(fresh->writeToPath(copy, FileWrapper::Atomic | FileWrapper::WithNameUpdating, root, &error));
    // Index 299 is outside every change made above, so its file still has the inode noted at the
    // start.
    const QString kept = uuidName(Count - 1);
    EXPECT_EQ(inodeOf(copy + QStringLiteral("/Snippets/") + kept), inodes.value(kept));
    const QList<FileWrapper::ChildView> views = fresh->childNamed(QStringLiteral("Snippets"))->childViews();
    // The entry is searched through the views because childNamed() would make a wrapper, and the
    // check that there is none would fail.
    const auto view = std::find_if(views.cbegin(), views.cend(),
                                   [&](const FileWrapper::ChildView& v) { return v.filename() == kept; });
    ASSERT_NE(view, views.cend());
    EXPECT_FALSE(view->wrapper());
    EXPECT_EQ(view->sourcePath(), copy + QStringLiteral("/Snippets/") + kept);
    EXPECT_EQ(view->sourceStamp(), FileWrapper::stampOfPath(copy + QStringLiteral("/Snippets/") + kept));
}
