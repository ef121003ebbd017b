/*
 * Holds one flag, which start sets and nothing clears.
 */
#pragma once

class BackupManager {
public:
    BackupManager();

    void start();
    void migrateIfNeeded();

    bool isStarted() const { return m_started; }

private:
    bool m_started = false;
};
