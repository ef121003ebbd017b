/*
 * Pairs each target name with the check that runs its inputs; the table is built on the first call
 * and the same one is returned afterwards.
 */
#include "fuzz/harness/FuzzHarnesses.h"

namespace fuzzharness {

const std::vector<Target>& targets() {
    static const std::vector<Target> all = {
        {"propertylist", propertyList}, {"settings", settingsFile},
        {"predicate", predicateFormat}, {"stringmatcher", stringMatcher},
        {"package", packageFile},       {"attachments", attachmentsIndex},
        {"theme", themeFile},           {"colorarchive", colorArchive},
        {"cache", cacheFile},           {"keywords", searchKeywords},
    };
    return all;
}

} // namespace fuzzharness
