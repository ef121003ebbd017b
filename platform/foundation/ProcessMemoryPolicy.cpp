#include "platform/foundation/ProcessMemoryPolicy.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace platform {
namespace {

constexpr const char* kTunables =
    "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432:glibc.malloc.top_pad=33554432";

// Carries GLIBC_TUNABLES as it was before the restart into the new image: "=" followed by the
// value, or "-" when it was unset.
constexpr const char* kSavedVariable = "QUILLERY_SAVED_GLIBC_TUNABLES";

bool g_active = false;

bool runsUnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

void restoreTunables(const std::string& saved) {
    if (!saved.empty() && saved[0] == '=')
        setenv("GLIBC_TUNABLES", saved.c_str() + 1, 1);
    else
        unsetenv("GLIBC_TUNABLES");
}

bool setsAnyOfOurTunables(const char* tunables) {
    for (const char* name : {"glibc.malloc.hugetlb", "glibc.malloc.mmap_threshold", "glibc.malloc.top_pad"}) {
        if (std::strstr(tunables, name))
            return true;
    }
    return false;
}

} // namespace

const char* memoryPolicyTunables() {
    return kTunables;
}

bool memoryPolicyIsActive() {
    return g_active;
}

void adoptMemoryPolicy(char** argv) {
    if (const char* saved = std::getenv(kSavedVariable)) {
        // The restarted image: the settings are in force; hand the environment on as it was.
        const std::string value = saved;
        unsetenv(kSavedVariable);
        restoreTunables(value);
        g_active = true;
        return;
    }
    if (!argv || !argv[0] || runsUnderSanitizer() || std::getenv("QUILLERY_DEFAULT_MALLOC"))
        return;
    const char* current = std::getenv("GLIBC_TUNABLES");
    if (current && setsAnyOfOurTunables(current))
        return;
    const std::string saved = current ? std::string("=") + current : std::string("-");
    const std::string tunables =
        current && *current ? std::string(current) + ":" + kTunables : std::string(kTunables);
    setenv(kSavedVariable, saved.c_str(), 1);
    setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
    execv("/proc/self/exe", argv);
    // Not started again: go on with the defaults and the environment as it was.
    unsetenv(kSavedVariable);
    restoreTunables(saved);
}

} // namespace platform
