#pragma once

#include "platform/foundation/OperationQueue.h"

#include <QByteArray>
#include <QString>

#include <mutex>

// Prepares switching cloud sync on: puts unsaved changes on disk, checks that somebody is signed
// in to the cloud container and that the library there (if any) is on this machine, and takes
// the container's identity token. The Sync pane runs it on its own queue and reads success() and
// localizedErrorDescription() when it has finished.
class QYSetupiCloudOperation : public platform::Operation {
public:
    // Where the archived identity token is kept in the standard user defaults.
    static inline const QString IdentityTokenDefaultsKey = QStringLiteral("Config UbiquityIdentityToken");

    bool success() const;
    QString localizedErrorDescription() const;

    // Stores the token archive and marks success; the URL is not used.
    void successWithTokenData(const QByteArray& tokenData, const QString& icloudURL);
    // Keeps the (localized) reason and marks failure.
    void failWithReason(const QString& reason);

protected:
    void main() override;

private:
    mutable std::mutex m_mutex;
    bool m_success = false;
    QString m_localizedErrorDescription;
};
