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
// These settings are read by the C library when a process starts, so they travel in the
// environment: the `quillery` executable is a small starter that adds them to GLIBC_TUNABLES and
// starts the program (execWithMemoryPolicy); the program puts GLIBC_TUNABLES back as it was
// (adoptMemoryPolicy), so programs started from it run with their own defaults. The policy
// changes nothing when the user already set any of these tunables, when the program runs under a
// sanitizer (which brings its own allocator), or when QUILLERY_DEFAULT_MALLOC is set.

// Replaces the process with `path` (same arguments), under the policy where it applies, else with
// the environment as it is. Returns only when the program cannot be started.
void execWithMemoryPolicy(const char* path, char** argv, char** envp);

// For the program itself, called from the executable's .preinit_array with the arguments and
// environment the C library hands such functions (before any shared library is initialised).
// Started under the policy: puts the environment back as it was, editing the array `envp` in
// place, since the C library takes that array as the process's environment after this call.
// Started otherwise (not through the starter), where the policy applies: starts the executable
// again under it.
void adoptMemoryPolicy(char** argv, char** envp);

} // namespace platform
