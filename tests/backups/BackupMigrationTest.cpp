/*
 * Checks the one-time conversion of legacy backups, which are bare library packages whose base
 * name is Base64 text, into backup packages with metadata. In that text the first 9 characters are
 * seconds since 2001, the next 6 the snippet count and the rest the library's name:
 * "700000000000003Work" is 700000000, 3 and "Work". Each test fills the legacy folder, calls
 * migrateIfNeeded() and looks at the packages written, the completion flag, the log and the
 * analytics reports.
 */
#include "backups/BackupManager.h"
#include "services/AnalyticsManager.h"
#include "tests/backups/BackupTestSupport.h"
#include "tests/library/LibraryStoreTestSupport.h"

#include <gtest/gtest.h>

using namespace backuptest;

namespace {

// No store is opened here: the migration works from the packages on disk and the settings alone.
class BackupMigrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetSettings();
        QDir(legacyFolder()).removeRecursively();
        QDir(backupFolder()).removeRecursively();
        // Consent is granted and the sender replaced, so that reports end up in this fixture's
        // list.
        AnalyticsManager::shared().setConsentProvider([] { return true; });
        AnalyticsManager::shared().setSender(
            [this](const AnalyticsReport& report) { reports.append(report); });
    }
    // The analytics manager is shared and outlives the fixture, while the sender holds a pointer
    // to it. It has to be cleared before the fixture is destroyed.
    void TearDown() override {
        AnalyticsManager::shared().setSender({});
        AnalyticsManager::shared().setConsentProvider({});
        resetSettings();
    }

    static QString legacyFolder() { return dataFolder() + "/Quillery_Backups"; }
    static QString backupFolder() { return dataFolder() + "/Backups"; }

    // A legacy backup: a copy of the fixture named by the Base64 of `text` (or `rawName` as is).
    static void addLegacy(const QString& rawName) {
        copyTree(storetest::fixturePackagePath(), legacyFolder() + "/" + rawName + ".quillerylibrary");
    }
    static QString encoded(const QByteArray& text) { return QString::fromLatin1(text.toBase64()); }

    // Reports under other names may pass through the same sender, so only those of the migration
    // are picked out.
    QStringList migrationEvents() const {
        QStringList descriptions;
        for (const AnalyticsReport& report : reports)
            if (report.name == "Backup Migration")
                descriptions.append(report.properties.value("Description"));
        return descriptions;
    }

    QList<AnalyticsReport> reports;
    BackupManager manager;
};

} // namespace

TEST_F(BackupMigrationTest, RunsOnceAndConvertsWhatItCanDecode) {
    QDir().mkpath(legacyFolder());
    addLegacy(encoded("700000000000003Work"));
    addLegacy(encoded("700000100000003Home"));
    // The asterisk is not in the Base64 alphabet, so this name fails before there is any text to
    // take apart.
    addLegacy("not*base64");
    writeFile(legacyFolder() + "/other.txt", "ignored");
    const QStringList legacyBefore = entryNames(legacyFolder());

    manager.migrateIfNeeded();

    // The flag is set although one of the packages failed, so that one is not tried again on the
    // next run.
    EXPECT_TRUE(settings().userDefaults().boolForKey("QYDidCompleteV1BackupMigration"));
    const QStringList written = entryNames(backupFolder());
    // Two of the three library packages decode. The text file is not counted at all, neither here
    // nor in the total the log gives.
    ASSERT_EQ(written.size(), 2);
    QStringList filenames;
    for (const QString& name : written) {
        EXPECT_TRUE(name.endsWith(" (migrated).quillery-backup")) << name.toStdString();
        const QString package = backupFolder() + "/" + name;
        const std::optional<BackupFile> backup = BackupFile::fromContentsOf(package);
        ASSERT_TRUE(backup);
        filenames.append(backup->meta.filename);
        EXPECT_EQ(entryNames(package), (QStringList{backup->meta.filename, "meta.json"})); // no library.json
        EXPECT_EQ(backup->meta.snippetsCount, 3);
        EXPECT_EQ(backup->meta.source, BackupSource::migrated);
        EXPECT_EQ(backup->meta.hash, pythonDigest(backup->packageURL()));
        const double seconds = BackupMetadata::secondsSinceReferenceDate(backup->meta.dateCreated);
        // The date comes from the legacy name and not from the time of the migration, so a
        // migrated backup keeps its place among the others by age.
        EXPECT_EQ(seconds, backup->meta.filename.startsWith("Work") ? 700000000.0 : 700000100.0);
    }
    // Sorted so that the check does not depend on the order of the package names, which contain a
    // date text.
    filenames.sort();
    EXPECT_EQ(filenames, (QStringList{"Home.quillerylibrary", "Work.quillerylibrary"}));
    EXPECT_EQ(migrationEvents(), QStringList{"Failures"});
    const QString log = storetest::loggedText();
    EXPECT_TRUE(log.contains("Failed to decode backup file at file://" + legacyFolder() +
                             "/not*base64.quillerylibrary"));
    EXPECT_TRUE(log.contains("Backup migration complete. Successfully migrated 2 out of 3 file(s)."));
    // The migration copies: the legacy folder has the same entries as before, the decoded ones
    // included.
    EXPECT_EQ(entryNames(legacyFolder()), legacyBefore);

    // Once only.
    QDir(backupFolder()).removeRecursively();
    manager.migrateIfNeeded();
    EXPECT_FALSE(QFileInfo::exists(backupFolder()));
    EXPECT_EQ(migrationEvents(), QStringList{"Failures"});
}

TEST_F(BackupMigrationTest, WithoutLegacyBackupsItOnlySetsTheFlag) {
    manager.migrateIfNeeded();
    EXPECT_TRUE(settings().userDefaults().boolForKey("QYDidCompleteV1BackupMigration"));
    EXPECT_TRUE(storetest::loggedText().contains(
        "Backup migration aborted. No files are found or folderURL is nil."));
    EXPECT_TRUE(migrationEvents().isEmpty());

    // Entries of another kind do not count either.
    resetSettings();
    QDir().mkpath(legacyFolder());
    // The name itself decodes, so only the upper-case extension can keep this package out: the
    // extension is matched by case.
    copyTree(storetest::fixturePackagePath(),
             legacyFolder() + "/" + encoded("700000000000003Work") + ".QUILLERYLIBRARY");
    manager.migrateIfNeeded();
    EXPECT_TRUE(entryNames(backupFolder()).isEmpty());
    EXPECT_TRUE(migrationEvents().isEmpty());
}

// Most cases spoil one part of the text and leave the others valid. "700000000000003" is the
// shortest that passes, with 9 + 6 = 15 characters and nothing left for the name.
TEST_F(BackupMigrationTest, NamesThatDoNotDecodeAreSkipped) {
    struct Case {
        QString name;
        bool migrates;
    };
    const QList<Case> cases = {
        {encoded("70000000000000"), false},            // 14 characters: no name, no full count
        {encoded("700000000000003"), true},            // 15: an empty name
        {encoded(" 70000000000003Work"), false},       // a blank in the time
        {encoded("7000000000000x3Work"), false},       // the count is no number
        {encoded("700000000000003../../evil"), false}, // the name would leave the backup
        {encoded("700000000000003a/b"), false},
        {encoded("\xc3\x28"
                 "0000000000003Work"),
         false},         // not UTF-8
        {"QUJD", false}, // "ABC"
    };
    for (const Case& c : cases) {
        // The flag left by the case before must go, or nothing after the first name would be
        // migrated.
        resetSettings();
        QDir(legacyFolder()).removeRecursively();
        QDir(backupFolder()).removeRecursively();
        QDir().mkpath(backupFolder()); // made once per manager
        QDir().mkpath(legacyFolder());
        addLegacy(c.name);
        manager.migrateIfNeeded();
        EXPECT_EQ(entryNames(backupFolder()).size(), c.migrates ? 1 : 0) << c.name.toStdString();
        // The log gives the name as it stands on disk, still encoded, so the package can be found
        // again.
        if (!c.migrates) {
            EXPECT_TRUE(storetest::loggedText().contains("Failed to decode backup file at file://" +
                                                         legacyFolder() + "/" + c.name))
                << c.name.toStdString();
        }
    }
    // The empty name: the copy is ".quillerylibrary" and the backup is still visible.
    resetSettings();
    QDir(backupFolder()).removeRecursively();
    QDir().mkpath(backupFolder());
    QDir(legacyFolder()).removeRecursively();
    QDir().mkpath(legacyFolder());
    addLegacy(encoded("700000000000003"));
    manager.migrateIfNeeded();
    const QStringList written = entryNames(backupFolder());
    ASSERT_EQ(written.size(), 1);
    // A name made of the extension alone still passes as a plain file name when the metadata is
    // read back.
    EXPECT_EQ(BackupFile::fromContentsOf(backupFolder() + "/" + written.first())->meta.filename,
              ".quillerylibrary");
}
