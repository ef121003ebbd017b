/*
 * Checks the launcher that opens external pages, the help buttons and alert that feed it, and the
 * toolbar button with a delayed menu. Clicks go in as synthetic mouse events or click() calls, and
 * the effects come out through callbacks that record URLs, events and help dates instead of
 * opening anything. The launcher is shared by the whole process, so a recorder must be in place
 * before a test triggers it and must be removed afterwards. The delayed-menu test runs the event
 * loop in real time, since the difference between a click and a hold is how long the button stays
 * down.
 */
#include "QuilleryKit/AppShell/ExternalURLLauncher.h"
#include "QuilleryKit/UI/Views/ExternalURLHelpButton.h"
#include "QuilleryKit/UI/Views/HelpButtonAlert.h"
#include "QuilleryKit/UI/Views/PopoverHelpButton.h"
#include "QuilleryKit/UI/Views/ToolbarButtonCell.h"
#include "QuilleryKit/UI/Views/ToolbarDelayedPulldownButton.h"
#include "tests/common/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Sends the event to the middle of the widget and returns once it has been handled. The
// held-buttons argument describes the state after the event, so it is empty for a release.
void press(QWidget* widget, QEvent::Type type) {
    const QPointF point(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent event(type, point, widget->mapToGlobal(point), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Keeps the event loop running so that timers can fire; a plain sleep would hold them back and
// hide a menu that opens late.
void wait(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Opened {
    QStringList urls;
    // One map per event, with its name and description stored beside its parameters.
    QList<QMap<QString, QString>> events;
    int helpDates = 0;
};

// Points the launcher at recorders for the test's life.
class RecordingLauncher {
public:
    // The callbacks capture this object, so it has to outlive every use of the launcher within the
    // test.
    RecordingLauncher() {
        ExternalURLLauncher& launcher = ExternalURLLauncher::shared();
        launcher.setURLOpener([this](const QUrl& url) { opened.urls.append(url.toString()); });
        launcher.setEventTracker(
            [this](const QString& name, const QString& description, const QMap<QString, QString>& p) {
                // The parameters arrive as a const reference, so a copy is extended. A parameter
                // called "name" or "description" would be overwritten here.
                QMap<QString, QString> event = p;
                event.insert(QStringLiteral("name"), name);
                event.insert(QStringLiteral("description"), description);
                opened.events.append(event);
            });
        launcher.setHelpDateRecorder([this] { ++opened.helpDates; });
    }
    // The launcher lives on after this object, so callbacks left in place would write into a
    // destroyed recorder.
    ~RecordingLauncher() {
        ExternalURLLauncher& launcher = ExternalURLLauncher::shared();
        launcher.setURLOpener(nullptr);
        launcher.setEventTracker(nullptr);
        launcher.setHelpDateRecorder(nullptr);
    }
    Opened opened;
};

} // namespace

TEST(ExternalURLLauncher, SourcesFollowTheSenderAndHelpPagesStampTheHelpDate) {
    RecordingLauncher recorder;
    ExternalURLLauncher& launcher = ExternalURLLauncher::shared();
    QAction item;
    item.setProperty(ExternalURLLauncher::TagProperty, 1004);
    launcher.openWithTag(&item);
    ASSERT_EQ(recorder.opened.events.size(), 1);
    EXPECT_EQ(recorder.opened.events[0].value("name"), QStringLiteral("Open External URL"));
    EXPECT_EQ(recorder.opened.events[0].value("description"), QStringLiteral("HelpArticle MarkdownThemes"));
    EXPECT_EQ(recorder.opened.events[0].value("Source"), QStringLiteral("Menu Item"));
    // Combined joins the description and the source, with the source in brackets.
    EXPECT_EQ(recorder.opened.events[0].value("Combined"),
              QStringLiteral("HelpArticle MarkdownThemes (Menu Item)"));
    EXPECT_EQ(recorder.opened.helpDates, 1);

    // All three senders carry the same tag, so it is the kind of sender alone that changes the
    // source.
    ExternalURLHelpButton help;
    help.setTag(1);
    QPushButton plain;
    plain.setProperty(ExternalURLLauncher::TagProperty, 1);
    QWidget view;
    view.setProperty(ExternalURLLauncher::TagProperty, 1);
    EXPECT_EQ(ExternalURLLauncher::sourceForSender(&help), QStringLiteral("Help Button"));
    EXPECT_EQ(ExternalURLLauncher::sourceForSender(&plain), QStringLiteral("NSButton"));
    EXPECT_EQ(ExternalURLLauncher::sourceForSender(&view), QStringLiteral("NSView"));

    // What's new and the social page are no help: the date stays.
    launcher.open(ExternalPage::WhatsNew, QStringLiteral("Menu Item"));
    launcher.open(ExternalPage::Twitter, QStringLiteral("Menu Item"));
    EXPECT_EQ(recorder.opened.helpDates, 1);
    // One URL came from the tagged menu item and two from the direct calls. Asking for a sender's
    // source opened nothing.
    EXPECT_EQ(recorder.opened.urls.size(), 3);

    // Tags that are no page and senders of another kind open nothing.
    for (int tag : {0, 42}) {
        QAction bad;
        bad.setProperty(ExternalURLLauncher::TagProperty, tag);
        launcher.openWithTag(&bad);
    }
    // The tag is a valid one, but a bare QObject is neither an action nor a widget, so it must be
    // refused for its type.
    QObject stranger;
    stranger.setProperty(ExternalURLLauncher::TagProperty, 1);
    launcher.openWithTag(&stranger);
    launcher.openWithTag(nullptr);
    EXPECT_EQ(recorder.opened.urls.size(), 3);
}

TEST(ExternalURLHelpButton, AClickOpensItsPageEvenWhenReleasedOffTheButton) {
    RecordingLauncher recorder;
    ExternalURLHelpButton help;
    help.setTag(1);
    // With a fixed size of 24 by 24, the point (12, 12) is the centre and (80, 80) is clearly off
    // the button.
    help.resize(24, 24);
    help.show();
    // Unlike press(), this takes the position and the held buttons, which a drag off the button
    // needs.
    const auto send = [&help](QEvent::Type type, QPointF point, Qt::MouseButton button,
                              Qt::MouseButtons held) {
        QMouseEvent event(type, point, help.mapToGlobal(point), button, held, Qt::NoModifier);
        QApplication::sendEvent(&help, &event);
    };
    const QPointF inside(12, 12);
    const QPointF outside(80, 80);

    // A plain click.
    send(QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(recorder.opened.urls.size(), 1);

    // Pressed, dragged off (the button no longer looks pressed) and released outside.
    send(QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    // For a move, Qt reports no changed button, while the left button still counts as held.
    send(QEvent::MouseMove, outside, Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(help.isDown());
    send(QEvent::MouseButtonRelease, outside, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(recorder.opened.urls.size(), 2);

    // A release without a press of its own, or of another button, opens nothing.
    send(QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, inside, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, inside, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(recorder.opened.urls.size(), 2);
    ASSERT_EQ(recorder.opened.events.size(), 2);
    // Index 1 is the release outside the button, which must be reported with the same source as a
    // plain click.
    EXPECT_EQ(recorder.opened.events[1].value("Source"), QStringLiteral("Help Button"));
}

TEST(HelpButtonAlert, TheHelpButtonOpensThePageAndLeavesTheAlertOpen) {
    RecordingLauncher recorder;
    HelpButtonAlert plain;
    // An alert that was given no help button has nothing to show, so the launcher answers false,
    // as it does for an ordinary message box.
    EXPECT_EQ(plain.helpButton(), nullptr);
    EXPECT_FALSE(ExternalURLLauncher::shared().alertShowHelp(&plain));
    QMessageBox other;
    EXPECT_FALSE(ExternalURLLauncher::shared().alertShowHelp(&other));

    HelpButtonAlert alert;
    alert.setText(QStringLiteral("Sync"));
    // The call returns the alert itself, so it can be chained.
    EXPECT_EQ(alert.addHelpButton(1008), &alert);
    alert.show();
    ASSERT_NE(alert.helpButton(), nullptr);
    alert.helpButton()->click();
    // An ordinary message box button closes its box when clicked. This one has to leave the alert
    // waiting for an answer.
    EXPECT_TRUE(alert.isVisible());
    ASSERT_EQ(recorder.opened.events.size(), 1);
    EXPECT_EQ(recorder.opened.events[0].value("Source"), QStringLiteral("Alert"));
}

TEST(PopoverHelpButton, ShowsItsTextOnceMadeAndRecordsOnlyWithAnEventName) {
    QStringList events;
    // The tracker belongs to the class, not to one button, and it captures a local list. It is
    // therefore cleared at the end of the test, before that list goes.
    PopoverHelpButton::setEventTracker([&](const QString& name, const QString& description) {
        events.append(name + QLatin1Char('/') + description);
    });
    PopoverHelpButton button;
    button.setHelpText(QStringLiteral("Explains things."));
    button.show();
    button.click();
    ASSERT_NE(button.popover(), nullptr);
    EXPECT_TRUE(button.popover()->isVisible());
    // The popover was shown, but without an event name nothing is recorded.
    EXPECT_TRUE(events.isEmpty());
    // The pointer is kept to check that the second click shows the same popover again instead of
    // making another.
    QFrame* first = button.popover();
    button.popover()->hide();
    button.setEventName(QStringLiteral("Sync Help"));
    button.click();
    EXPECT_EQ(button.popover(), first);
    EXPECT_EQ(events, QStringList{QStringLiteral("Show Help Popover/Sync Help")});
    PopoverHelpButton::setEventTracker(nullptr);
}

TEST(ToolbarButtonCell, BezelAlphaFollowsThemeAndPress) {
    const struct {
        bool dark;
        bool highlighted;
        int gray;
        double alpha;
    } cases[] = {
        {false, false, 0, 0.05}, {false, true, 0, 0.09}, {true, false, 255, 0.06}, {true, true, 255, 0.10}};
    for (const auto& c : cases) {
        const QColor color = ToolbarButtonCell::bezelColor(c.dark, c.highlighted);
        EXPECT_EQ(color.red(), c.gray);
        // Alpha is stored in whole steps, so an exact comparison could fail. The tolerance is half
        // of the smallest gap in the table, 0.01 between 0.05 and 0.06, so neighbouring values
        // stay distinct.
        EXPECT_NEAR(color.alphaF(), c.alpha, 0.005);
    }
    // In a 30 by 24 cell the arrow spans x from 22 to 28 and y from 14 to 20: a square of 6 that
    // leaves 2 at the right and 4 at the bottom.
    EXPECT_EQ(ToolbarDelayedPulldownButtonCell::arrowRect(QRectF(0, 0, 30, 24)), QRectF(22, 14, 6, 6));
    EXPECT_NEAR(ToolbarDelayedPulldownButtonCell::arrowColor(true).alphaF(), 0.7, 0.005);
    EXPECT_NEAR(ToolbarDelayedPulldownButtonCell::arrowColor(false).alphaF(), 0.5, 0.005);
}

TEST(ToolbarDelayedPulldownButton, AQuickClickActsAndAHeldPressOpensTheMenu) {
    ToolbarDelayedPulldownButton button;
    button.resize(30, 24);
    QMenu menu;
    menu.addAction(QStringLiteral("First"));
    button.setPulldownMenu(&menu);
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&clicks] { ++clicks; });

    press(&button, QEvent::MouseButtonPress);
    press(&button, QEvent::MouseButtonRelease);
    EXPECT_EQ(clicks, 1);
    // Waiting past the delay shows that the release cancelled the pending menu, not merely that
    // the menu had not opened yet.
    wait(button.delay() + 100);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(button.menuShownForLastMouseDown());

    press(&button, QEvent::MouseButtonPress);
    // No release has been sent, so the button counts as held until the menu appears.
    ASSERT_TRUE(testsupport::waitUntil([&] { return menu.isVisible(); }));
    EXPECT_TRUE(button.menuShownForLastMouseDown());
    // The menu hangs from the left edge, 4 below the bottom of the button: 24 + 4 = 28.
    EXPECT_EQ(button.menuPosition(), QPoint(0, 28));
    press(&button, QEvent::MouseButtonRelease);
    // The release that ends a press which opened the menu is not a click, so the count stays at 1.
    EXPECT_EQ(clicks, 1);
    menu.hide();

    // A quick press followed by a held one: only the second may open the menu.
    press(&button, QEvent::MouseButtonPress);
    press(&button, QEvent::MouseButtonRelease);
    press(&button, QEvent::MouseButtonPress);
    // Read after the second press. If the counter is unchanged once the menu is up, the menu
    // belongs to that press and no further one was counted.
    const qint64 second = button.mouseDownCounter();
    ASSERT_TRUE(testsupport::waitUntil([&] { return menu.isVisible(); }));
    EXPECT_EQ(button.mouseDownCounter(), second);
    press(&button, QEvent::MouseButtonRelease);
    // The quick press added one click and the held press none: 1 + 1 + 0 = 2.
    EXPECT_EQ(clicks, 2);
    menu.hide();

    // Without a menu a held press opens nothing and the release acts.
    button.setPulldownMenu(nullptr);
    press(&button, QEvent::MouseButtonPress);
    wait(button.delay() + 100);
    press(&button, QEvent::MouseButtonRelease);
    EXPECT_EQ(clicks, 3);
}
