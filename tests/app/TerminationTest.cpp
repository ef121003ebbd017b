// Quitting with and without unsaved changes, through the save sheet, with a store whose writes
// fail or hang.

#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/StateDefaults.h"
#include "QuilleryKit/Settings/UserDefaultsKeys.h"
#include "app/AppDelegate.h"
#include "app/AppSession.h"
#include "app/MainAppWindow.h"
#include "backups/BackupManager.h"
#include "library/QYDataCenter.h"
#include "library/UI/SaveLibraryWindowController.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/CloudContainer.h"
#include "tests/app/AppTestSupport.h"
#include "tests/common/FailingFileWriteOperations.h"
#include "tests/common/TestSupport.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace apptest;
using namespace std::chrono_literals;

namespace {

// Writes that fail at the last step while `failing` is set, and hang before it while `hold` is
// (at most as long as a test waits for anything).
class ControlledWrites : public FailingFileWriteOperations {
public:
    // Atomic because the test sets it on its own thread while a write may be reading it on
    // another.
    std::atomic<bool> hold{false};
    std::atomic<int> heldSyncs{0}; // syncs that found `hold` set
    // Sets both flags together, so that the last step fails whether the write renames its result
    // into place or exchanges it with what is there.
    void setFailing(bool failing) {
        failRename = failing;
        failExchange = failing;
    }
    // Holds the calling thread, then lets the real call go on. The count is raised before the
    // wait, so a test that sees heldSyncs above 0 knows that a write is inside this function.
    int sync(int fd) override {
        if (hold)
            ++heldSyncs;
        // The deadline keeps a hold that is not released from blocking the writing thread for
        // good. Once it is released, the loop notices after about 10 ms at most.
        const auto until = std::chrono::steady_clock::now() + testsupport::longWait;
        while (hold && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        return FailingFileWriteOperations::sync(fd);
    }
};

// Opens the package anew, so the answer comes from the disk and not from the store under test. A
// missing snippet gives an empty string, which differs from the titles the tests expect.
QString storedTitle(const QString& packagePath, const QString& uuid) {
    QYDataCenter reader(packagePath);
    const QYSnippet::Ptr snippet = reader.snippetWithUUID(uuid);
    return snippet ? snippet->title() : QString();
}

// Drives the shared application, a real delegate and a real library through quits, with the exit
// replaced by a list of statuses. What a quit did is then read from exits, the recorded reports,
// the state defaults and the package.
class Termination : public ::testing::Test {
protected:
    void SetUp() override {
        AppDelegate::initialize();
        keepSharedSessionOffline();
        app.resetTerminationStateForTesting();
        app.setExitHandler([this](int status) { exits.append(status); });
        app.setDelegate(&delegate);
        window.show();
        delegate.setMainWindow(&window);
        // Starts from false, so that a true found after a quit was set by that quit.
        StateDefaults::shared().setDidQuitNormally(false);
        QYUserDefaults::standardUserDefaults().setEnableiCloud(false);
    }
    void TearDown() override {
        // Released before the waits below: a write still held would keep them waiting until its
        // deadline, and one still failing could not bring the store to rest.
        writes->hold = false;
        writes->setFailing(false);
        // A sheet's attempt waits on the store's queue from a thread of its own; it must be over
        // before the test's store goes away (the program's store never does).
        if (SaveLibraryWindowController* sheet = delegate.saveWindowController()) {
            testsupport::waitUntil([&] { return !sheet->isSaveAttemptRunning(); });
            delete sheet;
        }
        library.store().waitUntilAllOperationsAreFinished();
        // Lets events already queued by the finished work arrive while the fixture's objects still
        // exist.
        testsupport::processEvents(100ms);
        // The application outlives the fixture, so it must keep neither the handler that captures
        // it nor the pointer to its delegate.
        app.setExitHandler([](int) {});
        app.setDelegate(nullptr);
        app.resetTerminationStateForTesting();
    }

    // Changes one snippet's title and hands it to the store, which has taken it in when this
    // returns; answers the snippet's UUID.
    QString makeChange(const QString& title) {
        QYDataCenter& store = library.store();
        const QYSnippet::Ptr snippet = store.snippets().constFirst();
        snippet->setTitle(title);
        store.setSnippetsUpdated({snippet});
        // The store takes the change in some time after the call above. Without this wait a quit
        // could find nothing pending and end at once, and the test would not reach the path it is
        // about.
        testsupport::waitUntil([&] { return store.needsWrite(); });
        return snippet->UUID();
    }

    // Answers what the delegate has when the wait ends, which is null if no sheet was made in
    // time; callers therefore check it before use.
    SaveLibraryWindowController* waitForSheet() {
        testsupport::waitUntil(
            [&] { return delegate.saveWindowController() && delegate.saveWindowController()->isVisible(); });
        return delegate.saveWindowController();
    }

    // Gives "?" unless exactly one such event was reported, so comparing the result with a
    // description also checks that there was neither none nor a second one.
    QString onlyTerminationDescription(const QString& eventName) {
        const QList<AnalyticsReport> events = reports.events(eventName);
        return events.size() == 1 ? events[0].properties.value(QStringLiteral("Description"))
                                  : QStringLiteral("?");
    }

    platform::Application& app = platform::Application::shared();
    std::shared_ptr<ControlledWrites> writes = std::make_shared<ControlledWrites>();
    // Declared before the library, so it is constructed first and destroyed after it: the
    // controlled writes are there for the store's whole life.
    ScopedFileWriteOperations scope{writes};
    TestLibrary library;
    AppDelegate delegate{nullptr};
    MainAppWindow window;
    QList<int> exits;
    RecordedReports reports;
};

} // namespace

TEST_F(Termination, NothingPendingQuitsAtOnceAndRecordsANormalQuit) {
    EXPECT_FALSE(delegate.applicationShouldTerminateAfterLastWindowClosed());
    app.terminate();
    // Checked without waiting: with nothing to write, the exit happens inside terminate().
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_EQ(onlyTerminationDescription(QStringLiteral("Termination")), QStringLiteral("Normal"));
    EXPECT_TRUE(StateDefaults::shared().didQuitNormally());
}

TEST_F(Termination, AWriteDoneWithinHalfASecondQuitsWithoutTheSheet) {
    const QString uuid = makeChange(QStringLiteral("written before quitting"));
    app.terminate();
    // With a change pending, terminate() returns before any exit and leaves the termination
    // pending. The exit comes while the wait below runs the event loop.
    EXPECT_TRUE(exits.isEmpty());
    EXPECT_TRUE(app.isTerminationPending());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !exits.isEmpty(); }));
    EXPECT_EQ(exits, QList<int>{0});
    // Null means that no sheet was made at all, not merely that it was closed again.
    EXPECT_EQ(delegate.saveWindowController(), nullptr);
    EXPECT_EQ(onlyTerminationDescription(QStringLiteral("Termination")), QStringLiteral("Implicit Delay"));
    EXPECT_EQ(storedTitle(library.path(), uuid), QStringLiteral("written before quitting"));
}

// SIGTERM is the system asking to quit: the same path as the Quit command.
TEST_F(Termination, SIGTERMWritesThePendingChangeAndQuits) {
    const QString uuid = makeChange(QStringLiteral("written at SIGTERM"));
    // Has to come before the raise, as the signal would otherwise end the test process.
    app.watchTerminationSignals();
    ::raise(SIGTERM);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !exits.isEmpty(); }));
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_EQ(storedTitle(library.path(), uuid), QStringLiteral("written at SIGTERM"));
    EXPECT_TRUE(StateDefaults::shared().didQuitNormally());
}

TEST_F(Termination, AFailingWriteShowsTheSheetAndCancelKeepsTheProgramRunning) {
    QDialog other;
    other.show();
    // Like the tray icon docked in a panel: not a window of the user's, it stays.
    QWidget docked(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    docked.show();
    writes->setFailing(true);
    makeChange(QStringLiteral("not written"));
    app.terminate();

    SaveLibraryWindowController* sheet = waitForSheet();
    ASSERT_NE(sheet, nullptr);
    // Showing the sheet closes the user's other windows but leaves the main window, and the docked
    // one with its BypassWindowManagerHint.
    EXPECT_FALSE(other.isVisible());
    EXPECT_TRUE(docked.isVisible());
    EXPECT_TRUE(window.isVisible());
    // The sheet can be visible before its own attempt has failed, so the error is waited for
    // separately; Retry and Force Quit are checked after that.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->errorShown(); }));
    EXPECT_TRUE(sheet->retryButton()->isVisible());
    EXPECT_TRUE(sheet->forceQuitButton()->isVisible());

    sheet->cancelButton()->click();
    // Gives an exit that was wrongly left scheduled the time to happen, so that the empty list
    // below means something.
    testsupport::processEvents(100ms);
    EXPECT_TRUE(exits.isEmpty());
    EXPECT_FALSE(app.isTerminationPending());
    const QList<AnalyticsReport> cancelled = reports.events(QStringLiteral("Termination Cancelled"));
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_EQ(cancelled[0].properties.value(QStringLiteral("Description")), QStringLiteral("error"));
    // Counts the retries before the cancel: none here, where the first attempt failed and nobody
    // pressed Retry.
    EXPECT_EQ(cancelled[0].properties.value(QStringLiteral("Retry")), QStringLiteral("0"));
    // Cancelling gives up the quit, not the change: the store still holds it for a later write.
    EXPECT_TRUE(library.store().hasPendingChanges());
    EXPECT_FALSE(StateDefaults::shared().didQuitNormally());
}

TEST_F(Termination, ARetryThatSucceedsQuits) {
    writes->setFailing(true);
    const QString uuid = makeChange(QStringLiteral("written on retry"));
    app.terminate();
    SaveLibraryWindowController* sheet = waitForSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->errorShown(); }));

    // Let through before the click, as the retry would otherwise fail like the first attempt. The
    // report then names the retry and counts it as "1".
    writes->setFailing(false);
    sheet->retryButton()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !exits.isEmpty(); }));
    EXPECT_EQ(exits, QList<int>{0});
    const QList<AnalyticsReport> events = reports.events(QStringLiteral("Termination"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("Description")),
              QStringLiteral("Save Dialog - Success (retry)"));
    EXPECT_EQ(events[0].properties.value(QStringLiteral("Retry")), QStringLiteral("1"));
    EXPECT_EQ(storedTitle(library.path(), uuid), QStringLiteral("written on retry"));
}

TEST_F(Termination, ForceQuitAfterAnErrorQuitsWithoutTheChange) {
    writes->setFailing(true);
    makeChange(QStringLiteral("lost"));
    app.terminate();
    SaveLibraryWindowController* sheet = waitForSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->errorShown(); }));
    sheet->forceQuitButton()->click();
    // No wait is needed: Force Quit exits within the click, although the write has not succeeded.
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_EQ(onlyTerminationDescription(QStringLiteral("Termination")),
              QStringLiteral("Save Dialog - Force Quit (error)"));
}

TEST_F(Termination, CancelWhileStillSavingIsTheInitialSavingCase) {
    // A write that hangs, unlike one that fails, leaves the sheet in its first state: the progress
    // shows, there is no error, and Force Quit is not offered yet.
    writes->hold = true;
    makeChange(QStringLiteral("slow"));
    app.terminate();
    SaveLibraryWindowController* sheet = waitForSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->progressIndicator()->isVisible());
    EXPECT_FALSE(sheet->forceQuitButton()->isVisible());
    // Clicked while the write is still held, since the report describes the state at the moment of
    // the cancel: "initial saving" here, "error" after a failed write.
    sheet->cancelButton()->click();
    writes->hold = false;
    EXPECT_EQ(onlyTerminationDescription(QStringLiteral("Termination Cancelled")),
              QStringLiteral("initial saving"));
    EXPECT_TRUE(exits.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// The sheet on its own

class SaveSheet : public ::testing::Test {
protected:
    void SetUp() override {
        AppDelegate::initialize();
        QYUserDefaults::standardUserDefaults().setEnableiCloud(false);
    }
    void TearDown() override {
        writes->hold = false;
        writes->setFailing(false);
        library.store().waitUntilAllOperationsAreFinished();
        testsupport::processEvents(100ms);
        // One test turns cloud sync on in the shared defaults; turning it off here keeps that from
        // reaching the tests that follow.
        QYUserDefaults::standardUserDefaults().setEnableiCloud(false);
    }
    void makeChange() {
        QYDataCenter& store = library.store();
        const QYSnippet::Ptr snippet = store.snippets().constFirst();
        snippet->setTitle(QStringLiteral("changed by the sheet test"));
        store.setSnippetsUpdated({snippet});
        testsupport::waitUntil([&] { return store.needsWrite(); });
    }
    // A sheet shown on a window, its first attempt started.
    std::unique_ptr<SaveLibraryWindowController>
    showSheet(std::chrono::milliseconds forceQuitDelay = SaveLibraryWindowController::DefaultForceQuitDelay) {
        auto sheet = std::make_unique<SaveLibraryWindowController>(&parent);
        // Both delays are set before the sheet is shown and loaded, so the first attempt already
        // runs with them. The 50 ms retry delay keeps the tests short.
        sheet->setForceQuitDelay(forceQuitDelay);
        sheet->setRetryDelay(50ms);
        sheet->show();
        sheet->windowDidLoad();
        return sheet;
    }

    std::shared_ptr<ControlledWrites> writes = std::make_shared<ControlledWrites>();
    ScopedFileWriteOperations scope{writes};
    TestLibrary library;
    QWidget parent;
};

TEST_F(SaveSheet, AQuickWriteEndsWithSavedBeforeForceQuitIsOffered) {
    makeChange();
    auto sheet = showSheet();
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Quillery is saving…"));
    // The explanation is indented by 25 while the sheet saves and by 0 once it shows an error; the
    // tests below check both values, and the return to 25 on a retry.
    EXPECT_EQ(sheet->detailLabelLeading(), 25);
    EXPECT_FALSE(sheet->retryButton()->isVisible());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !sheet->isVisible(); }));
    // The raw outcomes seen in these tests are 1 for a cancel, 2 for a library that was saved and
    // 3 for a forced quit; 0 stands for none.
    EXPECT_EQ(sheet->returnCode(), 2);
    EXPECT_EQ(sheet->retryTimes(), 0);
    EXPECT_FALSE(sheet->errorShown());
    EXPECT_FALSE(sheet->forceQuitButton()->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_FALSE(library.store().hasPendingChanges());
}

TEST_F(SaveSheet, ASlowWriteOffersForceQuitWhileItSpins) {
    writes->hold = true;
    makeChange();
    // A short delay in place of the default: the button appears after 150 ms because the held
    // write cannot end before that.
    auto sheet = showSheet(150ms);
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->forceQuitButton()->isVisible(); }));
    EXPECT_TRUE(sheet->forceQuitButton()->isEnabled());
    EXPECT_TRUE(sheet->progressIndicator()->isVisible());
    sheet->forceQuitButton()->click();
    // Force Quit ends the sheet with 3 but does not stop the attempt, which is still inside the
    // held sync.
    EXPECT_EQ(sheet->returnCode(), 3);
    EXPECT_FALSE(sheet->errorShown());
    writes->hold = false;
    // The attempt must be over before the sheet and the store it uses are destroyed, hence the
    // release above and this wait.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !sheet->isSaveAttemptRunning(); }));
}

TEST_F(SaveSheet, AFailedWriteShowsTheErrorAndARetryThatWorksEndsSaved) {
    writes->setFailing(true);
    makeChange();
    auto sheet = showSheet();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->errorShown(); }));
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("An error occurred when saving the library."));
    EXPECT_TRUE(sheet->detailLabel()->text().startsWith(QStringLiteral("The library location may be busy")));
    EXPECT_EQ(sheet->detailLabelLeading(), 0);
    EXPECT_TRUE(sheet->showsWarningImage());
    EXPECT_FALSE(sheet->progressIndicator()->isVisible());
    EXPECT_TRUE(sheet->retryButton()->isVisible());
    EXPECT_TRUE(sheet->forceQuitButton()->isVisible());

    writes->setFailing(false);
    sheet->retry();
    // Checked straight after retry(), before any event runs: the texts and the indent go back to
    // the saving state at once, while the warning image stays.
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Quillery is saving…"));
    EXPECT_EQ(sheet->detailLabelLeading(), 25);
    EXPECT_TRUE(sheet->showsWarningImage());
    EXPECT_FALSE(sheet->retryButton()->isVisible());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(sheet->returnCode(), 2);
    // Remembers that an error was shown at some time; it remains true after the retry has
    // succeeded and the sheet has closed.
    EXPECT_TRUE(sheet->errorShown());
    EXPECT_EQ(sheet->retryTimes(), 1);
}

// Each state's texts are longer or shorter than the last: the sheet takes the size they need, so
// that no line of the title or of the explanation is cut off.
TEST_F(SaveSheet, TheSheetGrowsToItsTextInEachState) {
    writes->setFailing(true);
    makeChange();
    auto sheet = showSheet();
    // Answers the names of the labels that do not fit, so an empty list means that everything is
    // readable and a failure prints which one is cut off.
    const auto cutOff = [&] {
        // A change of text posts layout requests; they have to be handled before the sizes are
        // measured.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QStringList labels;
        for (QLabel* label : {sheet->titleLabel(), sheet->detailLabel()}) {
            // A label that wraps needs a height that depends on its present width; the size hint
            // serves for one that does not wrap.
            const int needed =
                label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            // Two ways to be cut off: the label is lower than its text, or it reaches past the
            // sheet. QRect's bottom is the last row inside, so in a sheet 120 high a bottom of 119
            // fits and 120 does not.
            if (label->height() < needed || label->geometry().bottom() >= sheet->height())
                labels.append(label->objectName());
        }
        return labels;
    };
    EXPECT_EQ(cutOff(), QStringList());
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->errorShown(); }));
    EXPECT_EQ(cutOff(), QStringList());
    EXPECT_TRUE(sheet->forceQuitButton()->isVisible());
    EXPECT_LE(sheet->forceQuitButton()->geometry().bottom(), sheet->height());
    sheet->retry();
    EXPECT_EQ(cutOff(), QStringList());
    // Writes still fail, so this retry ends in an error too. Both conditions are needed: the count
    // may be 1 while the attempt still runs, and no attempt may be running yet during the retry
    // delay.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->retryTimes() == 1 && !sheet->isSaveAttemptRunning(); }));
    sheet->cancel();
}

TEST_F(SaveSheet, WithCloudSyncOnTheErrorNamesTheCloudFolder) {
    // Writes the stored setting directly instead of going through setEnableiCloud(). The sheet
    // chooses its explanation by it: "The iCloud folder" here, "The library location" with sync
    // off.
    QYUserDefaults::standardUserDefaults().userDefaults().setBool(
        true, QStringLiteral("Preferences EnableiCloudSync"));
    writes->setFailing(true);
    makeChange();
    auto sheet = showSheet();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->errorShown(); }));
    EXPECT_TRUE(sheet->detailLabel()->text().startsWith(QStringLiteral("The iCloud folder may be busy")));
    sheet->cancel();
    EXPECT_EQ(sheet->returnCode(), 1);
    EXPECT_FALSE(sheet->isVisible());
}

// A change that arrives while the sheet waits for the write is not on disk when that write ends:
// the sheet writes again and reports the library saved only once nothing is pending.
TEST_F(SaveSheet, AChangeArrivingWhileItWaitsIsWrittenBeforeItEnds) {
    writes->hold = true;
    makeChange();
    auto sheet = showSheet();
    // A running attempt does not yet mean a running write; the next wait makes sure that the write
    // has reached its sync, so the change made below comes too late to be part of it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->isSaveAttemptRunning(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return writes->heldSyncs.load() > 0; })); // the write is held
    QYDataCenter& store = library.store();
    // Taken from the other end of the list than the snippet makeChange() changed, so the late
    // change can be told from the first.
    const QYSnippet::Ptr snippet = store.snippets().constLast();
    snippet->setTitle(QStringLiteral("arrived while waiting"));
    store.setSnippetsUpdated({snippet});
    // Released after the second change was handed over, so the first write ends with that change
    // outstanding and the sheet has to write once more before it closes with 2.
    writes->hold = false;
    ASSERT_TRUE(testsupport::waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(sheet->returnCode(), 2);
    EXPECT_FALSE(sheet->errorShown());
    EXPECT_FALSE(store.hasPendingChanges());
    EXPECT_EQ(storedTitle(library.path(), snippet->UUID()), QStringLiteral("arrived while waiting"));
}

TEST_F(SaveSheet, RawOutcomesOutsideTheFourAreRefused) {
    // The accepted values run from 0 to 3. Both ends are tested, and 4 and -1, just outside them,
    // give no value rather than some default.
    EXPECT_EQ(saveLibraryReturnCodeFromRawValue(0), SaveLibraryReturnCode::none);
    EXPECT_EQ(saveLibraryReturnCodeFromRawValue(3), SaveLibraryReturnCode::forceQuit);
    EXPECT_EQ(saveLibraryReturnCodeFromRawValue(4), std::nullopt);
    EXPECT_EQ(saveLibraryReturnCodeFromRawValue(-1), std::nullopt);
}

// Another cloud account with no window shown quits a moment later; what this account's library
// held is backed up before that.
TEST_F(Termination, AnotherCloudAccountIsBackedUpBeforeTheForcedQuit) {
    ASSERT_TRUE(signInToAnotherCloudAccount());
    const QString cloud = platform::CloudContainer::folderPath();
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    const bool automaticBackups = settings.enableAutomaticBackups();
    settings.setEnableAutomaticBackups(true);
    // Whatever an earlier test backed up, this library is due.
    settings.userDefaults().removeObjectForKey(UserDefaultsKey::lastAutomaticBackupHash);
    // The folder is optional: without one there would be no backups to count, so the test stops
    // here.
    const std::optional<QString> folder = AppSession::shared().backupManager().folderURL();
    ASSERT_TRUE(folder);
    const auto backups = [&] {
        return QDir(*folder).entryList({QStringLiteral("*.quillery-backup")}, QDir::Dirs).size();
    };
    const qsizetype before = backups();
    // Stays -1 if the handler does not run. The count is taken inside the handler, at the moment
    // of the exit, so a backup finished later would not be counted.
    qsizetype atQuit = -1;
    // Replaces the handler from SetUp, so it must go on appending to exits, which the wait below
    // depends on.
    app.setExitHandler([&](int status) {
        exits.append(status);
        atQuit = backups();
    });
    // With the main window hidden there is none to show a message on, which is the case that leads
    // to the forced quit.
    window.hide();

    delegate.iCloudAccountAvailabilityChanged();

    ASSERT_TRUE(testsupport::waitUntil([&] { return !exits.isEmpty(); }));
    // Exactly one more than before: the old library was backed up once, and that backup was
    // already in the folder when the program exited.
    EXPECT_EQ(atQuit, before + 1);
    // The setting and the cloud folder outlast this fixture, so both are put back for the tests
    // that follow.
    settings.setEnableAutomaticBackups(automaticBackups);
    QDir(cloud).removeRecursively();
}
