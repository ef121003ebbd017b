/*
 * Drives the Sync settings pane against a real store at the default library location: switching
 * iCloud on and off, moving, opening and resetting the library, and the file panels. SetUp clears
 * the location and cloud settings and copies a library into the data folder before the store is
 * created, so that the store finds it there. makePane replaces the pane's alerts and error display
 * with recorders that answer with response and tickBox. Tests call the pane's actions directly,
 * then compare the recorded texts and error codes with the settings and the store's path.
 */
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "backups/UI/QYSyncPrefPaneController.h"
#include "platform/system/CloudContainer.h"
#include "tests/backups/BackupTestSupport.h"
#include "tests/library/LibraryStoreTestSupport.h"
#include "tests/library/TestModelEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace backuptest;

namespace {

// A store at the default location, so that the pane's moves and opens reach it.
class SyncPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetSettings();
        // With neither a bookmark nor a designated path set, the store falls back on the default
        // package, which the location checks below expect.
        settings().setLibraryURLBookmarkData(std::nullopt);
        settings().setDesignatedLibraryPathString(std::nullopt);
        settings().userDefaults().removeObjectForKey("Preferences EnableiCloudSync");
        QDir(dataFolder()).removeRecursively();
        QDir().mkpath(dataFolder());
        copyTree(storetest::fixturePackagePath(), defaultPackage());
        store = std::make_unique<QYDataCenter>();
        QYDataCenter::setDefaultCenterForTesting(store.get());
    }
    void TearDown() override {
        // The pane goes first, while the store it works on is still the default center. The
        // settings are cleared again at the end, because they outlast the fixture.
        pane.reset();
        storetest::settle(*store);
        QYDataCenter::setDefaultCenterForTesting(nullptr);
        settings().setLibraryURLBookmarkData(std::nullopt);
        settings().setDesignatedLibraryPathString(std::nullopt);
        settings().userDefaults().removeObjectForKey("Preferences EnableiCloudSync");
    }
    static QString defaultPackage() { return dataFolder() + "/main.quillerylibrary"; }

    // The reference stays valid until the next makePane or TearDown, both of which destroy the
    // pane.
    QYSyncPrefPaneController& makePane() {
        pane = std::make_unique<QYSyncPrefPaneController>();
        pane->setAlertRunner([this](QMessageBox* alert) {
            alerts.append(alert->text());
            QStringList titles;
            // Titles are joined in button order, so one string checks both the wording and which
            // button is first, second or third.
            for (QAbstractButton* button : AlertQuillery::alertButtons(alert))
                titles.append(button->text());
            buttons.append(titles.join("|"));
            checkBoxShown.append(alert->checkBox() != nullptr);
            // The box must be set before the answer is returned, because the pane acts on both
            // after that.
            if (alert->checkBox())
                alert->checkBox()->setChecked(tickBox);
            return response;
        });
        pane->setErrorPresenter([this](const platform::Error& error) { errors.append(error); });
        return *pane;
    }
    QString detailText() {
        // Lets pending events run first, so an update still in the queue reaches the text.
        testsupport::processEvents();
        return pane->iCloudDetailText()->text();
    }

    ScopedTestEnvironment environment;
    QTemporaryDir dir;
    std::unique_ptr<QYDataCenter> store;
    std::unique_ptr<QYSyncPrefPaneController> pane;
    int response = AlertQuillery::FirstButtonReturn;
    bool tickBox = false;
    QStringList alerts;
    QStringList buttons;
    QList<bool> checkBoxShown;
    QList<platform::Error> errors;
};

} // namespace

TEST_F(SyncPaneTest, ShowsTheStateOfCloudSyncAndTheLocation) {
    QYSyncPrefPaneController& p = makePane();
    EXPECT_EQ(p.viewIdentifier(), "QYSyncPrefPaneController");
    EXPECT_EQ(p.toolbarItemLabel(), "Sync");
    EXPECT_FALSE(p.toolbarItemImage().isNull());
    p.show();
    struct Row {
        bool on;
        const char* status;
        const char* toggle;
        bool locationButtons;
        const char* detail;
    };
    for (const Row& row : {Row{false, "Disabled", "Turn On", true, "iCloud sync is turned off."},
                           Row{true, "Enabled", "Turn Off", false, "iCloud is ready."}}) {
        // The setting is changed without the pane; hiding and showing it again makes it read the
        // new state.
        settings().setEnableiCloud(row.on);
        p.hide();
        testsupport::processEvents();
        p.show();
        EXPECT_TRUE(testsupport::waitUntil([&] { return p.iCloudStatusText()->text() == row.status; }))
            << row.status;
        EXPECT_EQ(p.iCloudToggleButton()->text(), row.toggle);
        EXPECT_EQ(p.changeLocationButton()->isEnabled(), row.locationButtons);
        EXPECT_EQ(p.openLibraryButton()->isEnabled(), row.locationButtons);
        EXPECT_EQ(p.prompt()->text().contains("must be turned off"), row.on);
        EXPECT_EQ(detailText(), row.detail);
        EXPECT_FALSE(p.isPollingDetails()); // the package is not in the cloud folder
        // The library is at the default location already, so there is nothing to reset.
        EXPECT_FALSE(p.resetToDefaultButton()->isEnabled());
    }
}

TEST_F(SyncPaneTest, TurningOnAsksBeforeUploadingAndCancelKeepsItOff) {
    QDir().mkpath(platform::CloudContainer::folderPath()); // signed in
    QYSyncPrefPaneController& p = makePane();
    // The third button is Cancel, after Upload and Don’t Upload.
    response = AlertQuillery::ThirdButtonReturn;
    p.toggleiCloud();
    // The button is off while the set-up runs and comes back when it is over, which makes it the
    // signal to wait for.
    EXPECT_FALSE(p.iCloudToggleButton()->isEnabled());
    ASSERT_TRUE(testsupport::waitUntil([&] { return p.iCloudToggleButton()->isEnabled(); }));
    EXPECT_EQ(alerts, QStringList{"Do you want to upload your current library to iCloud?"});
    EXPECT_EQ(buttons, QStringList{"Upload|Don’t Upload|Cancel"});
    EXPECT_FALSE(settings().enableiCloud());
    EXPECT_TRUE(errors.isEmpty());

    // Signed out: the set-up fails with 182 and nothing changes.
    QDir(platform::CloudContainer::folderPath()).removeRecursively();
    p.toggleiCloud();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors.first().code(), 182);
    EXPECT_FALSE(settings().enableiCloud());
}

TEST_F(SyncPaneTest, TurningOffOffersToKeepACopy) {
    settings().setEnableiCloud(true);
    QYSyncPrefPaneController& p = makePane();
    response = AlertQuillery::SecondButtonReturn;
    p.toggleiCloud();
    // No wait is needed: the question is asked inside toggleiCloud, before it returns.
    EXPECT_EQ(alerts, QStringList{"Are you sure you want to turn off iCloud?"});
    EXPECT_EQ(buttons, QStringList{"Turn Off|Cancel"});
    EXPECT_EQ(checkBoxShown, QList<bool>{true});
    EXPECT_TRUE(settings().enableiCloud());
    EXPECT_TRUE(p.iCloudToggleButton()->isEnabled());

    response = AlertQuillery::FirstButtonReturn;
    tickBox = true;
    p.toggleiCloud();
    EXPECT_FALSE(settings().enableiCloud());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(p.iCloudStatusText()->text(), "Disabled");
}

TEST_F(SyncPaneTest, LocationErrorsCarryTheirCodes) {
    settings().setEnableLibraryIntegrityCheck(true); // registered on at launch
    QYSyncPrefPaneController& p = makePane();
    QTemporaryDir other;
    // Not a package at all: a plain file under the package's name.
    const QString invalid = other.filePath("broken.quillerylibrary");
    writeFile(invalid, "not a library");
    struct Case {
        const char* name;
        bool iCloud;
        std::function<void()> action;
        qint64 code;
    };
    // The same invalid file gives 180 with iCloud on and 181 with it off, so the cloud setting is
    // checked before the package. The last case fails because the folder missing/deeper does not
    // exist.
    const QList<Case> cases = {
        {"reset with iCloud on", true, [&] { p.resetToDefault(); }, 179},
        {"open with iCloud on", true, [&] { p.reallyOpenLibraryAtURL(invalid); }, 180},
        {"move with iCloud on", true,
         [&] { p.reallyChangeLibraryLocationToURL(other.filePath("x.quillerylibrary")); }, 184},
        {"open an invalid package", false, [&] { p.reallyOpenLibraryAtURL(invalid); }, 181},
        {"move where nothing can be written", false,
         [&] { p.reallyChangeLibraryLocationToURL(other.filePath("missing/deeper/x.quillerylibrary")); },
         185},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the count of 1 below belongs to this action alone.
        errors.clear();
        settings().setEnableiCloud(c.iCloud);
        c.action();
        ASSERT_EQ(errors.size(), 1) << c.name;
        EXPECT_EQ(errors.first().code(), c.code) << c.name;
        // Nothing of the location changed.
        EXPECT_FALSE(settings().libraryURLBookmarkData()) << c.name;
        EXPECT_EQ(store->localPackageURL(), defaultPackage()) << c.name;
    }
}

TEST_F(SyncPaneTest, MoveOpenAndResetTheLibrary) {
    QYSyncPrefPaneController& p = makePane();
    QTemporaryDir other;

    // Move: written there, remembered there, not reloaded.
    const QString moved = other.filePath("moved.quillerylibrary");
    // This takes the target path itself, so no file panel comes up to block the test.
    p.reallyChangeLibraryLocationToURL(moved);
    EXPECT_TRUE(errors.isEmpty());
    // Compares the contents of the Database folders only; the rest of the package is not part of
    // the check.
    EXPECT_EQ(pythonDigest(moved + "/Database"), pythonDigest(defaultPackage() + "/Database"));
    EXPECT_EQ(settings().libraryURLBookmarkData(), QYDataCenter::bookmarkDataForPath(moved));
    EXPECT_EQ(store->localPackageURL(), moved);
    EXPECT_EQ(p.libraryPathControl()->toolTip(), moved);
    EXPECT_TRUE(p.resetToDefaultButton()->isEnabled());
    EXPECT_TRUE(QFileInfo::exists(defaultPackage())); // the old package stays

    // Open another library: it is loaded.
    const QString another = other.filePath("another.quillerylibrary");
    // An empty library tells a load apart from a mere change of path: the fixture's snippets must
    // be gone afterwards.
    ASSERT_TRUE(QYDataCenter::emptyPackageWrapper()->writeToPath(another));
    p.reallyOpenLibraryAtURL(another);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(store->localPackageURL(), another);
    EXPECT_TRUE(store->snippets().isEmpty());

    // Reset: asked, then the library in memory is written to the default location.
    response = AlertQuillery::SecondButtonReturn;
    p.resetToDefault();
    EXPECT_EQ(store->localPackageURL(), another);
    response = AlertQuillery::FirstButtonReturn;
    p.resetToDefault();
    EXPECT_FALSE(settings().libraryURLBookmarkData());
    EXPECT_EQ(store->localPackageURL(), defaultPackage());
    EXPECT_FALSE(p.resetToDefaultButton()->isEnabled());
}

// A library that another program has open is neither written over by a move nor opened, nor
// is the default one taken back while another program has it: the pane says why, and the
// library and its location stay.
TEST_F(SyncPaneTest, ALibraryOpenInAnotherProgramIsNotTaken) {
    QYSyncPrefPaneController& p = makePane();
    QTemporaryDir other;
    const QString moved = other.filePath("moved.quillerylibrary");
    const QString held = other.filePath("held.quillerylibrary");
    ASSERT_TRUE(QYDataCenter::emptyPackageWrapper()->writeToPath(held));
    // Moved before the check is installed, so that the current library is neither the held nor the
    // default one and all three actions aim at a package other than the current one.
    p.reallyChangeLibraryLocationToURL(moved);
    ASSERT_EQ(store->localPackageURL(), moved);

    // The check refers to this list, so the list has to live as long as the check is installed.
    // The guard is declared after it and therefore removes the check first, also when an assertion
    // ends the test early.
    QStringList openElsewhere = {held, defaultPackage()};
    QYDataCenter::setLibraryOpenElsewhereCheck(
        [&](const QString& path) { return openElsewhere.contains(path); });
    const auto noCheck = qScopeGuard([] { QYDataCenter::setLibraryOpenElsewhereCheck(nullptr); });
    const qsizetype snippets = store->snippets().size();
    // Taken before the attempts, so that even a partial overwrite of the database shows up as
    // another digest.
    const auto heldDigest = pythonDigest(held + "/Database");
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"a move onto it", [&] { p.reallyChangeLibraryLocationToURL(held); }},
        {"opening it", [&] { p.reallyOpenLibraryAtURL(held); }},
        {"going back to the default one", [&] { p.resetToDefault(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        c.act();
        // Looked for among the alerts and not compared with the whole list, since the reset can
        // also ask its own question, which the default response accepts.
        EXPECT_TRUE(alerts.contains("The library is open in another Quillery program."))
            << alerts.join('\n').toStdString();
        EXPECT_EQ(settings().libraryURLBookmarkData(), QYDataCenter::bookmarkDataForPath(moved));
        EXPECT_EQ(store->localPackageURL(), moved);
        EXPECT_EQ(store->snippets().size(), snippets);
        EXPECT_EQ(pythonDigest(held + "/Database"), heldDigest) << "nothing written over it";
    }
}

TEST_F(SyncPaneTest, ThePanelsSayWhatTheyAreFor) {
    QYSyncPrefPaneController& p = makePane();
    p.show();
    const QString location = store->localPackageURL();
    QStringList messages;
    // Reads the message of each panel as it comes up and cancels it.
    QTimer watcher;
    // The panels are modal and block the calls below until they close. The timer is therefore
    // started before them and fires in the panel's own event loop, where it can read and cancel
    // the panel.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel)
            return;
        // A panel without this label adds an empty text, so the comparison below fails and no null
        // pointer is read.
        const QLabel* message = panel->findChild<QLabel*>(QStringLiteral("panelMessage"));
        messages.append(panel->windowTitle() + QLatin1Char('|') + (message ? message->text() : QString()));
        panel->reject();
    });
    watcher.start(20);
    p.changeLibraryLocation();
    p.openLibrary();
    EXPECT_EQ(messages, (QStringList{"Move Library|Choose a new location for your current library",
                                     "Open Exist Library|Open an existing Quillery library"}));
    // Leaves 600 ms for work that a panel might have queued, so a late move or open would still be
    // noticed.
    testsupport::processEvents(std::chrono::milliseconds(600));
    EXPECT_EQ(store->localPackageURL(), location); // cancelled: nothing moved or opened
}
