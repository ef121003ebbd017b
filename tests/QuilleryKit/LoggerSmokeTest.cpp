/*
 * Checks that the log filter drops debug lines and lets info lines through.
 */
#include "QuilleryKit/Logging/Logger.h"

#include <gtest/gtest.h>

TEST(LoggerSmoke, FilterDropsDevelopmentLevels) {
    EXPECT_FALSE(Logger::passesFilter(LoggingLevel::debug(), LoggingDomain::core()));
    EXPECT_TRUE(Logger::passesFilter(LoggingLevel::info(), LoggingDomain::core()));
}
