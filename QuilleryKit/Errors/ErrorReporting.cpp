/*
 * Keeps one process-wide error callback behind a mutex; installing, querying and copying it all
 * take the lock.
 */
#include "QuilleryKit/Errors/ErrorReporting.h"

#include <mutex>

namespace {
std::mutex s_mutex;
ErrorReporting::Reporter& reporterSlot() {
    // Constructed on first use, so it is ready however early a caller arrives.
    static ErrorReporting::Reporter reporter;
    return reporter;
}
} // namespace

void ErrorReporting::setReporter(Reporter reporter) {
    std::lock_guard lock(s_mutex);
    reporterSlot() = std::move(reporter);
}

bool ErrorReporting::hasReporter() {
    std::lock_guard lock(s_mutex);
    return static_cast<bool>(reporterSlot());
}

void ErrorReporting::report(const platform::Error& error) {
    Reporter reporter;
    {
        std::lock_guard lock(s_mutex);
        // The copy stays callable even if another thread replaces the reporter meanwhile.
        reporter = reporterSlot();
    }
    // Called outside the lock: a reporter may log or report further errors.
    if (reporter)
        reporter(error);
}
