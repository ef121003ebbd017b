/*
 * Exercises the window that lists, restores, deletes and reveals backups, and the view that shows
 * the age of the last one, on real folders and a real library store. The fixture copies a library,
 * makes it the default data center and empties the Backups folder; makeBrowser then swaps the
 * dialogs, error display and file reveal for lambdas that record into the fixture. Tests put
 * packages on disk, act on a selected or clicked row, and compare the recordings, the files and
 * the store. Setting response before an action decides how its question is answered.
 */
#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "backups/BackupManager.h"
#include "backups/UI/BrowseBackupTableCellView.h"
#include "backups/UI/BrowseBackupsWindowController.h"
#include "backups/UI/LastBackupDateView.h"
#include "services/AppRatingsDefaults.h"
#include "tests/backups/BackupTestSupport.h"
#include "tests/library/LibraryStoreTestSupport.h"
#include "tests/library/TestModelEnvironment.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace backuptest;

namespace {

const QString kSnippetA = QStringLiteral("A1A1A1A1-0000-4000-8000-000000000001");

class ReloadListener : public QYMulticastDelegate {
public:
    void applicationDidReloadLibrary(const QYEventSender&) override { ++reloads; }
    int reloads = 0;
};

class BrowseBackupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetSettings();
        // Backups left by an earlier test would show up as extra rows, so the folder is emptied
        // before a browser can list it.
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        path = storetest::copyFixture(dir);
        store = std::make_unique<QYDataCenter>(path);
        QYDataCenter::setDefaultCenterForTesting(store.get());
        QYMulticastDelegateHandler::globalHandler().addDelegate(&listener);
    }
    void TearDown() override {
        // The global handler outlives the fixture, so the listener is taken off before it is
        // destroyed. The store is settled while it is still the default center, and that pointer
        // is cleared before the store goes away.
        QYMulticastDelegateHandler::globalHandler().removeDelegate(&listener);
        storetest::settle(*store);
        QYDataCenter::setDefaultCenterForTesting(nullptr);
    }
    static QString folder() { return dataFolder() + "/Backups"; }

    std::unique_ptr<BrowseBackupsWindowController> makeBrowser() {
        auto browser = std::make_unique<BrowseBackupsWindowController>(&manager);
        // The lambdas read the fixture's members when they are called, so a test can change
        // response between two actions on the same browser. They hold this, so a browser must not
        // outlive the fixture.
        browser->setAlertRunner([this](QMessageBox* alert) {
            alerts.append(alert->text());
            return response;
        });
        browser->setErrorPresenter([this](const platform::Error& error) { errors.append(error); });
        browser->setRevealer([this](const QString& path) { revealed.append(path); });
        return browser;
    }
    // Gives null when the row has no such cell; the tests use the result unchecked, so the row
    // must exist.
    BrowseBackupTableCellView* cell(BrowseBackupsWindowController& browser, int row) {
        return qobject_cast<BrowseBackupTableCellView*>(browser.tableView()->cellWidget(row, 0));
    }

    ScopedTestEnvironment environment;
    ReloadListener listener;
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<QYDataCenter> store;
    BackupManager manager;
    int response = AlertQuillery::FirstButtonReturn;
    QStringList alerts;
    QList<platform::Error> errors;
    QStringList revealed;
};

} // namespace

TEST_F(BrowseBackupsTest, ListsNewestFirstAndNamesLibrariesOnlyWhenThereAreSeveral) {
    auto browser = makeBrowser();
    EXPECT_TRUE(browser->items().isEmpty());
    EXPECT_FALSE(browser->restoreSelectedButton()->isEnabled());
    browser->restoreSelected();
    EXPECT_EQ(browser->beepCount(), 1);

    makeBackupPackage(folder(), "a.quillery-backup", "main.quillerylibrary", 700000000, BackupSource::manual);
    makeBackupPackage(folder(), "b.quillery-backup", "main.quillerylibrary", 700000200,
                      BackupSource::automatic);
    makeBackupPackage(folder(), "c.quillery-backup", "main.quillerylibrary", 700000100,
                      BackupSource::migrated);
    browser->listNeedsUpdate();
    ASSERT_EQ(browser->items().size(), 3);
    // The dates end in 200, 100 and 0, so the rows are b, c, a, and row 2 is the manual backup
    // although it was written first.
    EXPECT_EQ(QFileInfo(browser->items().first().url).fileName(), "b.quillery-backup");
    EXPECT_FALSE(browser->hasMultipleLibraries());
    // The source indicator only for a backup the user made.
    EXPECT_TRUE(cell(*browser, 0)->sourceIndicator()->isHidden());
    EXPECT_TRUE(cell(*browser, 1)->sourceIndicator()->isHidden());
    EXPECT_FALSE(cell(*browser, 2)->sourceIndicator()->isHidden());
    EXPECT_TRUE(cell(*browser, 0)->libraryName()->isHidden());
    EXPECT_EQ(cell(*browser, 2)->snippetsCount()->text(), "(3 snippets)");

    // Nothing changed on disk: nothing is reloaded.
    BrowseBackupTableCellView* before = cell(*browser, 0);
    browser->listNeedsUpdate();
    // The same widget pointer shows that the row was kept and not built anew.
    EXPECT_EQ(cell(*browser, 0), before);

    // One second after the reference date makes this the oldest, so it lands in row 3. Its
    // different library name makes the names appear in the rows listed earlier too.
    makeBackupPackage(folder(), "d.quillery-backup", "work.quillerylibrary", 1);
    browser->listNeedsUpdate();
    EXPECT_TRUE(browser->hasMultipleLibraries());
    EXPECT_FALSE(cell(*browser, 0)->libraryName()->isHidden());
    EXPECT_FALSE(cell(*browser, 0)->separatorIcon()->isHidden());
    EXPECT_EQ(cell(*browser, 3)->libraryName()->text(), "work");
}

TEST_F(BrowseBackupsTest, RestoreReplacesTheLibraryAndAnnouncesIt) {
    // A real backup is needed here, since makeBackupPackage writes only the record and has no
    // library to restore.
    ASSERT_TRUE(manager.createBackup(BackupSource::manual));
    const QYSnippet::Ptr snippet = store->snippetWithUUID(kSnippetA);
    const QString original = snippet->title();
    snippet->setTitle("changed after the backup");
    store->setSnippetsUpdated({snippet});
    storetest::tick(*store);

    auto browser = makeBrowser();
    // The window is shown first, so that finding it hidden after the restore means that the
    // restore closed it.
    browser->show();
    ASSERT_EQ(browser->items().size(), 1);
    browser->tableView()->selectRow(0);
    EXPECT_TRUE(browser->restoreSelectedButton()->isEnabled());

    // "Cancel" changes nothing.
    response = AlertQuillery::SecondButtonReturn;
    browser->restoreSelected();
    EXPECT_EQ(alerts, QStringList{"Are you sure you want to restore to the selected version?"});
    EXPECT_EQ(store->snippetWithUUID(kSnippetA)->title(), "changed after the backup");

    response = AlertQuillery::FirstButtonReturn;
    // Whole seconds, because the stored date is compared in whole seconds: a start at 10.9 and a
    // restore at 10.95 both count as 10, and the lower bound holds.
    const qint64 restored = QDateTime::currentSecsSinceEpoch();
    browser->restoreSelected();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(store->snippetWithUUID(kSnippetA)->title(), original);
    // The announcement may arrive after restoreSelected has returned, so it is waited for.
    EXPECT_TRUE(testsupport::waitUntil([&] { return listener.reloads == 1; }));
    EXPECT_FALSE(browser->isVisible());
    EXPECT_GE(AppRatingsDefaults::shared().dateLastRestoreBackup().toSecsSinceEpoch(), restored);
    EXPECT_LE(AppRatingsDefaults::shared().dateLastRestoreBackup(), QDateTime::currentDateTimeUtc());
    // The library on disk is the backup's (with a new identifier).
    storetest::settle(*store);
    EXPECT_TRUE(storetest::readFile(path + "/Database/Snippets/" + kSnippetA + ".data").size() > 0);
}

TEST_F(BrowseBackupsTest, AFailedRestoreIsShownAndLeavesTheLibrary) {
    ASSERT_TRUE(manager.createBackup(BackupSource::manual));
    auto browser = makeBrowser();
    browser->show();
    browser->tableView()->selectRow(0);
    const auto before = snapshotTree(path);

    // The store cannot write: nothing of the live library changes.
    {
        auto failing = std::make_shared<FailingFileWriteOperations>();
        // Rename and exchange both fail, so neither way of putting the restored package in place
        // is open.
        failing->failRename = true;
        failing->failExchange = true;
        ScopedFileWriteOperations scoped(failing);
        browser->restoreSelected();
    }
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(browser->isVisible());
    EXPECT_EQ(snapshotTree(path), before);
    EXPECT_EQ(listener.reloads, 0);

    // The package went away between listing and restoring.
    QDir(browser->items().first().packageURL()).removeRecursively();
    const qint64 failed = QDateTime::currentSecsSinceEpoch();
    // The list has not been refreshed, so the selected row still stands for the removed package
    // and the restore has nothing to read.
    browser->restoreSelected();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(snapshotTree(path), before);
    EXPECT_TRUE(browser->isVisible());
    EXPECT_GE(AppRatingsDefaults::shared().dateLastFatalError().toSecsSinceEpoch(), failed);
    EXPECT_LE(AppRatingsDefaults::shared().dateLastFatalError(), QDateTime::currentDateTimeUtc());
}

TEST_F(BrowseBackupsTest, DeleteAndRevealActOnTheClickedRow) {
    makeBackupPackage(folder(), "a.quillery-backup", "main.quillerylibrary", 3);
    makeBackupPackage(folder(), "b.quillery-backup", "main.quillerylibrary", 2);
    makeBackupPackage(folder(), "c.quillery-backup", "main.quillerylibrary", 1);
    auto browser = makeBrowser();
    browser->tableView()->selectRow(0);

    // No row counts as clicked: both actions beep although row 0 is selected, so the selection is
    // not used in its place.
    browser->setClickedRow(-1);
    browser->deleteBackup();
    browser->revealInFinder();
    EXPECT_EQ(browser->beepCount(), 2);

    // Dates 3, 2 and 1 put a, b and c in rows 0 to 2, so the clicked row is b.
    browser->setClickedRow(1);
    response = AlertQuillery::SecondButtonReturn;
    browser->deleteBackup();
    EXPECT_EQ(browser->items().size(), 3);

    response = AlertQuillery::FirstButtonReturn;
    browser->deleteBackup();
    ASSERT_EQ(browser->items().size(), 2);
    EXPECT_EQ(entryNames(folder()), (QStringList{"a.quillery-backup", "c.quillery-backup"}));
    EXPECT_EQ(browser->tableView()->rowCount(), 2);

    // With b gone, c has moved up from row 2 to row 1.
    browser->setClickedRow(1);
    browser->revealInFinder();
    EXPECT_EQ(revealed, QStringList{folder() + "/c.quillery-backup"});
}

TEST_F(BrowseBackupsTest, AnEmptyListSaysThereAreNoBackups) {
    auto browser = makeBrowser();
    // The browser is not shown in this test, so isVisible would be false for its labels;
    // isVisibleTo tells whether a label would appear if the window did.
    const auto emptyState = [&]() -> QLabel* {
        for (QLabel* label : browser->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("No backups.") && label->isVisibleTo(browser.get()))
                return label;
        return nullptr;
    };
    EXPECT_NE(emptyState(), nullptr);

    makeBackupPackage(folder(), "a.quillery-backup", "main.quillerylibrary", 3);
    browser->listNeedsUpdate();
    ASSERT_EQ(browser->tableView()->rowCount(), 1);
    EXPECT_EQ(emptyState(), nullptr);

    browser->setClickedRow(0);
    browser->deleteBackup();
    ASSERT_EQ(browser->tableView()->rowCount(), 0);
    EXPECT_NE(emptyState(), nullptr);
}

// A folder that disappears takes its backups with it: the rows go, and the list says which folder
// is missing and what to do.
TEST_F(BrowseBackupsTest, AFolderThatIsGoneEmptiesTheListAndSaysWhy) {
    makeBackupPackage(folder(), "a.quillery-backup", "main.quillerylibrary", 3);
    auto browser = makeBrowser();
    browser->listNeedsUpdate();
    ASSERT_EQ(browser->tableView()->rowCount(), 1);

    ASSERT_TRUE(QDir(folder()).removeRecursively());
    browser->listNeedsUpdate();
    EXPECT_EQ(browser->tableView()->rowCount(), 0);
    EXPECT_TRUE(browser->items().isEmpty());
    // Looked up by object name, as its text changes. The pointer is used again at the end, so the
    // label must survive the updates.
    const QLabel* emptyState = browser->findChild<QLabel*>(QStringLiteral("emptyStateLabel"));
    ASSERT_TRUE(emptyState);
    EXPECT_TRUE(emptyState->isVisibleTo(browser.get()));
    EXPECT_TRUE(emptyState->text().contains(folder())) << qPrintable(emptyState->text());
    EXPECT_TRUE(emptyState->text().contains("Choose another backup folder"));

    // Back again, the list fills and the usual empty text returns.
    makeBackupPackage(folder(), "b.quillery-backup", "main.quillerylibrary", 3);
    browser->listNeedsUpdate();
    EXPECT_EQ(browser->tableView()->rowCount(), 1);
    EXPECT_EQ(emptyState->text(), QStringLiteral("No backups."));
}

TEST(LastBackupDateView, ShowsNeverOrHowLongAgo) {
    LastBackupDateView never;
    EXPECT_EQ(never.text(), "Never");
    EXPECT_EQ(never.toolTip(), "No backups.");

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // 303 seconds are 5 minutes and 3 seconds. Passing the same now to refresh keeps the time the
    // test takes out of the text.
    LastBackupDateView view(now.addSecs(-303));
    view.refresh(now);
    EXPECT_EQ(view.text(), "5 min, 3 sec ago");
    EXPECT_FALSE(view.toolTip().isEmpty());

    struct Case {
        qint64 seconds;
        const char* text;
    };
    // At most two units are shown and zero parts are left out: 3661 is 1 hour, 1 minute and 1
    // second, and the second is dropped. A date in the future, here 10 seconds ahead, counts as 0
    // sec.
    for (const Case& c : QList<Case>{{0, "0 sec"},
                                     {59, "59 sec"},
                                     {3600, "1 hr"},
                                     {3661, "1 hr, 1 min"},
                                     {86400 + 7200, "1 day, 2 hr"},
                                     {3 * 86400, "3 days"},
                                     {-10, "0 sec"}})
        EXPECT_EQ(LastBackupDateView::relativeText(now.addSecs(-c.seconds), now), c.text) << c.seconds;
}
