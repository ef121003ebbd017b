#pragma once

#include "platform/foundation/Error.h"

#include <functional>

// Where errors go before the user sees them. The foundation cannot reach the usage-analytics
// reporter (it lives above us), so the application installs it here at launch; until then a
// report goes nowhere.
class ErrorReporting {
public:
    using Reporter = std::function<void(const platform::Error&)>;

    // Replaces the reporter; an empty function removes it. Safe from any thread.
    static void setReporter(Reporter reporter);
    static bool hasReporter();
    // Hands the error to the reporter on the calling thread.
    static void report(const platform::Error& error);
};
