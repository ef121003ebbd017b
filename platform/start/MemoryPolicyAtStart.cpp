// Linked into the program and into every benchmark as a source of the executable itself (a
// .preinit_array entry in a static library would never be pulled in): the executable takes the
// allocator settings before anything else runs (platform/foundation/ProcessMemoryPolicy.h).
#include "platform/foundation/ProcessMemoryPolicy.h"

namespace {

// Called by the C library with the arguments and environment before any shared library is
// initialised, so starting again costs no library start-up work.
void adoptProgramMemoryPolicy(int, char** argv, char** envp) {
    platform::adoptMemoryPolicy(argv, envp);
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const adoptAtStart)(int, char**, char**) =
    &adoptProgramMemoryPolicy;

} // namespace
