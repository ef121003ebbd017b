// One libFuzzer executable per target of fuzz/harness; QUILLERY_FUZZ_TARGET names it.

#include "fuzz/harness/FuzzHarnesses.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

fuzzharness::Check check = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Some readers (the settings store) post to the main thread; they need an application object.
    static QCoreApplication app(*argc, *argv);
    for (const fuzzharness::Target& target : fuzzharness::targets())
        if (std::strcmp(target.name, QUILLERY_FUZZ_TARGET) == 0)
            check = target.check;
    if (!check) {
        std::fprintf(stderr, "no fuzz target named %s\n", QUILLERY_FUZZ_TARGET);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString failure = check(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "property failed (%s): %s\n", QUILLERY_FUZZ_TARGET, qPrintable(failure));
        std::abort();
    }
    return 0;
}
