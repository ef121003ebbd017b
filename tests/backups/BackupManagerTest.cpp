/*
 * Runs the backup manager against a real library store opened on a copy of the fixture library,
 * and checks making, listing, pruning and moving backups. The manager is handed no store, so the
 * fixture installs its own as the default center before a test asks for a backup. Results are read
 * from the entries in the backup folder, from the settings that remember the last backup's hash
 * and date, and from the error a call fills in. Tests that only need backups of a certain age
 * write small packages directly, dated in seconds since the reference date in 2001.
 */
#include "backups/BackupManager.h"
#include "backups/FileWrapperContentDigest.h"
#include "backups/WritableBackupFile.h"
#include "services/AppRatingsDefaults.h"
#include "tests/backups/BackupTestSupport.h"
#include "tests/library/LibraryStoreTestSupport.h"
#include "tests/library/TestModelEnvironment.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

using namespace backuptest;

namespace {

// Identifier of a snippet the fixture library must contain. Tests edit its title to make the
// library differ from its last saved or backed-up state.
const QString kSnippetA = QStringLiteral("A1A1A1A1-0000-4000-8000-000000000001");

// Members are destroyed in reverse order of declaration: the manager first, then the store, then
// the temporary folder holding the library, and the test environment last. Keep that order when
// adding a member, so that nothing outlives what it uses.
class BackupManagerTest : public ::testing::Test {
protected:
    // The manager is already constructed at this point. Removing the folder here still works
    // because the manager makes its default folder on first use, which the first backup of a test
    // relies on.
    void SetUp() override {
        resetSettings();
        QDir(backupFolder()).removeRecursively();
        path = storetest::copyFixture(dir);
        store = std::make_unique<QYDataCenter>(path);
        QYDataCenter::setDefaultCenterForTesting(store.get());
    }
    // The store is settled while it is still the default center. The pointer is cleared next,
    // because the store is destroyed with the fixture's members right after and must not stay
    // reachable through the default.
    void TearDown() override {
        storetest::settle(*store);
        QYDataCenter::setDefaultCenterForTesting(nullptr);
        resetSettings();
    }

    static QString backupFolder() { return dataFolder() + QStringLiteral("/Backups"); }
    QStringList backups() const { return entryNames(backupFolder()); }

    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<QYDataCenter> store;
    BackupManager manager;
};

} // namespace

TEST_F(BackupManagerTest, ManualBackupHoldsTheWholeLibraryAndIsRemembered) {
    // Whole seconds, like the value compared with it at the end. With milliseconds on this side
    // only, a backup made within the same second could seem older than its start.
    const qint64 started = QDateTime::currentSecsSinceEpoch();
    platform::Error error;
    ASSERT_TRUE(manager.createBackup(BackupSource::manual, &error)) << userDescription(error).toStdString();

    ASSERT_EQ(backups().size(), 1);
    // The name starts with the library's name without its extension, then comes the date, and the
    // source in brackets.
    const QString name = backups().first();
    EXPECT_TRUE(name.startsWith("main ")) << name.toStdString();
    EXPECT_TRUE(name.endsWith(" (manual).quillery-backup")) << name.toStdString();
    const QString package = backupFolder() + "/" + name;
    // The copy inside keeps the library's own file name, which is also the name recorded in the
    // metadata. That is how packageURL() finds it.
    EXPECT_EQ(entryNames(package), (QStringList{"library.json", "main.quillerylibrary", "meta.json"}));

    const std::optional<BackupFile> backup = BackupFile::fromContentsOf(package);
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->meta.filename, "main.quillerylibrary");
    EXPECT_EQ(backup->meta.snippetsCount, 3);
    EXPECT_EQ(backup->meta.source, BackupSource::manual);
    // The digest is compared with the copy and then with the library it came from. Both agree only
    // because no change is waiting to be saved here; the next test shows the two apart.
    EXPECT_EQ(backup->meta.hash, pythonDigest(backup->packageURL()));
    EXPECT_EQ(backup->meta.hash, pythonDigest(path));
    const QJsonObject exported = QJsonDocument::fromJson(readFile(package + "/library.json")).object();
    EXPECT_EQ(exported.value("snippets").toInt(), 3);
    EXPECT_TRUE(readFile(package + "/library.json").contains("\n    \"")); // pretty-printed

    EXPECT_EQ(settings().lastAutomaticBackupHash(), backup->meta.hash);
    // Compared in whole seconds, so a fraction kept on one side and lost on the other does not
    // fail the test.
    EXPECT_EQ(settings().lastAutomaticBackupDate()->toSecsSinceEpoch(),
              backup->meta.dateCreated.toSecsSinceEpoch());
    // Taken while the backup was made, however long that took.
    EXPECT_GE(AppRatingsDefaults::shared().dateLastManualBackup().toSecsSinceEpoch(), started);
    EXPECT_LE(AppRatingsDefaults::shared().dateLastManualBackup(), QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(storetest::loggedText().contains("Backup created (manual) with 3 snippets."));
}

TEST_F(BackupManagerTest, BackupReadsTheTreeWithChangesNotSavedYet) {
    // The change is queued on the store's file-system queue and not written; the backup still
    // holds it, and its digest describes exactly the copy it holds.
    const QYSnippet::Ptr snippet = store->snippetWithUUID(kSnippetA);
    ASSERT_TRUE(snippet);
    snippet->setTitle(QStringLiteral("changed in memory"));
    store->setSnippetsUpdated({snippet});
    ASSERT_TRUE(manager.createBackup(BackupSource::manual));

    const std::optional<BackupFile> backup =
        BackupFile::fromContentsOf(backupFolder() + "/" + backups().first());
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->meta.hash, pythonDigest(backup->packageURL()));
    // The library on disk still has the old title. Were the change written before the backup or by
    // it, the two digests would be equal and the test would prove nothing about unsaved changes.
    EXPECT_NE(backup->meta.hash, pythonDigest(path));
    EXPECT_TRUE(readFile(backup->packageURL() + "/Database/Snippets/" + kSnippetA + ".data")
                    .contains("changed in memory"));
}

// With the queue suspended, nothing sent to it can finish. Only this thread resumes it, so a
// createBackup() that waited without limit would hang here; it has to give up with error 1369 and
// leave no partial package.
TEST_F(BackupManagerTest, BackupFailsInsteadOfWaitingForAHeldQueue) {
    store->fileSystemQueue().setSuspended(true);
    platform::Error error;
    EXPECT_FALSE(manager.createBackup(BackupSource::manual, &error));
    EXPECT_EQ(error.code(), 1369);
    // Resumed before the test ends, because TearDown() settles the store and needs a running queue
    // for it.
    store->fileSystemQueue().setSuspended(false);
    EXPECT_TRUE(backups().isEmpty());
}

// The same empty library is a failure when the user asks for a backup, with error 288 and a reason
// to show, but a quiet success for the automatic path, which simply has nothing to do. Neither
// writes a package.
TEST_F(BackupManagerTest, ALibraryWithoutSnippetsIsNotBackedUp) {
    const QString emptyPath = dir.filePath("empty.quillerylibrary");
    ASSERT_TRUE(QYDataCenter::emptyPackageWrapper()->writeToPath(emptyPath));
    QYDataCenter empty(emptyPath);
    // The manager works on the default center, so the empty library has to take the place of the
    // fixture's store.
    QYDataCenter::setDefaultCenterForTesting(&empty);
    platform::Error error;
    EXPECT_FALSE(manager.createBackup(BackupSource::manual, &error));
    EXPECT_EQ(error.code(), 288);
    EXPECT_EQ(error.localizedRecoverySuggestion(), "There are no snippets.");
    EXPECT_TRUE(manager.createAutomaticBackupIfNeeded(&error)); // rejected: empty library
    EXPECT_TRUE(backups().isEmpty());
    // The empty store is a local and goes away at the end of this test, so the default must point
    // back at the fixture's store before that.
    QYDataCenter::setDefaultCenterForTesting(store.get());
}

// A true result means that no error occurred, not that a backup was made. Each step therefore
// counts the packages too.
TEST_F(BackupManagerTest, AutomaticBackupsFollowTheSettingAndTheDigest) {
    // Off: nothing.
    settings().setEnableAutomaticBackups(false);
    ASSERT_TRUE(manager.createAutomaticBackupIfNeeded());
    EXPECT_TRUE(backups().isEmpty());

    // On without a last digest: a backup.
    settings().setEnableAutomaticBackups(true);
    ASSERT_TRUE(manager.createAutomaticBackupIfNeeded());
    ASSERT_EQ(backups().size(), 1);
    EXPECT_TRUE(backups().first().endsWith("(automatic).quillery-backup"));
    const QString firstHash = *settings().lastAutomaticBackupHash();

    // No change since: rejected, nothing written.
    QDir(backupFolder()).removeRecursively();
    // The folder has to be put back by hand, since the manager makes its default folder once and
    // reports an error if it disappears later.
    QDir().mkpath(backupFolder());
    ASSERT_TRUE(manager.createAutomaticBackupIfNeeded());
    EXPECT_TRUE(backups().isEmpty());

    // A save in between changes the digest (a new identifier at least).
    const QYSnippet::Ptr snippet = store->snippetWithUUID(kSnippetA);
    snippet->setTitle(QStringLiteral("edited"));
    store->setSnippetsUpdated({snippet});
    storetest::tick(*store);
    // Called directly instead of waiting for the timer's interval. It goes through the same check
    // against the last digest, so the edit leads to exactly one new backup.
    manager.autoTimerFired();
    EXPECT_EQ(backups().size(), 1);
    EXPECT_NE(*settings().lastAutomaticBackupHash(), firstHash);
}

// The manager observes the setting even while automatic backups are off, which is what lets a
// later change start the timer. It may react after the setter has returned, hence the waits
// instead of plain checks.
TEST_F(BackupManagerTest, TheTimerFollowsTheSetting) {
    settings().setEnableAutomaticBackups(false);
    manager.start();
    EXPECT_TRUE(manager.isObservingUserDefaults());
    EXPECT_FALSE(manager.hasAutoTimer());

    settings().setEnableAutomaticBackups(true);
    EXPECT_TRUE(testsupport::waitUntil([&] { return manager.hasAutoTimer(); }));
    manager.startAutomaticBackups(); // a second start keeps the one timer
    EXPECT_TRUE(manager.hasAutoTimer());

    settings().setEnableAutomaticBackups(false);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !manager.hasAutoTimer(); }));
    // Nothing is backed up at start.
    EXPECT_TRUE(backups().isEmpty());
}

// Three of the six entries can be listed, and their dates 300, 200 and 100 give the order a, c, b.
// The extension does not matter, as c.anything shows. The record that is no JSON, the file name
// that leads out of the package and the hidden entry are passed over. The last two are dated 400
// and 500, so if either were let in it would head the list and become the last backup.
TEST_F(BackupManagerTest, ListingIsNewestFirstAndSetsTheLastBackup) {
    QDir().mkpath(backupFolder());
    makeBackupPackage(backupFolder(), "b.quillery-backup", "main.quillerylibrary", 700000100);
    makeBackupPackage(backupFolder(), "a.quillery-backup", "main.quillerylibrary", 700000300);
    makeBackupPackage(backupFolder(), "c.anything", "other.quillerylibrary", 700000200);
    writeFile(backupFolder() + "/broken.quillery-backup/meta.json", "{");
    makeBackupPackage(backupFolder(), "unsafe.quillery-backup", "../escape.quillerylibrary", 700000400);
    makeBackupPackage(backupFolder(), ".hidden.quillery-backup", "main.quillerylibrary", 700000500);

    platform::Error error;
    const std::optional<QList<BackupFile>> files = manager.backupFiles(&error);
    ASSERT_TRUE(files);
    QStringList names;
    for (const BackupFile& file : *files)
        names.append(QFileInfo(file.url).fileName());
    EXPECT_EQ(names, (QStringList{"a.quillery-backup", "c.anything", "b.quillery-backup"}));
    // Listing has a side effect: the newest listed backup becomes the last automatic backup, date
    // and hash alike, whatever its source or library.
    EXPECT_EQ(settings().lastAutomaticBackupDate(),
              BackupMetadata::dateFromSecondsSinceReferenceDate(700000300));
    EXPECT_EQ(settings().lastAutomaticBackupHash(), "0123456789abcdef0123456789abcdef");

    QDir(backupFolder()).removeRecursively();
    QDir().mkpath(backupFolder());
    // An empty folder is a valid listing, not an error, and it clears the remembered date and
    // hash. The next automatic backup then has no digest to be rejected by.
    ASSERT_TRUE(manager.backupFiles());
    EXPECT_FALSE(settings().lastAutomaticBackupDate());
    EXPECT_FALSE(settings().lastAutomaticBackupHash());
}

// Pruning starts above 35 backups of one library and then cuts that library down to 30, so it does
// not run again after each new backup. Libraries are counted apart: 20 and 16 make 36 together,
// yet neither is over the limit.
TEST_F(BackupManagerTest, PruningKeepsTheNewestOfEachLibrary) {
    struct Case {
        const char* name;
        int main;
        int other;
        int unreadable;
        int mainLeft;
        // The last two fields are the packages expected to remain. There is none for unreadable
        // entries, since the number written must also be the number left.
        int otherLeft;
    };
    const QList<Case> cases = {
        {"35 kept", 35, 0, 0, 35, 0},
        {"36 cut to 30", 36, 0, 0, 30, 0},
        {"20 and 16 untouched", 20, 16, 0, 20, 16},
        {"unreadable ones neither counted nor deleted", 30, 0, 10, 30, 0},
    };
    for (const Case& c : cases) {
        QDir(backupFolder()).removeRecursively();
        QDir().mkpath(backupFolder());
        // The date grows with the index and the index is padded to two digits, so the order by
        // name is also the order by age and m00 is the oldest.
        for (int i = 0; i < c.main; ++i)
            makeBackupPackage(backupFolder(), QStringLiteral("m%1.quillery-backup").arg(i, 2, 10, QChar('0')),
                              "main.quillerylibrary", 700000000 + i);
        for (int i = 0; i < c.other; ++i)
            makeBackupPackage(backupFolder(), QStringLiteral("o%1.quillery-backup").arg(i, 2, 10, QChar('0')),
                              "other.quillerylibrary", 700000000 + i);
        for (int i = 0; i < c.unreadable; ++i)
            writeFile(backupFolder() + QStringLiteral("/u%1.quillery-backup/meta.json").arg(i), "not json");
        platform::Error error;
        ASSERT_TRUE(manager.cleanUpIfNeeded(&error)) << c.name;
        const QStringList left = backups();
        EXPECT_EQ(left.filter(QRegularExpression("^m")).size(), c.mainLeft) << c.name;
        EXPECT_EQ(left.filter(QRegularExpression("^o")).size(), c.otherLeft) << c.name;
        EXPECT_EQ(left.filter(QRegularExpression("^u")).size(), c.unreadable) << c.name;
        if (c.main == 36) { // the six oldest went
            // 36 - 30 = 6 packages go, m00 to m05, which leaves m06 first in name order.
            EXPECT_EQ(left.first(), "m06.quillery-backup");
        }
    }
    // Off: no pruning.
    makeBackupPackage(backupFolder(), "m90.quillery-backup", "main.quillerylibrary", 700000090);
    for (int i = 0; i < 10; ++i)
        makeBackupPackage(backupFolder(), QStringLiteral("n%1.quillery-backup").arg(i),
                          "main.quillerylibrary", 1 + i);
    settings().setEnableAutomaticBackups(false);
    ASSERT_TRUE(manager.cleanUpIfNeeded());
    // The last case left 30 readable and 10 unreadable packages, and 11 were added, 51 in all. The
    // library now has 41 backups, well over the limit, so only the setting can be what keeps them.
    EXPECT_EQ(backups().size(), 30 + 10 + 11);
}

// The link leads to a readable backup dated 1, so it counts as the oldest of 36. Pruning removes
// six entries: the link and m00 to m04. A removal that followed the link would empty the folder
// outside.
TEST_F(BackupManagerTest, PruningRemovesALinkItselfNeverWhatItPointsAt) {
    QDir().mkpath(backupFolder());
    QTemporaryDir outside;
    makeBackupPackage(outside.path(), "victim", "main.quillerylibrary", 1);
    writeFile(outside.path() + "/victim/precious.txt", "keep me");
    ASSERT_TRUE(QFile::link(outside.path() + "/victim", backupFolder() + "/aaa-link.quillery-backup"));
    for (int i = 0; i < 35; ++i)
        makeBackupPackage(backupFolder(), QStringLiteral("m%1.quillery-backup").arg(i, 2, 10, QChar('0')),
                          "main.quillerylibrary", 700000000 + i);
    ASSERT_TRUE(manager.cleanUpIfNeeded());
    // exists() follows links and would be false for a dangling one as well, so the next check asks
    // about the link itself.
    EXPECT_FALSE(QFileInfo::exists(backupFolder() + "/aaa-link.quillery-backup"));
    EXPECT_FALSE(QFileInfo(backupFolder() + "/aaa-link.quillery-backup").isSymLink());
    EXPECT_EQ(readFile(outside.path() + "/victim/precious.txt"), "keep me");
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/victim/meta.json"));
    EXPECT_EQ(backups().size(), 30);
}

// The stages build on each other, each starting from the files and settings the one before left. A
// path of nullopt means the default folder, and the flag tells whether the backups there move
// along.
TEST_F(BackupManagerTest, MovingTheFolder) {
    QDir().mkpath(backupFolder());
    makeBackupPackage(backupFolder(), "a.quillery-backup", "main.quillerylibrary", 1);
    makeBackupPackage(backupFolder(), "b.quillery-backup", "main.quillerylibrary", 2);
    writeFile(backupFolder() + "/notes.txt", "stays");

    // Same folder: nothing.
    ASSERT_TRUE(manager.moveBackupDirectory(std::nullopt, true));
    EXPECT_FALSE(settings().backupURLBookmarkData());

    // To a new folder without the files, then listing as the preferences do: the last backup is
    // forgotten.
    QTemporaryDir custom;
    // Listing the default folder first fills in the last backup. Without it, the empty hash
    // expected further down would not show that anything was forgotten.
    ASSERT_TRUE(manager.backupFiles());
    ASSERT_TRUE(settings().lastAutomaticBackupHash());
    ASSERT_TRUE(manager.moveBackupDirectory(custom.path(), false));
    EXPECT_EQ(manager.folderURL(), custom.path());
    ASSERT_TRUE(manager.backupFiles());
    EXPECT_FALSE(settings().lastAutomaticBackupHash());

    // Back to the default with the files: only backup packages move.
    makeBackupPackage(custom.path(), "c.quillery-backup", "main.quillerylibrary", 3);
    // The packages a and b were left in the default folder by the move without files, so c joins
    // them there.
    ASSERT_TRUE(manager.moveBackupDirectory(std::nullopt, true));
    EXPECT_FALSE(settings().backupURLBookmarkData());
    EXPECT_EQ(backups(),
              (QStringList{"a.quillery-backup", "b.quillery-backup", "c.quillery-backup", "notes.txt"}));

    // A name taken in the target: the move fails there, the new folder is stored and what moved
    // before stays moved.
    QTemporaryDir other;
    makeBackupPackage(other.path(), "b.quillery-backup", "main.quillerylibrary", 9);
    platform::Error error;
    EXPECT_FALSE(manager.moveBackupDirectory(other.path(), true, &error));
    EXPECT_FALSE(error.isNull());
    // The new folder is stored although the call returned false, so a caller must not take a
    // failed move for an unchanged setting.
    EXPECT_EQ(settings().backupURLBookmarkData(), QYDataCenter::bookmarkDataForPath(other.path()));
    // The packages move in name order and stop at the first failure: a arrives, b is already
    // taken, and c is not tried. The notes.txt file stays behind because it is no backup package.
    EXPECT_EQ(entryNames(other.path()), (QStringList{"a.quillery-backup", "b.quillery-backup"}));
    // Date 9 belongs to the package that was there; the one that failed to move has date 2.
    // Nothing was overwritten.
    EXPECT_EQ(BackupFile::fromContentsOf(other.path() + "/b.quillery-backup")->meta.dateCreated,
              BackupMetadata::dateFromSecondsSinceReferenceDate(9));

    // A folder that is not there cannot be chosen.
    EXPECT_FALSE(manager.moveBackupDirectory(other.path() + "/missing", false));
}

// A folder that cannot be found makes listing and backing up fail with error 285, while telling
// the user is left to hooks run after start() or validateBackupFolder().
TEST_F(BackupManagerTest, AMissingOrTrashedCustomFolderIsReported) {
    int missing = 0;
    QStringList trashed;
    BackupManager::Hooks hooks;
    hooks.showFolderMissingAlert = [&] { ++missing; };
    hooks.showFolderInTrashAlert = [&](const QString& url) { trashed.append(url); };
    manager.setHooks(hooks);

    settings().setBackupURLBookmarkData(QYDataCenter::bookmarkDataForPath(dir.filePath("gone")));
    EXPECT_FALSE(manager.folderURL());
    platform::Error error;
    EXPECT_FALSE(manager.backupFiles(&error));
    EXPECT_EQ(error.code(), 285);
    EXPECT_FALSE(manager.createBackup(BackupSource::manual, &error));
    EXPECT_EQ(error.code(), 285);
    manager.start();
    // The calls before start() failed too, but one alert is expected, not one for each failure.
    EXPECT_TRUE(testsupport::waitUntil([&] { return missing == 1; }));
    EXPECT_TRUE(storetest::loggedText().contains("Failed to obtain backup folder url: "));

    // This folder does exist, so it is its place inside the trash that gets it reported and not
    // its absence.
    const QString trash = dataFolder() + "/../Trash/files/Backups";
    QDir().mkpath(trash);
    settings().setBackupURLBookmarkData(QYDataCenter::bookmarkDataForPath(QDir::cleanPath(trash)));
    manager.validateBackupFolder();
    EXPECT_TRUE(testsupport::waitUntil([&] { return trashed.size() == 1; }));
    // The hook receives a file URL with a closing slash, not a plain path.
    EXPECT_EQ(trashed.first(), QUrl::fromLocalFile(QDir::cleanPath(trash) + "/").toString());
}

// The default folder removed while the program runs: backups fail until the next launch, and the
// error names the folder and says what to do, instead of the bare "No such file or directory".
TEST_F(BackupManagerTest, ADefaultFolderRemovedWhileRunningIsNamedWithAdvice) {
    // Asking for the folder makes the manager create it, as SetUp() removed it. Only then is the
    // removal below one that happens while the program runs.
    ASSERT_TRUE(manager.folderURL());
    ASSERT_TRUE(QDir(backupFolder()).removeRecursively());
    platform::Error listing;
    EXPECT_FALSE(manager.backupFiles(&listing));
    platform::Error backup;
    EXPECT_FALSE(manager.createBackup(BackupSource::manual, &backup));
    for (const platform::Error& error : {listing, backup}) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_TRUE(error.localizedDescription().contains(backupFolder())) << qPrintable(error.localizedDescription());
        EXPECT_TRUE(error.localizedRecoverySuggestion().contains("quit and reopen Quillery"))
            << qPrintable(error.localizedRecoverySuggestion());
    }
    // Neither failed call may bring the folder back, as the advice to reopen the program would
    // then be wrong.
    EXPECT_FALSE(QFileInfo::exists(backupFolder()));
}
