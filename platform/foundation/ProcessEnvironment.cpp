#include "platform/foundation/ProcessEnvironment.h"

#include <QtGlobal>

namespace platform {

std::mutex& environmentLock() {
    // Never destroyed: a thread may still start a library while static objects go.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

void setEnvironmentVariable(const char* name, const QByteArray& value) {
    std::lock_guard guard(environmentLock());
    qputenv(name, value);
}

} // namespace platform
