#include "tests/common/TestSupport.h"

#include "platform/foundation/ProcessShutdown.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    testsupport::isolateHome();
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // The threads of the shared objects the tests used stop before static objects go.
    platform::ProcessShutdown::run();
    return status;
}
