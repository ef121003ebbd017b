/*
 * Fails when the transition controller's duration constant is no longer 300.
 */
#include "themes/UI/ThemeTransitionController.h"

#include <gtest/gtest.h>

TEST(ThemeTransition, Placeholder) {
    EXPECT_EQ(ThemeTransitionController::kDurationMilliseconds, 300);
}
