#include "app/QuilleryMain.h"
#include "platform/foundation/ProcessMemoryPolicy.h"

int main(int argc, char** argv) {
    // Before anything else: this may start the executable again with the allocator settings.
    platform::adoptMemoryPolicy(argv);
    return runQuillery(argc, argv);
}
