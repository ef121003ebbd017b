#include "platform/foundation/ProcessMemoryPolicy.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace platform {
namespace {

constexpr const char* kTunables =
    "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432:glibc.malloc.top_pad=33554432";

constexpr const char* kTunablesName = "GLIBC_TUNABLES=";
// Carries GLIBC_TUNABLES as it was before the restart into the new image: "=" followed by the
// value, or "-" when it was unset.
constexpr const char* kSavedName = "QUILLERY_SAVED_GLIBC_TUNABLES=";
constexpr const char* kOptOutName = "QUILLERY_DEFAULT_MALLOC=";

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

// The entry "NAME=..." of `envp`, or null. `name` includes the "=".
char** findEntry(char** envp, const char* name) {
    const std::size_t length = std::strlen(name);
    for (char** entry = envp; *entry; ++entry) {
        if (std::strncmp(*entry, name, length) == 0)
            return entry;
    }
    return nullptr;
}

void removeEntry(char** entry) {
    for (; *entry; ++entry)
        *entry = *(entry + 1);
}

bool setsAnyOfOurTunables(const char* tunables) {
    for (const char* name : {"glibc.malloc.hugetlb", "glibc.malloc.mmap_threshold", "glibc.malloc.top_pad"}) {
        if (std::strstr(tunables, name))
            return true;
    }
    return false;
}

// The restarted image: the settings are in force; hand the environment on as it was.
void restoreEnvironment(char** envp, char** savedEntry) {
    const std::string saved = *savedEntry + std::strlen(kSavedName);
    removeEntry(savedEntry);
    char** tunablesEntry = findEntry(envp, kTunablesName);
    if (!tunablesEntry)
        return;
    if (!saved.empty() && saved[0] == '=') {
        // Lives as long as the process, as environment strings do.
        const std::string entry = std::string(kTunablesName) + saved.substr(1);
        *tunablesEntry = strdup(entry.c_str());
    } else {
        removeEntry(tunablesEntry);
    }
}

} // namespace

namespace {

// `envp` with the policy's settings added, or nothing when the policy does not apply.
std::optional<std::vector<std::string>> environmentWithPolicy(char** envp) {
    if (!envp || runsUnderSanitizer() || findEntry(envp, kOptOutName))
        return std::nullopt;
    char** tunablesEntry = findEntry(envp, kTunablesName);
    const char* current = tunablesEntry ? *tunablesEntry + std::strlen(kTunablesName) : nullptr;
    if (current && setsAnyOfOurTunables(current))
        return std::nullopt;
    std::vector<std::string> environment;
    for (char** entry = envp; *entry; ++entry) {
        if (entry != tunablesEntry && std::strncmp(*entry, kSavedName, std::strlen(kSavedName)) != 0)
            environment.emplace_back(*entry);
    }
    environment.push_back(std::string(kTunablesName) +
                          (current && *current ? std::string(current) + ":" : std::string()) + kTunables);
    environment.push_back(std::string(kSavedName) + (current ? std::string("=") + current : "-"));
    return environment;
}

void execWith(const char* path, char** argv, std::vector<std::string>& environment) {
    std::vector<char*> pointers;
    pointers.reserve(environment.size() + 1);
    for (std::string& entry : environment)
        pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    execve(path, argv, pointers.data());
}

} // namespace

void execWithMemoryPolicy(const char* path, char** argv, char** envp) {
    if (auto environment = environmentWithPolicy(envp))
        execWith(path, argv, *environment);
    else
        execve(path, argv, envp);
}

void adoptMemoryPolicy(char** argv, char** envp) {
    if (!argv || !argv[0] || !envp)
        return;
    if (char** savedEntry = findEntry(envp, kSavedName)) {
        restoreEnvironment(envp, savedEntry);
        return;
    }
    if (auto environment = environmentWithPolicy(envp))
        execWith("/proc/self/exe", argv, *environment);
    // Not started again: go on with the defaults.
}

} // namespace platform
