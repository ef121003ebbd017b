#pragma once

namespace platform {

// The allocator settings the program runs with.
//
// Opening a large text builds about ten times its size in fresh buffers (the document's text, its
// fragment and block tables); a library of 100k snippets allocates several hundred megabytes while
// it loads. With the C library's defaults those buffers are mapped and unmapped per use in 4 KiB
// pages, and every first touch of such a page is a fault: on a virtual machine that is a third of
// the time it takes to show a megabyte of text. The program therefore runs with
//   - transparent huge pages asked for on the heap (where the system grants them on request),
//   - buffers up to 32 MiB kept in the heap rather than mapped one by one,
//   - the heap grown in 32 MiB steps,
// so a large buffer is taken from memory the process already holds and fresh memory arrives in
// huge pages.
//
// These settings are read by the C library when the process starts, so the first call of
// adoptMemoryPolicy() starts the same executable again (same process, arguments and
// environment) with them in GLIBC_TUNABLES; in the new image the call puts GLIBC_TUNABLES back
// as it was, so programs started from here run with their own defaults. It changes nothing when
// the user already set any of these tunables, when the program runs under a sanitizer (which
// brings its own allocator), or when QUILLERY_DEFAULT_MALLOC is set; if the executable cannot be
// started again the process goes on with the defaults.
//
// Call it first thing in main(), before any thread or library state exists.
void adoptMemoryPolicy(char** argv);

// The tunables the policy sets, in GLIBC_TUNABLES syntax.
const char* memoryPolicyTunables();

// True when the running image was started with the policy in place.
bool memoryPolicyIsActive();

} // namespace platform
