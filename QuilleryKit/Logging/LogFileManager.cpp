#include "QuilleryKit/Logging/LogFileManager.h"

#include "QuilleryKit/Logging/LogFile.h"
#include "QuilleryKit/Logging/Logger.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

std::optional<LogFileIdentifier> logFileIdentifierFromRawValue(int rawValue) {
    switch (rawValue) {
    case int(LogFileIdentifier::info):
        return LogFileIdentifier::info;
    case int(LogFileIdentifier::error):
        return LogFileIdentifier::error;
    default:
        return std::nullopt;
    }
}

QString logFileIdentifierName(LogFileIdentifier identifier) {
    return identifier == LogFileIdentifier::error ? QStringLiteral("error") : QStringLiteral("info");
}

// The pending automatic save. `append` runs on the logger's queue while `save` runs on whichever
// thread calls it (the timer's, or a caller of Logger::save), so the bookkeeping is locked.
// Holding the lock while submitting keeps the order sound: a line appended while a save clears
// the timer either reaches the queue before that save's write or arms a new timer.
struct LogFileManager::TimerState {
    std::mutex mutex;
    std::optional<platform::DispatchCancelToken> pending;
    bool closing = false;
};

LogFileManager::LogFileManager(LogFileIdentifier identifier, qsizetype maxLogs,
                               std::optional<qsizetype> purgeLimit)
    : LogFileManager(identifier, maxLogs, purgeLimit, defaultDirectory(), kDefaultSaveDelay) {}

LogFileManager::LogFileManager(LogFileIdentifier identifier, qsizetype maxLogs,
                               std::optional<qsizetype> purgeLimit, const QString& directory,
                               std::chrono::milliseconds saveDelay)
    : m_identifier(identifier), m_maxLogs(maxLogs),
      m_purgeLimit(purgeLimit.value_or(qsizetype(double(maxLogs) * 1.2))), m_saveDelay(saveDelay),
      m_file(std::make_unique<LogFile>(QDir(directory).filePath(fileName(identifier)))),
      m_timer(std::make_unique<TimerState>()),
      m_writeQueue(std::make_unique<platform::DispatchQueue>(QStringLiteral("com.Quillery.log-file.") +
                                                             logFileIdentifierName(identifier))) {}

LogFileManager::~LogFileManager() {
    {
        std::lock_guard lock(m_timer->mutex);
        m_timer->closing = true;
        if (m_timer->pending)
            m_timer->pending->cancel();
    }
    // Lines already handed over are added to memory; nothing new can be submitted now.
    m_writeQueue->sync([] {});
    m_writeQueue.reset();
}

QString LogFileManager::defaultDirectory() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The base-directory rules ignore a relative value.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Quillery/Logs");
}

QString LogFileManager::fileName(LogFileIdentifier identifier) {
    return QStringLiteral("Quillery-") + logFileIdentifierName(identifier) + QStringLiteral(".log");
}

QString LogFileManager::path() const {
    return m_file->path;
}

void LogFileManager::append(const QString& line) {
    std::lock_guard lock(m_timer->mutex);
    if (m_timer->closing)
        return;
    m_writeQueue->async([this, line] {
        m_file->logs.append(line);
        m_file->dirty = true;
        // Trim in bulk once the limit is passed, not once per line.
        if (m_file->logs.size() > m_purgeLimit)
            trim();
    });
    if (!m_timer->pending)
        m_timer->pending = m_writeQueue->asyncAfter(m_saveDelay, [this] { save(); });
}

void LogFileManager::save() {
    std::lock_guard lock(m_timer->mutex);
    if (m_timer->closing)
        return;
    m_writeQueue->async([this] { write(); });
    if (m_timer->pending) {
        m_timer->pending->cancel();
        m_timer->pending.reset();
    }
}

QStringList LogFileManager::logs() {
    return m_writeQueue->syncResult([this] { return m_file->logs; });
}

void LogFileManager::write() {
    if (!m_file->dirty)
        return;
    m_file->dirty = false;
    if (m_file->logs.size() > m_maxLogs)
        trim();
    // The folder may not exist yet on a fresh account. A failed write is not reported (there is
    // nowhere better to report it): the lines stay in memory and are written with the next change.
    QDir().mkpath(QFileInfo(m_file->path).absolutePath());
    // A line holding a control character cannot go into the XML form; the binary form keeps it.
    const QVariant lines(QVariantList(m_file->logs.cbegin(), m_file->logs.cend()));
    platform::PropertyList::writeFile(m_file->path, lines, platform::PropertyList::formatThatCarries(lines));
    QY_LOG(console, core, QStringLiteral("Log file %1 saved.").arg(QFileInfo(m_file->path).fileName()));
}

void LogFileManager::trim() {
    const qsizetype excess = m_file->logs.size() - m_maxLogs;
    if (excess > 0)
        m_file->logs.remove(0, excess);
}
