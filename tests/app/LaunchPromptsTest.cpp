// The launch prompts of the session: the consent prompt, the Alfred workflow update alert and the
// Library-in-Trash warning.
#include "QuilleryKit/Environment/Environment.h"
#include "QuilleryKit/Network/NetworkReachabilityMonitor.h"
#include "QuilleryKit/Network/QYBackgroundNetworkQueue.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "QuilleryKit/Settings/SuppressibleAlertDefaults.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Views/HelpButtonAlert.h"
#include "app/AppDelegate.h"
#include "app/AppSession.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/SheetQueue.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/system/SecurityScopedBookmark.h"
#include "services/AppRatingsDefaults.h"
#include "tests/common/TestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A reachability monitor that drops the handler it is given, so the queue built on it never hears
// from it that the network is up. Operations therefore stay outstanding, and the tests can count
// them.
class NeverOnline : public NetworkReachabilityMonitor {
public:
    void startMonitoring(StatusHandler) override {}
};

// Gives null both when the window has no sheet and when its sheet is some other kind of dialog,
// such as the plain QDialog used in one test below.
QMessageBox* sheetOf(QWidget* window) {
    return qobject_cast<QMessageBox*>(platform::SheetQueue::currentSheet(window));
}

// Presses the alert's button at `index` (0 is the first).
void press(QMessageBox* alert, int index, bool suppress = false) {
    // The box is set before the click, because the click is what delivers the answer. For an alert
    // without a check box, `suppress` has no effect.
    if (alert->checkBox())
        alert->checkBox()->setChecked(suppress);
    AlertQuillery::alertButtons(alert).at(index)->click();
}

// Gives each test its own session, delegate and window. The settings are shared singletons that
// outlive a test, so SetUp puts the consent prompt's inputs into a state where the prompt is due:
// sharing off, no answer date, and 5 active days against 3 required. A test then changes only what
// it is about.
class LaunchPromptsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppDelegate::initialize();
        // Kept so that TearDown can put it back before this fixture's delegate is destroyed.
        previousDelegate = platform::Application::shared().delegate();
        delegate = std::make_unique<AppDelegate>();
        platform::Application::shared().setDelegate(delegate.get());
        session.setBackgroundNetworkQueue(std::make_unique<QYBackgroundNetworkQueue>(std::make_unique<NeverOnline>()));
        window = std::make_unique<QWidget>();
        window->show();
        // The session is never handed the window; its prompts appear on the one registered here
        // with the delegate.
        AppDelegate::shared()->setMainWindow(window.get());
        QYUserDefaults::standardUserDefaults().setSendUsage(false);
        suppressible().setShareAnalyticsPromptDate(QDateTime());
        suppressible().setShareAnalyticsRequiredDays(3);
        AppRatingsDefaults::shared().setDaysActive(5);
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT can leave its sheet open. It is closed, and pending
        // events are run, while the window and the delegate still exist.
        if (QDialog* sheet = platform::SheetQueue::currentSheet(window.get()))
            sheet->done(0);
        testsupport::processEvents();
        // Unregistered before it is destroyed, so the delegate is not left pointing at a deleted
        // window. The application's delegate is swapped back before `delegate.reset()` for the
        // same reason.
        AppDelegate::shared()->setMainWindow(nullptr);
        window.reset();
        platform::Application::shared().setDelegate(previousDelegate);
        delegate.reset();
        QYUserDefaults::standardUserDefaults().setSendUsage(false);
    }
    static SuppressibleAlertDefaults& suppressible() { return SuppressibleAlertDefaults::shared(); }
    // Runs pending events first, so that a prompt presented through the event loop has appeared by
    // the time it is looked for. The object name is compared, so another alert on the window does
    // not count.
    bool promptShown() {
        testsupport::processEvents();
        QMessageBox* sheet = sheetOf(window.get());
        return sheet && sheet->objectName() == QLatin1String("ShareAnalyticsPrompt");
    }

    // Declared first and so destroyed last: the session outlives the delegate and window that
    // TearDown has already released.
    AppSession session;
    std::unique_ptr<AppDelegate> delegate;
    decltype(platform::Application::shared().delegate()) previousDelegate = nullptr;
    std::unique_ptr<QWidget> window;
};

} // namespace

TEST_F(LaunchPromptsTest, RequiredDaysAreDrawnOnceFromTwoToFifteen) {
    QList<QPair<int, int>> asked;
    // Records the bounds it is asked for and answers with the upper one, so the value stored below
    // must be 15.
    session.setRandomSource([&](int low, int high) {
        asked.append({low, high});
        return high;
    });
    // 0 means that no number has been drawn yet, and makes the next call draw one. With 1 active
    // day against the 15 drawn, the prompt is not due.
    suppressible().setShareAnalyticsRequiredDays(0);
    AppRatingsDefaults::shared().setDaysActive(1);
    session.showShareAnalyticsPromptIfNeeded();
    EXPECT_EQ(asked, (QList<QPair<int, int>>{{2, 15}}));
    EXPECT_EQ(suppressible().shareAnalyticsRequiredDays(), 15);
    // First launch: too few active days, no prompt.
    EXPECT_FALSE(promptShown());
    // 15 is stored by now, so this call must not ask the random source again.
    session.showShareAnalyticsPromptIfNeeded();
    EXPECT_EQ(asked.size(), 1);

    // The system source stays within the bounds.
    AppSession plain;
    for (int i = 0; i < 200; ++i) {
        // Back to 0 in each round, otherwise only the first of the 200 rounds would draw.
        suppressible().setShareAnalyticsRequiredDays(0);
        // Without a main window there is nothing to put a prompt on, yet the number must still be
        // drawn and stored: a value left at 0 would fail the lower bound.
        AppDelegate::shared()->setMainWindow(nullptr);
        plain.showShareAnalyticsPromptIfNeeded();
        const qint64 days = suppressible().shareAnalyticsRequiredDays();
        ASSERT_GE(days, 2);
        ASSERT_LE(days, 15);
    }
    AppDelegate::shared()->setMainWindow(window.get());
}

TEST_F(LaunchPromptsTest, ConsentPromptFollowsSharingDatesAndActiveDays) {
    // Taken once for all rows. The two past dates lie a day on either side of a 730-day limit, so
    // the time the test itself takes cannot tip them over.
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        const char* name;
        bool sendUsage;
        QDateTime promptDate;
        qint64 daysActive;
        bool shown;
    };
    // Each row sets all three inputs, so no row depends on the one before. The required days stay
    // at 3 from SetUp: 5 active days are enough, 2 are not. A date in the future does not hold the
    // prompt back.
    const Case cases[] = {
        {"never answered, enough days", false, QDateTime(), 5, true},
        {"too few active days", false, QDateTime(), 2, false},
        {"sharing already on", true, QDateTime(), 50, false},
        {"answered 729 days ago", false, now.addDays(-729), 50, false},
        {"answered 731 days ago", false, now.addDays(-731), 50, true},
        {"answered in the future", false, now.addDays(30), 50, true},
    };
    for (const Case& c : cases) {
        QYUserDefaults::standardUserDefaults().setSendUsage(c.sendUsage);
        suppressible().setShareAnalyticsPromptDate(c.promptDate);
        AppRatingsDefaults::shared().setDaysActive(c.daysActive);
        session.showShareAnalyticsPromptIfNeeded();
        EXPECT_EQ(promptShown(), c.shown) << c.name;
        if (QMessageBox* sheet = sheetOf(window.get())) {
            EXPECT_EQ(sheet->text(), QStringLiteral("Help us make Quillery better")) << c.name;
            // Closed before the next row, since a sheet still on the window would keep the next
            // prompt from showing.
            sheet->done(0);
            testsupport::processEvents();
        }
    }
    // With a sheet already on the window, nothing more.
    QYUserDefaults::standardUserDefaults().setSendUsage(false);
    // The active days are still 50 from the last row, so the prompt would be due here if the
    // window were free.
    suppressible().setShareAnalyticsPromptDate(QDateTime());
    auto* other = new QDialog(window.get());
    platform::SheetQueue::present(other, window.get());
    testsupport::processEvents();
    session.showShareAnalyticsPromptIfNeeded();
    // A prompt lined up behind the open sheet would count as 1 pending; it has to be skipped, not
    // postponed.
    EXPECT_EQ(platform::SheetQueue::pendingCount(window.get()), 0);
    other->done(0);
}

TEST_F(LaunchPromptsTest, AnswersStoreTheDateAndOnlyAcceptingTurnsSharingOn) {
    // Later counts are compared with this one, so operations that were already queued do not
    // matter.
    const qint64 queued = session.backgroundNetworkQueue().numberOfOutstandingOperations();
    session.showShareAnalyticsPromptIfNeeded();
    ASSERT_TRUE(promptShown());
    QMessageBox* sheet = sheetOf(window.get());
    const QList<QAbstractButton*> buttons = AlertQuillery::alertButtons(sheet);
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons.at(0)->text(), QStringLiteral("Accept"));
    EXPECT_EQ(buttons.at(1)->text(), QStringLiteral("Decline"));
    // In whole seconds and taken before the click, so an answer stored within the same second
    // still passes the lower check.
    const qint64 answered = QDateTime::currentSecsSinceEpoch();
    press(sheet, 1);
    testsupport::processEvents();
    EXPECT_FALSE(QYUserDefaults::standardUserDefaults().sendUsage());
    EXPECT_GE(suppressible().shareAnalyticsPromptDate().toSecsSinceEpoch(), answered);
    EXPECT_LE(suppressible().shareAnalyticsPromptDate(), QDateTime::currentDateTime());
    // The queue takes operations on its own thread: wait for it, however busy the machine is.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return session.backgroundNetworkQueue().numberOfOutstandingOperations() == queued + 1; }));

    // 731 days later it comes back, and accepting turns sharing on.
    suppressible().setShareAnalyticsPromptDate(QDateTime::currentDateTime().addDays(-731));
    // Declining queued one operation as well, so the count is `queued + 1` when the second answer
    // is given.
    session.showShareAnalyticsPromptIfNeeded();
    ASSERT_TRUE(promptShown());
    press(sheetOf(window.get()), 0);
    testsupport::processEvents();
    EXPECT_TRUE(QYUserDefaults::standardUserDefaults().sendUsage());
    // The queue keeps one answer per identifier: the latest replaces an unsent one. The queue
    // handles its operations in order, so once a marker queued after the answer is counted, the
    // answer has been handled too.
    session.backgroundNetworkQueue().addOperation(QYBackgroundNetworkOperation::operationWithPath(
        QStringLiteral("marker"), {}, QStringLiteral("test-marker"), false));
    // Waits for at least two, then checks for exactly two. Had the second answer been added beside
    // the first, the marker would bring the count to `queued + 3`.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return session.backgroundNetworkQueue().numberOfOutstandingOperations() >= queued + 2; }));
    EXPECT_EQ(session.backgroundNetworkQueue().numberOfOutstandingOperations(), queued + 2);
}

TEST_F(LaunchPromptsTest, WorkflowAlertShowsOnlyForUsersOfAnInstalledWorkflow) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    const QString version = Environment::alfredWorkflowVersion().asString();
    int installs = 0;
    bool workflowExists = true;
    // The probe and the installer stand in for the real ones, so the test neither looks for a
    // workflow on the machine nor installs one.
    session.setAlfredWorkflowProbe([&] { return workflowExists; });
    session.setAlfredWorkflowInstaller([&] { ++installs; });
    // Returns the alert itself, or null when there is none or the sheet is a different one, so it
    // serves both as a check and to reach the buttons.
    const auto alertShown = [&] {
        testsupport::processEvents();
        QMessageBox* sheet = sheetOf(window.get());
        return sheet && sheet->objectName() == QLatin1String("AlfredWorkflowUpdateAlert") ? sheet : nullptr;
    };

    struct Case {
        const char* name;
        qint64 usedTimes;
        bool exists;
        std::optional<QString> storedVersion;
        bool shown;
    };
    // The first two rows store no version, so only the missing use or the missing workflow can
    // hold the alert back. In the last two, both conditions are met and the stored version alone
    // decides.
    const Case cases[] = {
        {"never used", 0, true, std::nullopt, false},
        {"used, no workflow file", 3, false, std::nullopt, false},
        {"used, stored version differs", 3, true, QStringLiteral("1.0"), true},
        {"used, this version dismissed", 3, true, version, false},
    };
    for (const Case& c : cases) {
        settings.setAlfredWorkflowUsedTimes(c.usedTimes);
        workflowExists = c.exists;
        suppressible().setAlfredWorkflowUpdateVersion(c.storedVersion);
        session.showAlfredWorkflowUpdateAlertIfNeeded();
        QMessageBox* sheet = alertShown();
        EXPECT_EQ(sheet != nullptr, c.shown) << c.name;
        if (sheet) {
            EXPECT_TRUE(sheet->informativeText().contains(QStringLiteral("Quillery 2.0 requires")));
            EXPECT_TRUE(qobject_cast<HelpButtonAlert*>(sheet)->helpPage().has_value());
            sheet->done(0);
            testsupport::processEvents();
        }
    }

    settings.setAlfredWorkflowUsedTimes(3);
    workflowExists = true;
    // Dismissed without the check box: shown again next time.
    suppressible().setAlfredWorkflowUpdateVersion(std::nullopt);
    session.showAlfredWorkflowUpdateAlertIfNeeded();
    ASSERT_TRUE(alertShown());
    press(alertShown(), 1, false);
    testsupport::processEvents();
    EXPECT_FALSE(suppressible().alfredWorkflowUpdateVersion().has_value());
    // With it: not again.
    session.showAlfredWorkflowUpdateAlertIfNeeded();
    press(alertShown(), 1, true);
    testsupport::processEvents();
    // An empty optional never equals a string, so this checks that a version was stored and also
    // which one.
    EXPECT_EQ(suppressible().alfredWorkflowUpdateVersion(), version);
    // "Update Now" stores the version before the installation has run.
    suppressible().setAlfredWorkflowUpdateVersion(std::nullopt);
    session.showAlfredWorkflowUpdateAlertIfNeeded();
    // No events are processed between this click and the two checks below, because that could let
    // the installer run and raise `installs` above 0 too early.
    press(alertShown(), 0);
    EXPECT_EQ(suppressible().alfredWorkflowUpdateVersion(), version);
    EXPECT_EQ(installs, 0);
    // The installer lambda refers to locals of this test, so waiting here also makes sure it has
    // run before they go out of scope.
    EXPECT_TRUE(testsupport::waitUntil([&] { return installs == 1; }));
    // SetUp does not reset this count, so it is put back here for the tests that follow.
    settings.setAlfredWorkflowUsedTimes(0);
}

TEST_F(LaunchPromptsTest, LibraryInTrashIsReportedOncePerLocationUnlessSilenced) {
    QYUserDefaults& settings = QYUserDefaults::standardUserDefaults();
    // On Linux with default settings this is ~/.local/share/Trash/files, where the desktop keeps
    // trashed files.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                          QStringLiteral("/Trash/files");
    const QString inTrash = trash + QStringLiteral("/main.quillerylibrary");
    const QString otherInTrash = trash + QStringLiteral("/other.quillerylibrary");
    // The folders must really exist, because bookmarks are made from them; a bookmark whose target
    // is gone is a separate case at the end.
    ASSERT_TRUE(QDir().mkpath(inTrash));
    ASSERT_TRUE(QDir().mkpath(otherInTrash));
    QTemporaryDir outside;
    QList<QUrl> revealed;
    session.setFileRevealer([&](const QList<QUrl>& urls) { revealed += urls; });
    suppressible().setLibraryInTrash({});

    // The check runs on the session's utility queue and hands its warning to the main queue: once
    // a barrier on the one and then a block on the other have run, a warning that comes is shown.
    const auto settle = [&] {
        // Shared with the queued block, so the flag stays valid even if the wait gives up first.
        // It is atomic because the utility queue may set it from another thread.
        auto checked = std::make_shared<std::atomic_bool>(false);
        session.utilityQueue().asyncBarrier([checked] { *checked = true; });
        // A failed ASSERT inside a lambda leaves only the lambda, not the test.
        ASSERT_TRUE(testsupport::waitUntil([&] { return checked->load(); }));
        auto shown = std::make_shared<bool>(false);
        platform::MainQueue::async([shown] { *shown = true; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return *shown; }));
    };
    // Stores the given library location, runs the check and returns the warning, or null if none
    // came. No path means that no bookmark is stored, which is the default location.
    const auto check = [&](const std::optional<QString>& path, bool iCloud) {
        settings.setEnableiCloud(iCloud);
        settings.setLibraryURLBookmarkData(
            path ? std::optional<QByteArray>(platform::SecurityScopedBookmark::bookmarkData(*path)) : std::nullopt);
        session.checkAndWarnLibraryInTrashIfNeeded();
        settle();
        QMessageBox* sheet = sheetOf(window.get());
        return sheet && sheet->objectName() == QLatin1String("LibraryInTrashAlert") ? sheet : nullptr;
    };

    // The same path does warn further down with iCloud off, so here it is the sync setting alone
    // that prevents the warning.
    EXPECT_FALSE(check(inTrash, true)) << "iCloud sync on";
    EXPECT_FALSE(check(std::nullopt, false)) << "default location";
    EXPECT_FALSE(check(outside.path(), false)) << "not in the Trash";

    // "Show In Finder" with the check box on: revealed and silenced.
    QMessageBox* sheet = check(inTrash, false);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text(), QStringLiteral("It looks like the current library is in the Trash"));
    press(sheet, 0, true);
    testsupport::processEvents();
    EXPECT_EQ(revealed, QList<QUrl>{QUrl::fromLocalFile(inTrash)});
    // A silenced location is stored as its file URL string, not as a plain path.
    EXPECT_EQ(suppressible().libraryInTrash(), QStringList{QUrl::fromLocalFile(inTrash).toString()});
    EXPECT_FALSE(check(inTrash, false)) << "silenced";
    // Another location in the Trash still warns; "Dismiss" without the check box keeps it coming.
    sheet = check(otherInTrash, false);
    ASSERT_TRUE(sheet);
    press(sheet, 1, false);
    testsupport::processEvents();
    // Still only the first location is silenced, and dismissing has revealed nothing more. The
    // next check of the same path must therefore warn again.
    EXPECT_EQ(suppressible().libraryInTrash().size(), 1);
    EXPECT_EQ(revealed.size(), 1);
    sheet = check(otherInTrash, false);
    ASSERT_TRUE(sheet);
    press(sheet, 1, true);
    testsupport::processEvents();
    EXPECT_EQ(suppressible().libraryInTrash().size(), 2);

    // A bookmark whose target is gone: only a log line.
    QDir(otherInTrash).removeRecursively();
    QTemporaryDir vanishing;
    // The bookmark has to be made while the folder exists; only then is the folder removed.
    const QByteArray gone = platform::SecurityScopedBookmark::bookmarkData(vanishing.path());
    vanishing.remove();
    settings.setEnableiCloud(false);
    settings.setLibraryURLBookmarkData(gone);
    // Called directly instead of through `check`, which would make a new bookmark from a path
    // rather than use this one.
    session.checkAndWarnLibraryInTrashIfNeeded();
    settle();
    // Looks for a message box of any kind, not just the Trash warning.
    EXPECT_EQ(sheetOf(window.get()), nullptr);

    settings.setLibraryURLBookmarkData(std::nullopt);
    suppressible().setLibraryInTrash({});
    QDir(trash).removeRecursively();
}
