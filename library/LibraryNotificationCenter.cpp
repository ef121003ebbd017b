/*
 * Provides one process-wide notifier whose post method emits the save signal.
 */
#include "library/LibraryNotificationCenter.h"

LibraryNotificationCenter& LibraryNotificationCenter::defaultCenter() {
    // Never deleted, so it stays usable during static destruction at exit.
    static LibraryNotificationCenter* center = new LibraryNotificationCenter;
    return *center;
}

void LibraryNotificationCenter::postLibraryDidSave() {
    emit libraryDidSave();
}
