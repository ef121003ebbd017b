/*
 * Checks that presenting an error reports it at once and shows an alert later, from the event
 * loop. The fixture installs a reporter that records each error, and the tests find the alerts by
 * searching the application's top-level widgets. They cover alerts with and without a window, the
 * queue of sheets, recovery buttons, calls from another thread and errors made from an
 * enumeration. The last test checks the main window provider on its own.
 */
#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Errors/ErrorReporting.h"
#include "QuilleryKit/UI/Categories/AlertQuillery.h"
#include "QuilleryKit/UI/Categories/ErrorQuilleryKitUI.h"
#include "QuilleryKit/UI/MainWindowProvider.h"
#include "platform/appkit/SheetQueue.h"
#include "tests/common/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// A message box with a parent is still a window of its own, so sheets are found here as well.
QList<QMessageBox*> visibleAlerts() {
    QList<QMessageBox*> result;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            result.append(box);
    }
    return result;
}

// Waits for exactly one alert and gives null if that never comes about in time, so callers check
// the result before using it.
QMessageBox* waitForOneAlert() {
    if (!testsupport::waitUntil([] { return visibleAlerts().size() == 1; }))
        return nullptr;
    return visibleAlerts().first();
}

// Counts reports and remembers the thread they came from; every test starts and ends without a
// reporter and without an alert on screen.
class ErrorPresentationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reporter captures the fixture, so TearDown() has to remove it before the fixture is
        // destroyed.
        ErrorReporting::setReporter([this](const platform::Error& e) {
            reports.append(errorTrace(e));
            reportedOnMainThread = QThread::currentThread() == qApp->thread();
        });
    }
    void TearDown() override {
        ErrorReporting::setReporter(nullptr);
        // The loop runs over a list made beforehand, so closing alerts does not disturb it.
        // Processing events afterwards lets work left over from the closing run before the next
        // test.
        for (QMessageBox* box : visibleAlerts())
            box->reject();
        testsupport::processEvents();
    }
    QStringList reports;
    // Atomic because the reporter runs on whichever thread presents the error.
    std::atomic<bool> reportedOnMainThread{false};
};

} // namespace

TEST_F(ErrorPresentationTest, WithoutWindowShowsApplicationModalAfterReportingOnce) {
    const platform::Error error = errorWithCode(262, QString(), QStringLiteral("You must select a snippet."));
    presentModalForWindow(error, nullptr);

    // Reported at once, shown only later: nothing is on screen while the call returns.
    EXPECT_EQ(reports, QStringList{QStringLiteral("Quillery 262")});
    EXPECT_TRUE(visibleAlerts().isEmpty());

    QMessageBox* alert = waitForOneAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(alert->parentWidget(), nullptr);
    // The error was made without a description, so the standard sentence is the main text and the
    // reason given becomes the informative text.
    EXPECT_EQ(alert->text(), QStringLiteral("The operation couldn’t be completed."));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("You must select a snippet."));
    const QList<QAbstractButton*> buttons = AlertQuillery::alertButtons(alert);
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first()->text(), QStringLiteral("OK"));

    buttons.first()->click();
    EXPECT_TRUE(testsupport::waitUntil([] { return visibleAlerts().isEmpty(); }));
    // Closing the alert must not report the error a second time.
    EXPECT_EQ(reports.size(), 1);
}

TEST_F(ErrorPresentationTest, SheetsOnAWindowComeOneAtATimeInOrder) {
    QWidget window;
    window.show();
    presentModalForWindow(errorWithCode(1, QStringLiteral("First")), &window);
    presentModalForWindow(errorWithCode(2, QStringLiteral("Second")), &window);
    // Both errors are reported straight away, although the second alert has to wait for the first.
    EXPECT_EQ(reports.size(), 2);

    QMessageBox* first = waitForOneAlert();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("First"));
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_EQ(first->parentWidget(), &window);
    EXPECT_EQ(platform::SheetQueue::currentSheet(&window), first);
    // Only waiting sheets are counted, not the one on screen: two were presented, one is up, so
    // one is pending.
    EXPECT_EQ(platform::SheetQueue::pendingCount(&window), 1);

    // The application-modal line is separate: a dialog there does not wait for the sheet.
    presentModalDialog(errorWithCode(3, QStringLiteral("Elsewhere")));
    ASSERT_TRUE(testsupport::waitUntil([] { return visibleAlerts().size() == 2; }));
    // A null window stands for the application-modal line, so this closes "Elsewhere" and leaves
    // the window's sheet alone.
    platform::SheetQueue::currentSheet(nullptr)->reject();

    AlertQuillery::alertButtons(first).first()->click();
    // The text is checked along with the number, because a single visible alert could still be the
    // first one.
    ASSERT_TRUE(testsupport::waitUntil([] {
        const auto alerts = visibleAlerts();
        return alerts.size() == 1 && alerts.first()->text() == QStringLiteral("Second");
    }));
    EXPECT_EQ(platform::SheetQueue::pendingCount(&window), 0);
}

TEST_F(ErrorPresentationTest, RecoveryOptionsBecomeButtonsThatRunTheAttempter) {
    QWidget window;
    window.show();
    int retries = 0;
    // Presents the same error each time it is called, once for Retry and once for Cancel. The
    // option's action counts its runs in a local of the test.
    const auto present = [&] {
        presentModalForWindow(errorWithCode(113, QStringLiteral("Saving failed."), QString(), QString(),
                                            platform::Error(),
                                            {QYErrorRecoveryOption(QStringLiteral("Retry"),
                                                                   [&] {
                                                                       ++retries;
                                                                       return true;
                                                                   })}),
                              &window);
        return waitForOneAlert();
    };

    QMessageBox* alert = present();
    ASSERT_NE(alert, nullptr);
    QList<QAbstractButton*> buttons = AlertQuillery::alertButtons(alert);
    // Only one option was given; the Cancel button is added to it and owns Escape.
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Retry"));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(AlertQuillery::keyEquivalent(buttons[0]), AlertQuillery::KeyEquivalent::Return);
    EXPECT_EQ(AlertQuillery::keyEquivalent(buttons[1]), AlertQuillery::KeyEquivalent::Escape);

    buttons[0]->click();
    // Waits for the action instead of expecting it to have run by the time click() returns.
    ASSERT_TRUE(testsupport::waitUntil([&] { return retries == 1; }));

    alert = present();
    ASSERT_NE(alert, nullptr);
    AlertQuillery::alertButtons(alert)[1]->click();
    ASSERT_TRUE(testsupport::waitUntil([] { return visibleAlerts().isEmpty(); }));
    EXPECT_EQ(retries, 1); // Cancel recovers nothing
}

TEST_F(ErrorPresentationTest, WindowGoneBeforeShowingFallsBackToApplicationModal) {
    auto window = std::make_unique<QWidget>();
    presentModalForWindow(errorWithCode(5, QStringLiteral("Orphan")), window.get());
    // The window goes before the event loop has had a chance to show the alert, so the alert has
    // to do without it.
    window.reset();
    QMessageBox* alert = waitForOneAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Orphan"));
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
}

TEST_F(ErrorPresentationTest, BackgroundThreadsReportThereAndShowOnTheMainThread) {
    std::unique_ptr<QThread> thread(
        QThread::create([] { presentModalDialog(errorWithCode(7, QStringLiteral("From the background"))); }));
    thread->start();
    // The main thread is blocked here and runs no events, so presentModalDialog() must return
    // without waiting for it, or the test would hang. Once wait() returns, the reporter's entry is
    // complete and can be read.
    thread->wait();
    EXPECT_EQ(reports, QStringList{QStringLiteral("Quillery 7")});
    // The report is made on the calling thread; only the alert moves to the main thread, which
    // shows it while waitForOneAlert() processes events.
    EXPECT_FALSE(reportedOnMainThread);
    QMessageBox* alert = waitForOneAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("From the background"));
}

namespace {
enum class SampleAttachmentError { TooLarge = 290 };
// Stands in the same namespace as the enumeration, where a lookup by argument type finds it. The
// value 290 becomes the error's code and this text the alert's informative text.
QString errorMessage(SampleAttachmentError) {
    return QStringLiteral("The file is too large.");
}
} // namespace

TEST_F(ErrorPresentationTest, OwnErrorEnumerationsArePresentedAsErrors) {
    presentModalForWindow(SampleAttachmentError::TooLarge, nullptr);
    EXPECT_EQ(reports, QStringList{QStringLiteral("Quillery 290")});
    QMessageBox* alert = waitForOneAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), QStringLiteral("The file is too large."));
}

// Expects that no earlier test has left a provider behind.
TEST(MainWindowProvider, AnswersWhatTheShellInstalled) {
    EXPECT_EQ(MainWindowProvider::mainWindow(), nullptr);
    QWidget window;
    MainWindowProvider::setProvider([&window] { return &window; });
    EXPECT_EQ(MainWindowProvider::mainWindow(), &window);
    // The provider refers to a local window, so it is removed before that window goes out of
    // scope.
    MainWindowProvider::setProvider(nullptr);
    EXPECT_EQ(MainWindowProvider::mainWindow(), nullptr);
}
