// The `quillery` executable: starts the program, which lies beside it, with the allocator
// settings it runs with (platform/foundation/ProcessMemoryPolicy.h). It stays this small so that
// starting it costs next to nothing: no Qt, nothing but the C library.
#include "platform/foundation/ProcessMemoryPolicy.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

int main(int, char** argv, char** envp) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::fprintf(stderr, "quillery: cannot find its own executable: %s\n", std::strerror(errno));
        return 127;
    }
    self[length] = '\0';
    std::string program(self);
    program.resize(program.rfind('/') + 1);
    program += "quillery-main";
    // Loading the program's libraries takes a while (seconds on a busy machine), and a request to
    // quit that arrived meanwhile would end it half-started. Blocked signals stay blocked in the
    // program and one that arrives waits: the program takes it once its handler is in place
    // (platform::Application::catchTerminationSignalsEarly).
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGTERM);
    sigaddset(&quitSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &quitSignals, nullptr);
    platform::execWithMemoryPolicy(program.c_str(), argv, envp);
    sigprocmask(SIG_UNBLOCK, &quitSignals, nullptr);
    std::fprintf(stderr, "quillery: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
