// Every benchmark runs with the program's allocator settings, taken before its main() starts.
#include "platform/foundation/ProcessMemoryPolicy.h"

namespace {

// The C library hands initialisers of the executable its arguments and environment.
[[gnu::constructor]] void adoptProgramMemoryPolicy(int, char** argv, char**) {
    platform::adoptMemoryPolicy(argv);
}

} // namespace
