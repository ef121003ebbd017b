#include "app/QuilleryMain.h"

// The allocator settings are taken before main() (platform/start/MemoryPolicyAtStart.cpp).
int main(int argc, char** argv) {
    return runQuillery(argc, argv);
}
