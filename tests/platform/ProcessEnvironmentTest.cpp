/*
 * Checks that setEnvironmentVariable waits for whoever holds environmentLock: a reader thread
 * takes the lock, a second thread tries the change, and two promises fix the order of the steps.
 */
#include "platform/foundation/ProcessEnvironment.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <chrono>
#include <future>
#include <thread>

TEST(ProcessEnvironment, AChangeWaitsForAThreadThatReadsTheEnvironmentAsALibraryStarts) {
    constexpr char name[] = "QUILLERY_TEST_ENVIRONMENT_LOCK";
    qunsetenv(name);
    std::promise<void> reading;
    std::promise<void> done;
    std::thread reader([&] {
        std::lock_guard guard(platform::environmentLock());
        reading.set_value();
        done.get_future().wait();
    });
    // Without this wait the change could take the lock before the reader does and finish at once.
    reading.get_future().wait();
    auto change = std::async(std::launch::async, [&] { platform::setEnvironmentVariable(name, "set"); });
    // Held back while the reader holds the lock.
    EXPECT_EQ(change.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_FALSE(qEnvironmentVariableIsSet(name));
    done.set_value();
    reader.join();
    change.get();
    EXPECT_EQ(qgetenv(name), QByteArray("set"));
    qunsetenv(name);
}
