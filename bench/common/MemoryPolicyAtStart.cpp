// Every benchmark runs with the program's allocator settings.
#include "platform/foundation/ProcessMemoryPolicy.h"

namespace {

// Called by the C library with the arguments and environment before any shared library is
// initialised, so a restart costs no library start-up work.
void adoptProgramMemoryPolicy(int, char** argv, char** envp) {
    platform::adoptMemoryPolicy(argv, envp);
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const adoptAtStart)(int, char**, char**) =
    &adoptProgramMemoryPolicy;

} // namespace
