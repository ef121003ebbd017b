#pragma once

#include "platform/foundation/DispatchQueue.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class LogFile;

// Which of the two log files. The raw values are part of the file naming contract.
enum class LogFileIdentifier { info = 0, error = 1 };

// The identifier for a raw value; any other value makes none.
std::optional<LogFileIdentifier> logFileIdentifierFromRawValue(int rawValue);
// "info" or "error": names the file and the write queue.
QString logFileIdentifierName(LogFileIdentifier identifier);

// One rolling log file: a property-list array of lines, loaded whole at creation, appended to in
// memory and written back whole, atomically, a while after the first unsaved line.
//
// Every access to the lines after creation runs on the manager's serial write queue, so appending
// never waits for the disk.
class LogFileManager {
public:
    static constexpr std::chrono::milliseconds kDefaultSaveDelay = std::chrono::seconds(20);

    // A manager for the file in the user's Logs folder.
    LogFileManager(LogFileIdentifier identifier, qsizetype maxLogs, std::optional<qsizetype> purgeLimit = {});
    // A manager for the file in `directory`, saved `saveDelay` after its first unsaved line.
    LogFileManager(LogFileIdentifier identifier, qsizetype maxLogs, std::optional<qsizetype> purgeLimit,
                   const QString& directory, std::chrono::milliseconds saveDelay);
    ~LogFileManager();
    LogFileManager(const LogFileManager&) = delete;
    LogFileManager& operator=(const LogFileManager&) = delete;

    // $XDG_STATE_HOME/Quillery/Logs, or ~/.local/state/Quillery/Logs when that is not set.
    static QString defaultDirectory();
    // "Quillery-info.log" or "Quillery-error.log".
    static QString fileName(LogFileIdentifier identifier);

    LogFileIdentifier identifier() const { return m_identifier; }
    qsizetype maxLogs() const { return m_maxLogs; }
    qsizetype purgeLimit() const { return m_purgeLimit; }
    QString path() const;
    platform::DispatchQueue& writeQueue() { return *m_writeQueue; }

    // Adds a line at the end of the file; returns at once. Arms the automatic save when none is
    // pending, so the first unsaved line sets the deadline.
    void append(const QString& line);
    // Schedules a write if the file changed and cancels the pending automatic save; returns at once.
    void save();
    // A copy of the lines in memory, oldest first.
    QStringList logs();

private:
    void write();
    void trim();

    LogFileIdentifier m_identifier;
    qsizetype m_maxLogs;
    qsizetype m_purgeLimit;
    std::chrono::milliseconds m_saveDelay;
    std::unique_ptr<LogFile> m_file;
    struct TimerState;
    std::unique_ptr<TimerState> m_timer;
    // Declared last and stopped first: its blocks use everything above.
    std::unique_ptr<platform::DispatchQueue> m_writeQueue;
};
