#include "tests/common/TestSupport.h"

#include "platform/foundation/ProcessShutdown.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testsupport::isolateHome();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // The threads of the shared objects the tests used stop before static objects go.
    platform::ProcessShutdown::run();
    return status;
}
