#include "app/LaunchTestHooks.h"

#include <QtGlobal>

std::chrono::milliseconds LaunchTestHooks::libraryOpenDelay() {
#ifdef QUILLERY_TEST_HOOKS
    return std::chrono::milliseconds(
        qMax(0, qEnvironmentVariableIntValue("QUILLERY_TEST_LIBRARY_OPEN_DELAY_MS")));
#else
    return std::chrono::milliseconds(0);
#endif
}
