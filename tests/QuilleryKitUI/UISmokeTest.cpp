/*
 * Checks that a plain main window becomes visible once shown.
 */
#include <QMainWindow>

#include <gtest/gtest.h>

TEST(UISmoke, MainWindowOpensOffscreen) {
    QMainWindow window;
    window.resize(950, 500);
    window.show();
    EXPECT_TRUE(window.isVisible());
}
