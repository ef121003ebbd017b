// Linked into the program's executables only when they are built with AddressSanitizer (the
// sanitizer reads these defaults before main(), and ASAN_OPTIONS still overrides them).
//
// The web engine's own library frees some of its objects with another size than they were made
// with: every page that goes (a printed Markdown fragment, a closed window with a preview) would
// end the program with a report about code that is not ours.
// Leaks are not looked for either: the engine and the toolkit keep objects to the end on purpose.
// The tests run with the same defaults.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0:detect_leaks=0";
}
