/*
 * Holds the data of one request behind a mutex, so that its creator and the queue can use it from
 * different threads. Getters hand out copies and each accessor locks for itself, so two reads in a
 * row, such as path() and then parameters(), can straddle a change made in between. Completion
 * blocks are only stored and handed out here, not run.
 */
#include "QuilleryKit/Network/QYBackgroundNetworkOperation.h"

QYBackgroundNetworkOperation::QYBackgroundNetworkOperation(const QString& path, const QVariantMap& parameters,
                                                           const std::optional<QString>& identifier,
                                                           bool overwriteOperation)
    : m_path(path), m_parameters(parameters), m_identifier(identifier),
      m_overwriteOperation(overwriteOperation) {}

// Without an identifier the operation does not replace others, and a cancel for a particular
// identifier passes it by.
std::shared_ptr<QYBackgroundNetworkOperation>
QYBackgroundNetworkOperation::operationWithPath(const QString& path, const QVariantMap& parameters) {
    return std::make_shared<QYBackgroundNetworkOperation>(path, parameters, std::nullopt, false);
}

std::shared_ptr<QYBackgroundNetworkOperation>
QYBackgroundNetworkOperation::operationWithPath(const QString& path, const QVariantMap& parameters,
                                                const std::optional<QString>& identifier,
                                                bool overwriteOperation) {
    return std::make_shared<QYBackgroundNetworkOperation>(path, parameters, identifier, overwriteOperation);
}

QString QYBackgroundNetworkOperation::path() const {
    std::lock_guard lock(m_mutex);
    return m_path;
}

void QYBackgroundNetworkOperation::setPath(const QString& path) {
    std::lock_guard lock(m_mutex);
    m_path = path;
}

QVariantMap QYBackgroundNetworkOperation::parameters() const {
    std::lock_guard lock(m_mutex);
    return m_parameters;
}

void QYBackgroundNetworkOperation::setParameters(const QVariantMap& parameters) {
    std::lock_guard lock(m_mutex);
    m_parameters = parameters;
}

std::optional<QString> QYBackgroundNetworkOperation::identifier() const {
    std::lock_guard lock(m_mutex);
    return m_identifier;
}

void QYBackgroundNetworkOperation::setIdentifier(const std::optional<QString>& identifier) {
    std::lock_guard lock(m_mutex);
    m_identifier = identifier;
}

bool QYBackgroundNetworkOperation::overwriteOperation() const {
    std::lock_guard lock(m_mutex);
    return m_overwriteOperation;
}

void QYBackgroundNetworkOperation::setOverwriteOperation(bool overwrite) {
    std::lock_guard lock(m_mutex);
    m_overwriteOperation = overwrite;
}

// The queue fetches the list when the request has finished, so a block added while it is under way
// still runs.
void QYBackgroundNetworkOperation::addCompletionBlock(CompletionBlock block) {
    std::lock_guard lock(m_mutex);
    m_completionBlocks.append(std::move(block));
}

QList<QYBackgroundNetworkOperation::CompletionBlock> QYBackgroundNetworkOperation::completionBlocks() const {
    std::lock_guard lock(m_mutex);
    return m_completionBlocks;
}

QString QYBackgroundNetworkOperation::description() const {
    // The fields are read directly because path() or identifier() would lock the non-recursive
    // mutex a second time.
    std::lock_guard lock(m_mutex);
    // Both texts go into a single arg() call, so a "%2F" in the path is not taken for the second
    // placeholder.
    return QStringLiteral("<QYBackgroundNetworkOperation> %1 (%2)")
        .arg(m_path, m_identifier.value_or(QStringLiteral("(null)")));
}
