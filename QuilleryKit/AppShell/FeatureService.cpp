/*
 * Creates the single instance on the first call to shared(), thread-safely.
 */
#include "QuilleryKit/AppShell/FeatureService.h"

FeatureService& FeatureService::shared() {
    static FeatureService instance;
    return instance;
}
