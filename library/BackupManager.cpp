/*
 * Start only records that it was called; migration does nothing.
 */
#include "library/BackupManager.h"

BackupManager::BackupManager() = default;

void BackupManager::start() {
    m_started = true;
}

void BackupManager::migrateIfNeeded() {}
