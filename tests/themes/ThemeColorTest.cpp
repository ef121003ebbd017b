#include "themes/ThemeColor.h"

#include <gtest/gtest.h>

TEST(ThemeColor, Placeholder) {
    EXPECT_TRUE(ThemeColor::fromHexString(QStringLiteral("#ff0000")));
}
