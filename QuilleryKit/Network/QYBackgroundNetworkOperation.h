#pragma once

#include "platform/foundation/Error.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// One fire-and-forget request of the background network queue: a POST of form parameters to a
// full URL. Operations of one kind share an identifier, so a newer one can replace or cancel
// older ones that have not been sent yet.
class QYBackgroundNetworkOperation {
public:
    // Called on the main queue with the parsed JSON reply (invalid when the reply had no body) and
    // a null error, or with no response object and the error.
    using CompletionBlock = std::function<void(const QVariant& responseObject, const platform::Error& error)>;

    QYBackgroundNetworkOperation(const QString& path, const QVariantMap& parameters,
                                 const std::optional<QString>& identifier, bool overwriteOperation);

    static std::shared_ptr<QYBackgroundNetworkOperation> operationWithPath(const QString& path,
                                                                           const QVariantMap& parameters);
    static std::shared_ptr<QYBackgroundNetworkOperation>
    operationWithPath(const QString& path, const QVariantMap& parameters,
                      const std::optional<QString>& identifier, bool overwriteOperation);

    QString path() const;
    void setPath(const QString& path);
    QVariantMap parameters() const;
    void setParameters(const QVariantMap& parameters);
    std::optional<QString> identifier() const;
    void setIdentifier(const std::optional<QString>& identifier);
    bool overwriteOperation() const;
    void setOverwriteOperation(bool overwrite);

    void addCompletionBlock(CompletionBlock block);
    // A copy: blocks added later do not show up in it.
    QList<CompletionBlock> completionBlocks() const;

    // "<QYBackgroundNetworkOperation> path (identifier)"
    QString description() const;

private:
    mutable std::mutex m_mutex;
    QString m_path;
    QVariantMap m_parameters;
    std::optional<QString> m_identifier;
    bool m_overwriteOperation;
    QList<CompletionBlock> m_completionBlocks;
};
