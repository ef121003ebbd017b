// The application object's quit protocol and the key-event helpers.

#include "QuilleryKit/UI/Categories/EventQuillery.h"
#include "QuilleryKit/UI/Categories/WindowQuillery.h"
#include "app/MainAppWindow.h"
#include "platform/appkit/Application.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <csignal>

using platform::Application;
using platform::ApplicationDelegate;

namespace {

// Keeps the callbacks in one list in arrival order, so a test can compare the whole sequence and
// catch a call that is extra, missing or out of place.
class ScriptedDelegate : public ApplicationDelegate {
public:
    TerminateReply reply = TerminateReply::Now;
    QStringList calls;
    std::function<void()> whileAsked;
    void applicationWillFinishLaunching() override { calls << QStringLiteral("will finish"); }
    void applicationDidFinishLaunching() override { calls << QStringLiteral("did finish"); }
    TerminateReply applicationShouldTerminate() override {
        calls << QStringLiteral("should terminate");
        // The exchange empties whileAsked before calling it. A hook that calls terminate() and
        // lands here again therefore finds no hook and cannot recurse; the repeated question would
        // just show up as a second entry in calls.
        if (whileAsked)
            std::exchange(whileAsked, nullptr)();
        return reply;
    }
    void applicationWillTerminate() override { calls << QStringLiteral("will terminate"); }
};

// The application object is shared by the whole process and outlives each test, so its termination
// state is reset both before and after. Without that, a quit finished in one test would carry over
// into the next.
class ApplicationQuit : public ::testing::Test {
protected:
    void SetUp() override {
        app.resetTerminationStateForTesting();
        app.setDelegate(&delegate);
        // Recording the status in place of ending the process lets a test go on after a quit and
        // count how often it ended.
        app.setExitHandler([this](int status) { exits.append(status); });
    }
    void TearDown() override {
        // The handler from SetUp captures this fixture, and the delegate is one of its members.
        // Both are detached here because the fixture is destroyed after TearDown while the
        // application object lives on.
        app.setExitHandler([](int) {});
        app.setDelegate(nullptr);
        app.resetTerminationStateForTesting();
    }
    Application& app = Application::shared();
    ScriptedDelegate delegate;
    QList<int> exits;
};

} // namespace

TEST_F(ApplicationQuit, NowEndsWithStatusZeroAfterTheLastCall) {
    app.terminate();
    EXPECT_EQ(delegate.calls,
              (QStringList{QStringLiteral("should terminate"), QStringLiteral("will terminate")}));
    EXPECT_EQ(exits, QList<int>{0});
    // A finished quit stays finished: this call adds no second status.
    app.terminate();
    EXPECT_EQ(exits.size(), 1);
}

TEST_F(ApplicationQuit, CancelKeepsRunning) {
    delegate.reply = ApplicationDelegate::TerminateReply::Cancel;
    app.terminate();
    EXPECT_TRUE(exits.isEmpty());
    EXPECT_FALSE(app.isTerminationPending());
}

TEST_F(ApplicationQuit, LaterWaitsForTheReplyAndIgnoresFurtherRequests) {
    delegate.reply = ApplicationDelegate::TerminateReply::Later;
    app.terminate();
    EXPECT_TRUE(app.isTerminationPending());
    app.terminate();
    EXPECT_EQ(delegate.calls.count(QStringLiteral("should terminate")), 1);

    // A refusal closes the pending request, so the next terminate() starts afresh. The delegate
    // still answers Later, which is why that one also needs a reply before it ends.
    app.replyToApplicationShouldTerminate(false);
    EXPECT_TRUE(exits.isEmpty());
    EXPECT_FALSE(app.isTerminationPending());

    app.terminate();
    app.replyToApplicationShouldTerminate(true);
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("will terminate"));
    // A reply nobody waits for does nothing.
    app.replyToApplicationShouldTerminate(true);
    EXPECT_EQ(exits.size(), 1);
}

// A quit asked for while the first one is still being answered (by the field that commits, a
// posted event, or a window the question opens) is part of the first: the delegate is asked once
// and the program ends once.
TEST_F(ApplicationQuit, AQuitAskedWhileTheFirstIsAnsweredIsPartOfIt) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.show();
    // QApplication::focusWidget() reports focus within the active window, so the window is
    // activated before a case gives the field focus.
    QApplication::setActiveWindow(&window);
    struct QuitOnFocusOut : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::FocusOut)
                Application::shared().terminate();
            // Returning false lets the field handle its own focus loss as well.
            return false;
        }
    } quitOnFocusOut;
    const struct {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"the field's commit",
         [&] {
             field->setFocus();
             // A failed ASSERT inside a lambda returns from the lambda only. The filter would then
             // not be installed, but the loop below would still run the rest of the case.
             ASSERT_EQ(QApplication::focusWidget(), field);
             field->installEventFilter(&quitOnFocusOut);
         }},
        {"a posted event",
         [&] {
             QMetaObject::invokeMethod(
                 qApp, [] { Application::shared().terminate(); }, Qt::QueuedConnection);
         }},
        {"the delegate's question", [&] { delegate.whileAsked = [] { Application::shared().terminate(); }; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once per test, not once per case, so the loop clears the finished quit and
        // both records itself. Otherwise the second case would begin with the application already
        // ended.
        app.resetTerminationStateForTesting();
        delegate.calls.clear();
        exits.clear();
        c.arrange();
        app.terminate();
        // Only the first case installs the filter. Removing it every time keeps it out of the
        // later cases, and Qt ignores the removal when it is not installed.
        field->removeEventFilter(&quitOnFocusOut);
        EXPECT_EQ(delegate.calls,
                  (QStringList{QStringLiteral("should terminate"), QStringLiteral("will terminate")}));
        EXPECT_EQ(exits, QList<int>{0});
    }
}

TEST_F(ApplicationQuit, SIGINTAndSIGTERMAskTheDelegateOnTheMainThread) {
    // Cancel leaves the application running with nothing pending, so the later signals can lead to
    // a new question.
    delegate.reply = ApplicationDelegate::TerminateReply::Cancel;
    app.watchTerminationSignals();
    ::raise(SIGINT);
    // Nothing happens inside the handler; the event loop asks the delegate.
    EXPECT_TRUE(delegate.calls.isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate.calls.size() == 1; }));
    ::raise(SIGTERM);
    ::raise(SIGTERM);
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate.calls.size() >= 2; }));
    // The wait above stops at two calls. This extra time lets a possible third arrive before the
    // upper bound is checked: one from SIGINT plus one or two from the SIGTERM pair gives 2 or 3.
    testsupport::processEvents(std::chrono::milliseconds(100));
    // Signals that arrive together may be answered once.
    EXPECT_LE(delegate.calls.size(), 3);
    EXPECT_TRUE(exits.isEmpty());
}

TEST(Application, TheMainWindowIsAShownMainWindowNotADialog) {
    MainAppWindow window;
    QDialog dialog;
    window.show();
    dialog.show();
    EXPECT_EQ(Application::shared().mainWindow(), &window);
    window.hide();
    // The dialog is still visible here, so a null result shows that it is not used as a fallback.
    EXPECT_EQ(Application::shared().mainWindow(), nullptr);
    EXPECT_FALSE(isKeyAndVisible(&window));
    EXPECT_FALSE(isKeyAndVisible(nullptr));
}

TEST(EventHelpers, KeysAndModifiersInTheDesignsTerms) {
    using namespace EventQuillery;
    // Qt's ControlModifier plays the part of Command in these helpers.
    const QKeyEvent commandV(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(virtualKeyCode(&commandV), 9);
    EXPECT_EQ(safeModifiers(&commandV), quint64(Command));
    EXPECT_TRUE(exclusivelyMatchKey(&commandV, 9, Command));
    // Leaving out the modifiers means none may be held, so the right key code 9 still fails while
    // Command is down.
    EXPECT_FALSE(exclusivelyMatchKey(&commandV, 9));
    EXPECT_FALSE(exclusivelyMatchKey(&commandV, -1, Command));

    const QKeyEvent returnWithOption(QEvent::KeyPress, Qt::Key_Return, Qt::AltModifier);
    EXPECT_FALSE(exclusivelyMatchKey(&returnWithOption, 36));
    EXPECT_TRUE(hasModifierKey(&returnWithOption));

    const QKeyEvent commandShift(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    // Exclusive compares the whole set: Command with Shift does not match Command alone.
    EXPECT_FALSE(hasExclusiveModifierFlags(&commandShift, Command));
    EXPECT_TRUE(hasExclusiveModifierFlags(&commandShift, Command | Shift));

    const QKeyEvent keypadFive(QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier);
    const QKeyEvent mainFive(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier);
    // The flag decides whether keypad digits count. The same Key_5 gives -1 with false and 5 with
    // true, while the main-row key gives 5 even with false.
    EXPECT_EQ(numberKey(&keypadFive, false), -1);
    EXPECT_EQ(numberKey(&keypadFive, true), 5);
    EXPECT_EQ(numberKey(&mainFive, false), 5);
    EXPECT_TRUE(isAlphanumericKeyEvent(&keypadFive));
    const QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(isAlphanumericKeyEvent(&escape));

    // The last argument marks the event as an auto-repeat.
    const QKeyEvent repeated(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(), true);
    EXPECT_TRUE(isRepeatingKeyEvent(&repeated));
    // A plain QEvent has no key data, so the helpers have to check the type before treating it as
    // a key event. numberKey answers -1, the same as for a rejected digit.
    const QEvent notAKey(QEvent::Timer);
    EXPECT_FALSE(isKeyEvent(&notAKey));
    EXPECT_EQ(numberKey(&notAKey, true), -1);
}
