/*
 * Checks the cross-fade that plays on a theme change: overlay windows with a snapshot of the old
 * look cover the main and standalone windows, then disappear by themselves. The fixture connects a
 * ThemeManager to the transition controller and shows three windows; tests post the change notice
 * and examine the overlays. These already exist when the post returns, so they can be inspected
 * before the event loop carries the fade to its end.
 */
#include "themes/SystemAppearance.h"
#include "themes/ThemeManager.h"
#include "themes/ThemeSettings.h"
#include "themes/UI/ThemeTransitionController.h"

#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

// Stand-ins for the windows the transition looks for; only their class names matter.
class MainAppWindow : public QWidget {
    Q_OBJECT
public:
    // Covers the whole window, so a single pixel tells which theme a snapshot shows.
    QColor fill = Qt::red;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), fill); }
};

class QYStandaloneSnippetWindow : public QWidget {
    Q_OBJECT
};

namespace {

class ThemeTransitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = std::make_unique<ThemeManager>(std::make_shared<MemoryThemeSettings>());
        controller = ThemeTransitionController::install(*manager);
        // Each window gets its own geometry, because the tests tell overlays apart by the area
        // they cover.
        main.setGeometry(40, 40, 200, 120);
        standalone.setGeometry(300, 40, 160, 100);
        preferences.setGeometry(40, 300, 160, 100);
        main.show();
        standalone.show();
        preferences.show();
        // A snapshot needs windows that are on screen, so pending show and paint events are
        // handled before a test starts.
        ASSERT_TRUE(testsupport::waitUntil([&] { return main.isVisible() && standalone.isVisible(); }));
        testsupport::processEvents();
    }
    // GoogleTest calls this even after a failed assertion, so reduced motion cannot leak into the
    // next test.
    void TearDown() override { SystemAppearance::shared().setReduceMotion(false); }

    // True once the controller tracks no more overlays, false if the wait runs out first.
    bool fadesFinish() {
        return testsupport::waitUntil([&] { return controller->themeTransitionWindows().isEmpty(); });
    }

    std::unique_ptr<ThemeManager> manager;
    ThemeTransitionController* controller = nullptr;
    MainAppWindow main;
    QYStandaloneSnippetWindow standalone;
    QWidget preferences;
    // The right class but never visible. It must get no overlay, or the counts below would be
    // higher.
    MainAppWindow neverShown;
};

} // namespace

TEST_F(ThemeTransitionTest, CrossFadesMainAndStandaloneWindowsOnly) {
    int notices = 0;
    QObject::connect(manager.get(), &ThemeManager::ApplicationThemeDidChangeNotification, manager.get(), [&] {
        ++notices;
        // A listener repaints in the new theme; the snapshot still shows the old one.
        main.fill = Qt::blue;
        main.update();
    });
    manager->postThemeDidChangeNotification(true);
    EXPECT_EQ(notices, 1);
    const QSet<QWidget*> windows = controller->themeTransitionWindows();
    // One overlay each for the main and standalone windows. The preferences window is the wrong
    // kind, and the fourth window is hidden.
    ASSERT_EQ(windows.size(), 2);
    QList<QRect> covered;
    for (QWidget* window : windows) {
        covered << window->geometry();
        // Clicks during the fade have to reach the real window underneath.
        EXPECT_TRUE(window->windowFlags() & Qt::WindowTransparentForInput);
        if (window->geometry() == main.geometry()) {
            const auto* image = window->findChild<QLabel*>();
            ASSERT_TRUE(image) << "no snapshot of the main window";
            const QImage pixels = image->pixmap().toImage();
            // The centre is taken from the image's own size, which can exceed the window's on a
            // high-density screen. Red proves the snapshot was taken before the listener changed
            // the fill to blue.
            EXPECT_EQ(pixels.pixelColor(pixels.width() / 2, pixels.height() / 2), QColor(Qt::red));
        }
    }
    EXPECT_TRUE(covered.contains(main.geometry()));
    EXPECT_TRUE(covered.contains(standalone.geometry()));
    EXPECT_FALSE(covered.contains(preferences.geometry()));
    EXPECT_TRUE(fadesFinish());
}

TEST_F(ThemeTransitionTest, OverlappingFadesEachCleanUp) {
    manager->postThemeDidChangeNotification(true);
    manager->postThemeDidChangeNotification(true);
    // Two windows times two notices: the second fade adds its own overlays and leaves those of the
    // first to finish.
    EXPECT_EQ(controller->themeTransitionWindows().size(), 4);
    EXPECT_TRUE(fadesFinish());
    // Not animated: nothing to fade.
    manager->postThemeDidChangeNotification(false);
    EXPECT_TRUE(controller->themeTransitionWindows().isEmpty());
}

TEST_F(ThemeTransitionTest, ReducedMotionKeepsTheNoticeAndDropsTheFade) {
    SystemAppearance::shared().setReduceMotion(true);
    int notices = 0;
    QObject::connect(manager.get(), &ThemeManager::ApplicationThemeDidChangeNotification, manager.get(),
                     [&] { ++notices; });
    manager->postThemeDidChangeNotification(true);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(controller->themeTransitionWindows().isEmpty());
    // Searches the application's own window list as well, which would reveal an overlay the
    // controller does not track.
    const auto topLevels = QApplication::topLevelWidgets();
    for (QWidget* w : topLevels)
        EXPECT_NE(w->objectName(), QStringLiteral("ThemeTransitionWindow"));
}

TEST(ThemeTransitionCandidates, ByKindOfWindow) {
    MainAppWindow main;
    QYStandaloneSnippetWindow standalone;
    QWidget other;
    EXPECT_TRUE(ThemeTransitionController::isTransitionCandidate(&main));
    EXPECT_TRUE(ThemeTransitionController::isTransitionCandidate(&standalone));
    EXPECT_FALSE(ThemeTransitionController::isTransitionCandidate(&other));
    // On the heap because the parent set below takes ownership and deletes it.
    auto* inside = new MainAppWindow;
    inside->setParent(&main); // not a window of its own
    EXPECT_FALSE(ThemeTransitionController::isTransitionCandidate(inside));
}

#include "ThemeTransitionTest.moc"
