/*
 * Opens a copied library package with QYDataCenter, usually after damaging its files, and checks
 * what is repaired at load, what the attachment clean-up takes away and what a save writes back.
 * Damage is done before a store is constructed, because the load and its repair have run by the
 * time the constructor returns. A recording environment collects usage events, error codes and
 * error sheets, so a repair is judged by its "Library Repair v2" event together with the files on
 * disk. Opening a second store on the same package shows what was really persisted. The clean-up
 * works on the process-wide default centre, which tests point at a local store and must reset
 * before that store is destroyed.
 */
#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"
#include "QuilleryKit/Categories/StringQuilleryKit.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "library/AttachmentsCleaner.h"
#include "library/LibraryPackage.h"
#include "library/LibraryRepair.h"
#include "library/ModelEnvironment.h"
#include "library/QYDataCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/common/TestSupport.h"
#include "tests/library/LibraryStoreTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <mutex>

using storetest::readFile;

namespace {

// Replaces the whole content; an empty array leaves a file of zero length, which is not the same
// damage as a missing file. The bytes are on disk on return, because QFile closes when it leaves
// scope. A failed ASSERT ends only this helper: the calling test is marked as failed but runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
}

// Synchronizes first so that lines still on their way to the logger are in the string. The logger
// is shared by the whole process and keeps earlier lines, which is why the clean-up test compares
// counts of a line instead of expecting it to be absent.
QString loggedText() {
    Logger::shared().synchronize();
    return Logger::shared().logsString();
}

void settle(QYDataCenter& store) {
    // Two rounds, because a finished operation can hand work back to the event loop and that work
    // can start a further operation. The second round waits for that one too; a longer chain would
    // need more rounds.
    for (int round = 0; round < 2; ++round) {
        store.waitUntilAllOperationsAreFinished();
        testsupport::processEvents(std::chrono::milliseconds(20));
    }
}

// Settles first so that changes still in flight are part of the write, then queues the write
// directly instead of waiting for the timer. The second settle makes it valid to read the package
// from disk as soon as this returns.
void save(QYDataCenter& store) {
    settle(store);
    store.enqueueWriteOperationRegardless();
    settle(store);
}

// The stored file names every fragment of the snippets refers to.
QStringList referencedFiles(const QList<QYSnippet::Ptr>& snippets) {
    QStringList names;
    for (const auto& snippet : snippets)
        for (const auto& part : snippet->parts())
            for (const auto& attachment : part->attachments())
                names.append(attachment->file()->filename());
    // Sorting makes two results comparable whatever order the snippets were loaded in. Duplicates
    // stay in, so losing one of two references to the same file still shows up as a difference.
    names.sort();
    return names;
}

// Stands in for the application's environment and stores what it is told instead of reporting or
// showing it. The overridden methods are const, so the fields they fill are mutable, and each
// method takes the mutex because calls may arrive from the store's background operations. The
// tests read the fields without the lock, so they do it once the store has loaded or settled.
class RecordingEnvironment : public ModelEnvironment {
public:
    mutable std::mutex mutex;
    // Maps event name to its properties. A repeated event replaces the earlier one, so only the
    // latest report of a repair can be inspected, and tests that open several stores clear the map
    // in between.
    mutable QMap<QString, QMap<QString, QString>> events;
    mutable QList<qint64> trackedErrorCodes;
    mutable QStringList customErrors;
    mutable int fatalErrors = 0;
    // Whole errors are kept here, not just codes, so a test can count the sheets and look into
    // each one.
    mutable QList<platform::Error> sheets;

    void presentErrorOnMainWindow(const platform::Error& error) const override {
        std::lock_guard lock(mutex);
        sheets.append(error);
    }
    void trackUsageEvent(const QString& name, const QString&,
                         const QMap<QString, QString>& properties) const override {
        std::lock_guard lock(mutex);
        events.insert(name, properties);
    }
    void trackError(const platform::Error& error, const QString&,
                    const QMap<QString, QString>&) const override {
        std::lock_guard lock(mutex);
        trackedErrorCodes.append(error.code());
    }
    void trackCustomError(const QString& type, const QString& message) const override {
        std::lock_guard lock(mutex);
        // Type and message are joined into one string, so a test can search for a file name
        // without knowing which of the two carries it.
        customErrors.append(type + QStringLiteral(": ") + message);
    }
    void noteFatalError() const override {
        std::lock_guard lock(mutex);
        ++fatalErrors;
    }
};

// Each test works on its own copy of the fixture package.
class StoreRepairTest : public ::testing::Test {
protected:
    // The environment has to be installed before a test constructs a store, since the load already
    // reports through it. The repair switch is removed because user defaults outlive a single
    // test, and a value left behind would silently turn the repair off here.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_package = m_dir.filePath(QStringLiteral("main.quillerylibrary"));
        copyTree(testsupport::fixturePath(QStringLiteral("library/Fixture.quillerylibrary")), m_package);
        m_environment = std::make_shared<RecordingEnvironment>();
        ModelEnvironment::install(m_environment);
        QYUserDefaults::standardUserDefaults().userDefaults().removeObjectForKey(
            LibraryRepair::DisableDefaultsKey);
    }
    // Undoes the process-wide state: the environment is uninstalled and the switch removed even
    // when a test failed half way, so later tests start from the defaults.
    void TearDown() override {
        ModelEnvironment::install(nullptr);
        QYUserDefaults::standardUserDefaults().userDefaults().removeObjectForKey(
            LibraryRepair::DisableDefaultsKey);
    }
    // Worked out from m_package at each call, so a test that points m_package at another copy gets
    // the matching paths without further changes.
    QString database() const { return m_package + QStringLiteral("/Database"); }
    // Sorted by name so that listings taken before and after a save can be compared directly. A
    // missing folder gives an empty list, not an error.
    QStringList attachmentFilesOnDisk() const {
        return QDir(database() + QStringLiteral("/Attachments")).entryList(QDir::Files, QDir::Name);
    }

    // Deletes its folder when the fixture is destroyed, and with it the package copies and other
    // files a test put there.
    QTemporaryDir m_dir;
    QString m_package;
    std::shared_ptr<RecordingEnvironment> m_environment;
};

} // namespace

TEST_F(StoreRepairTest, ASoundPackageLoadsWithoutRepair) {
    QYDataCenter store(m_package);
    EXPECT_FALSE(m_environment->events.contains(QStringLiteral("Library Repair v2")));
    // A save after a repair is only scheduled at a later tick, so the event loop has to run before
    // the missing timer proves anything.
    testsupport::processEvents(std::chrono::milliseconds(50));
    EXPECT_FALSE(store.hasWriteTimer());
    EXPECT_TRUE(loggedText().contains(QStringLiteral("Library repair is not needed, everything OK.")));
}

// Combines three kinds of damage in one load: an emptied folder index, a file no record lists and
// a missing tag index. An empty folders.data counts as having no folders, so snippets move to
// Uncategorized; an index with unreadable content is treated differently, as the partial read test
// shows.
TEST_F(StoreRepairTest, ARepairIsReportedAndSaved) {
    // The folders are gone and a stray file sits among the attachments.
    writeFile(database() + QStringLiteral("/folders.data"), QByteArray());
    writeFile(database() + QStringLiteral("/Attachments/stray.bin"), "stray");
    QFile::remove(database() + QStringLiteral("/tags.data"));

    QYDataCenter store(m_package);
    for (const auto& snippet : store.snippets())
        EXPECT_EQ(snippet->folderUUID(), QYCategoryNode::UncategorizedUUID);
    const auto report = m_environment->events.value(QStringLiteral("Library Repair v2"));
    EXPECT_EQ(report.value(LibraryRepair::UncategorizeSnippetKey), LibraryRepair::Yes);
    EXPECT_EQ(report.value(LibraryRepair::RemoveOrphanedFileKey), LibraryRepair::Yes);
    EXPECT_EQ(report.value(QStringLiteral("Recreate tags.data")), LibraryRepair::Yes);
    EXPECT_EQ(report.value(LibraryRepair::LibraryLocationKey), QStringLiteral("Default"));
    // The report also carries the steps that were not needed, marked No. Checking one of them
    // guards against a report that answers Yes to everything.
    EXPECT_EQ(report.value(LibraryRepair::RecreateVersionKey), LibraryRepair::No);
    // Comparing the whole list also checks that the repair is tracked as an error exactly once.
    EXPECT_EQ(m_environment->trackedErrorCodes, QList<qint64>{249});
    EXPECT_GE(m_environment->fatalErrors, 1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return store.hasWriteTimer(); }))
        << "the repaired package is saved at the next tick";

    // Until this point the repair exists in memory only. The save is what creates tags.data again
    // and removes the stray file from the folder.
    save(store);
    EXPECT_TRUE(QFileInfo(database() + QStringLiteral("/tags.data")).isFile());
    EXPECT_FALSE(QFileInfo::exists(database() + QStringLiteral("/Attachments/stray.bin")));
    QYDataCenter reloaded(m_package);
    for (const auto& snippet : reloaded.snippets())
        EXPECT_EQ(snippet->folderUUID(), QYCategoryNode::UncategorizedUUID);
}

TEST_F(StoreRepairTest, TheSwitchTurnsTheRepairOff) {
    writeFile(database() + QStringLiteral("/folders.data"), QByteArray());
    // Must be set before the store is constructed, because the repair is decided during the load.
    QYUserDefaults::standardUserDefaults().userDefaults().setBool(true, LibraryRepair::DisableDefaultsKey);
    QYDataCenter store(m_package);
    EXPECT_FALSE(m_environment->events.contains(QStringLiteral("Library Repair v2")));
    // One snippet still pointing at a folder other than Uncategorized is enough: with the repair
    // on, the same damage moves all of them there, as the test above checks.
    bool anyFiled = false;
    for (const auto& snippet : store.snippets())
        anyFiled |= snippet->folderUUID() != QYCategoryNode::UncategorizedUUID;
    EXPECT_TRUE(anyFiled) << "snippets keep their lost folders";
    testsupport::processEvents(std::chrono::milliseconds(50));
    EXPECT_FALSE(store.hasWriteTimer());
}

// Truncated JSON stands for an index whose content is unknown, as opposed to one that is known to
// be empty. Dropping references or files on that basis would destroy good attachments, so the
// load, the clean-up and the save must all leave them alone.
TEST_F(StoreRepairTest, AnUnreadableAttachmentIndexLosesNoAttachment) {
    const QStringList files = attachmentFilesOnDisk();
    ASSERT_FALSE(files.isEmpty());
    QStringList referenced;
    {
        // This store lives in its own scope so that it is gone before the index is damaged and
        // cannot write to the package afterwards.
        QYDataCenter intact(m_package);
        referenced = referencedFiles(intact.snippets());
    }
    ASSERT_FALSE(referenced.isEmpty());
    writeFile(database() + QStringLiteral("/attachments.json"), "[{\"filename\": \"trunc");

    {
        QYDataCenter store(m_package);
        EXPECT_EQ(referencedFiles(store.snippets()), referenced) << "references stay";
        EXPECT_FALSE(m_environment->events.contains(QStringLiteral("Library Repair v2")));
        ASSERT_EQ(m_environment->customErrors.size(), 1);
        EXPECT_TRUE(m_environment->customErrors.first().contains(QStringLiteral("attachments.json")));
        EXPECT_TRUE(
            loggedText().contains(QStringLiteral("attachments.json cannot be read whole; the references that "
                                                 "depend on it are kept as they are.")));

        // Nor does the once-per-run clean-up take anything away.
        QYDataCenter::setDefaultCenterForTesting(&store);
        AttachmentsCleaner().cleanUpUnusedAttachments();
        // Reset before the store goes out of scope, or the default centre would point at a
        // destroyed object.
        QYDataCenter::setDefaultCenterForTesting(nullptr);
        save(store);
    }
    // Checked after the save, since a save is the step that deletes attachment files from the
    // folder.
    EXPECT_EQ(attachmentFilesOnDisk(), files) << "files stay";
    QYDataCenter reloaded(m_package);
    EXPECT_EQ(referencedFiles(reloaded.snippets()), referenced);
}

// A record in attachments.json whose file is not in the package (a save that lost the file, or two
// programs saving one package at once) is dropped at open, with every reference to it.
TEST_F(StoreRepairTest, RecordsWhoseFileIsMissingAreDroppedAtOpen) {
    const QString stale = QStringLiteral("5A000000-0000-4000-8000-00000000005A.txt");
    struct Case {
        const char* what;
        bool removeUsedFile; // the fixture's attachment, which a fragment refers to
        bool listUnusedRecord; // a record nobody uses, with no file
    };
    const Case cases[] = {
        {"a used file gone", true, false},
        {"an unused record without its file", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each case its own package inside the temporary folder, for example
        // "a-used-file-gone.quillerylibrary". Reassigning m_package is enough, as database()
        // follows it.
        m_package = m_dir.filePath(QString::fromLatin1(c.what).replace(u' ', u'-') +
                                   QStringLiteral(".quillerylibrary"));
        ASSERT_TRUE(copyTree(testsupport::fixturePath(QStringLiteral("library/Fixture.quillerylibrary")),
                             m_package));
        QStringList referenced;
        {
            QYDataCenter intact(m_package);
            referenced = referencedFiles(intact.snippets());
        }
        // Several fragments may refer to the same file. The check that one distinct name remains
        // matters because the case removes just that file and then expects no references to be
        // left.
        referenced.removeDuplicates();
        ASSERT_EQ(referenced.size(), 1);
        if (c.removeUsedFile)
            ASSERT_TRUE(QFile::remove(database() + QStringLiteral("/Attachments/") + referenced.first()));
        if (c.listUnusedRecord) {
            QByteArray index = readFile(database() + QStringLiteral("/attachments.json"));
            // Takes off the closing bracket so that another record can be appended: [A] becomes [A
            // and then [A,B]. This relies on the bracket being the very last byte of the index.
            index.chop(1);
            index += ",{\"filename\":\"" + stale.toUtf8() + "\",\"checksum\":\"" + QByteArray(64, '0') +
                     "\",\"bytes\":1}]";
            writeFile(database() + QStringLiteral("/attachments.json"), index);
        }
        // Drops events from the previous case, which would otherwise satisfy the check below even
        // if this load repaired nothing.
        m_environment->events.clear();
        {
            QYDataCenter store(m_package);
            EXPECT_EQ(m_environment->events.value(QStringLiteral("Library Repair v2"))
                          .value(LibraryRepair::RemoveInvalidAttachmentKey),
                      LibraryRepair::Yes);
            QStringList listed;
            for (const auto& file : store.attachments())
                listed.append(file->filename());
            listed.sort();
            // Holds in both cases: after the repair the records and the files on disk match one to
            // one, whether a file was missing from the start or a record was added without one.
            EXPECT_EQ(listed, attachmentFilesOnDisk());
            QStringList stillReferenced = referencedFiles(store.snippets());
            stillReferenced.removeDuplicates();
            EXPECT_EQ(stillReferenced, c.removeUsedFile ? QStringList() : referenced);
            save(store);
        }
        const QByteArray index = readFile(database() + QStringLiteral("/attachments.json"));
        EXPECT_FALSE(index.contains(stale.toUtf8()));
        // With the used file removed, its name must be gone from the index (false equals false).
        // With only the stale record added, the used file's record must survive (true equals
        // true).
        EXPECT_EQ(index.contains(referenced.first().toUtf8()), !c.removeUsedFile);
        // Mended for good: the next open finds nothing to repair.
        m_environment->events.clear();
        QYDataCenter reopened(m_package);
        EXPECT_FALSE(m_environment->events.contains(QStringLiteral("Library Repair v2")));
    }
}

// Follows an unused attachment through both stages of its removal: the clean-up takes the record
// out of the store, and the next save takes the file off the disk.
TEST_F(StoreRepairTest, UnusedAttachmentFilesAreCleanedUp) {
    QYDataCenter store(m_package);
    QYDataCenter::setDefaultCenterForTesting(&store);
    const auto unused = QYAttachmentFile::create(QStringLiteral("0D000000-0000-4000-8000-00000000000D.txt"),
                                                 QByteArray("nobody uses me"));
    store.addAttachment(unused);
    // The file has to reach the disk first, otherwise its absence at the end would prove nothing.
    save(store);
    ASSERT_TRUE(attachmentFilesOnDisk().contains(unused->filename()));
    const qsizetype before = store.attachments().size();

    AttachmentsCleaner().cleanUpUnusedAttachments();
    EXPECT_EQ(store.attachments().size(), before - 1);
    EXPECT_TRUE(loggedText().contains(QStringLiteral("Cleaned up 1 unused attachments.")));
    save(store);
    EXPECT_FALSE(attachmentFilesOnDisk().contains(unused->filename()));
    EXPECT_FALSE(referencedFiles(store.snippets()).isEmpty()) << "files in use stay";
    for (const QString& name : referencedFiles(store.snippets()))
        EXPECT_TRUE(attachmentFilesOnDisk().contains(name)) << name.toStdString();

    // Nothing left to clean: no call, no line.
    const qsizetype lines = loggedText().count(QStringLiteral("unused attachments."));
    // The first run's line is still in the log, so an unchanged count is what shows that this
    // second run wrote none.
    AttachmentsCleaner().cleanUpUnusedAttachments();
    EXPECT_EQ(loggedText().count(QStringLiteral("unused attachments.")), lines);
    QYDataCenter::setDefaultCenterForTesting(nullptr);

    // Without a valid library the clean-up does nothing at all.
    AttachmentsCleaner().cleanUpUnusedAttachments();
}

// The name of an attachment comes from the package and is used to build paths, so a name with
// parent folder steps could make a clean-up or save delete a file elsewhere. The record must
// disappear from the index while the outside file stays.
TEST_F(StoreRepairTest, AttachmentNamesFromThePackageNeverReachOutsideIt) {
    const QString outside = m_dir.filePath(QStringLiteral("outside.txt"));
    writeFile(outside, "not the library's");
    // attachments.json also lists a file named to climb out of the package, used by nobody.
    QByteArray listed = readFile(database() + QStringLiteral("/attachments.json"));
    ASSERT_TRUE(listed.endsWith(']'));
    listed.chop(1);
    // The size of 17 matches the length of the text written to outside.txt, so the record does not
    // stand out by a wrong size.
    listed += ",{\"filename\":\"../../outside.txt\",\"checksum\":\"00\",\"bytes\":17}]";
    writeFile(database() + QStringLiteral("/attachments.json"), listed);

    QYDataCenter store(m_package);
    QYDataCenter::setDefaultCenterForTesting(&store);
    AttachmentsCleaner().cleanUpUnusedAttachments();
    QYDataCenter::setDefaultCenterForTesting(nullptr);
    save(store);
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_FALSE(readFile(database() + QStringLiteral("/attachments.json")).contains("outside"));
    EXPECT_FALSE(attachmentFilesOnDisk().isEmpty()) << "the file in use stays";
}

namespace {

// Replaces the first entry of an index file's array with bytes that do not unarchive.
void corruptFirstEntry(const QString& path) {
    // The outer array is unarchived, changed and archived again, so the file as a whole stays
    // readable and only one entry fails. That gives a partial read, in contrast to writing garbage
    // over the whole file.
    QList<platform::ArchiveValue> entries = temp_unarchiveObjectWithData(readFile(path)).toArray();
    // Guards the access to the first entry, which is not valid on an empty list. The caller goes
    // on after a failure here.
    ASSERT_FALSE(entries.isEmpty()) << qPrintable(path);
    entries[0] = platform::ArchiveValue(QByteArrayLiteral("not an archive"));
    writeFile(path, temp_archivedDataWithRootObject(platform::ArchiveValue::array(entries)));
}

struct Filing {
    QString folder;
    QStringList tags;
    QStringList files;
    // The defaulted comparison covers folder, tags and files, and lets two maps of filings be
    // compared in a single check.
    bool operator==(const Filing&) const = default;
};

// Keyed by snippet UUID, so load order has no influence on a comparison. The file names are sorted
// by referencedFiles, while the tags keep the order the snippet gives them and must match in that
// order too.
QMap<QString, Filing> filings(const QList<QYSnippet::Ptr>& snippets) {
    QMap<QString, Filing> result;
    for (const auto& snippet : snippets)
        result.insert(snippet->UUID(),
                      {snippet->folderUUID(), snippet->tagUUIDs(), referencedFiles({snippet})});
    return result;
}

} // namespace

// Repair, clean-up and saving act only on what was read whole: a part of the package that cannot
// be read keeps every reference to it, and the file itself is never written over, through a load,
// the clean-up, an edit of each kind and a save.
TEST_F(StoreRepairTest, APartialReadLosesNoFolderTagOrAttachment) {
    QMap<QString, Filing> intact;
    QString snippetWithAttachment;
    {
        QYDataCenter store(m_package);
        intact = filings(store.snippets());
        // Keeps the last snippet that has an attachment. Damaging that one makes its files look
        // unused to the clean-up, which is the situation the skipped snippet case needs.
        for (const auto& snippet : store.snippets())
            if (!referencedFiles({snippet}).isEmpty())
                snippetWithAttachment = snippet->UUID();
    }
    ASSERT_FALSE(snippetWithAttachment.isEmpty());
    const QString snippetFile =
        database() + QStringLiteral("/Snippets/") + LibraryPackage::snippetFilename(snippetWithAttachment);
    const QString identifierFile = m_package + QStringLiteral("/identifier");
    ASSERT_TRUE(QFileInfo::exists(identifierFile));

    struct Case {
        const char* what;
        // Runs after each fresh copy is in place. The lambdas capture by reference, so the paths
        // they use must outlive the loop.
        std::function<void()> damage;
        QString keptFile;       // a damaged file that must stay byte for byte; empty: none
        QString skippedSnippet; // a snippet that cannot be read
        const char* logged;     // what the store or the repair says it skipped
    };
    const Case cases[] = {
        {"unreadable folder entry", [&] { corruptFirstEntry(database() + QStringLiteral("/folders.data")); },
         database() + QStringLiteral("/folders.data"), QString(),
         "folders.data cannot be read whole; the references that depend on it are kept as they are."},
        {"unreadable tag entry", [&] { corruptFirstEntry(database() + QStringLiteral("/tags.data")); },
         database() + QStringLiteral("/tags.data"), QString(),
         "tags.data cannot be read whole; the references that depend on it are kept as they are."},
        {"unreadable folders.data",
         [&] { writeFile(database() + QStringLiteral("/folders.data"), "garbage"); },
         database() + QStringLiteral("/folders.data"), QString(),
         "folders.data could not be read whole when the library was loaded; it is not written over"},
        {"skipped snippet file with attachments", [&] { writeFile(snippetFile, "half a snippet"); },
         snippetFile, snippetWithAttachment, "Failed to decode snippet file"},
        {"missing identifier", [&] { QFile::remove(identifierFile); }, QString(), QString(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The package is rebuilt at the same path each time, because the paths in the cases were
        // worked out once, before the loop. A new location would leave them pointing at the old
        // copy.
        QDir(m_package).removeRecursively();
        copyTree(testsupport::fixturePath(QStringLiteral("library/Fixture.quillerylibrary")), m_package);
        // Listed before the damage and compared after the save, so it records what an undamaged
        // package holds.
        const QStringList files = attachmentFilesOnDisk();
        c.damage();
        // Read after the damage: the rule is that the damaged bytes themselves stay, not that the
        // file returns to its former content.
        const QByteArray damaged = c.keptFile.isEmpty() ? QByteArray() : readFile(c.keptFile);
        {
            QYDataCenter store(m_package);
            QYDataCenter::setDefaultCenterForTesting(&store);
            AttachmentsCleaner().cleanUpUnusedAttachments();
            QYDataCenter::setDefaultCenterForTesting(nullptr);
            // One edit of each kind, as the sidebar and the editor make them.
            store.setRootFolderNodes(store.rootFolderNodes());
            // Setting a list back unchanged still goes through the same call as a real edit. As
            // nothing new would be lost, the save must not report an error even though the
            // unreadable index is not written.
            store.setTags(store.tags());
            const QYSnippet::Ptr edited = store.snippets().constFirst();
            edited->setTitle(QStringLiteral("edited"));
            store.setSnippetsUpdated({edited});
            save(store);
            EXPECT_FALSE(m_environment->events.contains(QStringLiteral("Library Repair v2")));
            EXPECT_TRUE(store.saveError().isNull()) << "lists set back as they were read lose nothing";
            if (c.logged) {
                EXPECT_TRUE(loggedText().contains(QString::fromUtf8(c.logged)));
            }
        }
        EXPECT_EQ(attachmentFilesOnDisk(), files) << "attachment files stay";
        if (!c.keptFile.isEmpty()) {
            EXPECT_EQ(readFile(c.keptFile), damaged) << "never written over";
        }
        // The edited title is not part of a Filing, so the edit does not disturb this comparison.
        // Only the snippet whose file cannot be decoded is left out, since a reload skips it again
        // while its file stays on disk.
        QMap<QString, Filing> expected = intact;
        expected.remove(c.skippedSnippet);
        QYDataCenter reloaded(m_package);
        EXPECT_EQ(filings(reloaded.snippets()), expected) << "every snippet keeps its folder, tags and files";
        m_environment->events.clear();
    }
}

// A folder or tag added while its index file cannot be read whole stays in memory, as the file is
// not written over; the save says so with the save error sheet, which names the file and what is
// not saved and offers the repair: the file written anew from memory, the damaged one kept.
TEST_F(StoreRepairTest, AChangeKeptFromAnUnreadableIndexIsReportedAndRepaired) {
    // Serves as the UUID of the added folder in one case and of the added tag in the other, so
    // both can be looked up the same way after a reload.
    const QString newUUID = QStringLiteral("5E0C8D8A-0000-4000-8000-00000000AD0D");
    struct Case {
        const char* file;
        qint64 code;
        const char* notSaved;
        // Used as a pair: add changes the store that read the damaged index, and has asks a new
        // store opened after the repair, so a change that stayed in memory only would be noticed.
        std::function<void(QYDataCenter&)> add;
        std::function<bool(QYDataCenter&)> has;
    };
    const Case cases[] = {
        {"folders.data", 127, "the changes to the folders are not saved",
         [&](QYDataCenter& store) {
             QYDataCenter::NodeList folders = store.rootFolderNodes();
             // The list now holds something that was not read from the file. That is the
             // difference from the previous test, where the same lists were set back and no error
             // was due.
             folders.append(QYCategoryNode::folderNodeWithTitle(QStringLiteral("Added"), newUUID));
             store.setRootFolderNodes(folders);
         },
         [&](QYDataCenter& store) { return store.foldersLookup().contains(newUUID); }},
        {"tags.data", 200, "the changes to the tags are not saved",
         [&](QYDataCenter& store) {
             QList<QYTag::Ptr> tags = store.tags();
             tags.append(std::make_shared<QYTag>(QStringLiteral("added"), newUUID));
             store.setTags(tags);
         },
         [&](QYDataCenter& store) { return store.tagsLookup().contains(newUUID); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QDir(m_package).removeRecursively();
        copyTree(testsupport::fixturePath(QStringLiteral("library/Fixture.quillerylibrary")), m_package);
        const QString file = database() + u'/' + QString::fromLatin1(c.file);
        corruptFirstEntry(file);
        const QByteArray damaged = readFile(file);
        // The environment is shared by both cases, so sheets and events of the first would spoil
        // the counts of the second.
        m_environment->sheets.clear();
        m_environment->events.clear();
        {
            QYDataCenter store(m_package);
            c.add(store);
            settle(store);
            EXPECT_TRUE(store.needsWrite()) << "the change asks for a save, which tells the user";
            // Fires the timer's method by hand, which gives the save the store would make on its
            // own without waiting for the interval.
            store.timerFireMethod();
            settle(store);

            const platform::Error error = store.saveError();
            ASSERT_FALSE(error.isNull()) << "the save reports the change it could not write";
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("Unable to save the library."));
            const QString suggestion = error.localizedRecoverySuggestion();
            EXPECT_TRUE(suggestion.contains(QStringLiteral("%1 could not be read whole")
                                                .arg(localizedQuoted(QString::fromLatin1(c.file)))))
                << qPrintable(suggestion);
            EXPECT_TRUE(suggestion.contains(QString::fromUtf8(c.notSaved))) << qPrintable(suggestion);
            EXPECT_EQ(error.localizedRecoveryOptions(),
                      QStringList({QStringLiteral("Repair Library"), QStringLiteral("Cancel")}));
            ASSERT_EQ(m_environment->sheets.size(), 1) << "shown as the save error sheet";
            EXPECT_EQ(m_environment->sheets.constFirst().code(), c.code);
            // The change is still only in memory, so the store must go on asking for a save after
            // the failed one.
            EXPECT_TRUE(store.needsWrite());
            EXPECT_EQ(readFile(file), damaged) << "not written over";

            // The next failing save shows no second sheet; the repair saves.
            store.timerFireMethod();
            settle(store);
            EXPECT_EQ(m_environment->sheets.size(), 1);
            ASSERT_TRUE(error.recoveryAttempter());
            // Index 0 is the first of the recovery options checked above, "Repair Library";
            // "Cancel" would be 1.
            EXPECT_TRUE(error.recoveryAttempter()->attemptRecovery(error, 0));
            settle(store);
            EXPECT_TRUE(store.saveError().isNull());
            EXPECT_FALSE(store.needsWrite());
            EXPECT_TRUE(store.incompleteIndexes().isEmpty());
            // The old bytes move to a name with a suffix, so folders.data is kept as
            // folders.data.damaged next to the newly written index.
            EXPECT_EQ(readFile(file + QStringLiteral(".damaged")), damaged) << "the damaged file is kept";
            EXPECT_EQ(m_environment->events.value(QStringLiteral("Library Repair v2"))
                          .value(QStringLiteral("Recreate %1").arg(c.file)),
                      LibraryRepair::Yes);
        }
        // A new store reads only what is on disk, so it shows that the rewritten index contains
        // the change and can itself be read whole.
        QYDataCenter reloaded(m_package);
        EXPECT_TRUE(c.has(reloaded)) << "the change is saved";
        EXPECT_TRUE(reloaded.incompleteIndexes().isEmpty());
    }
}
