/*
 * Prepares the switch of the library to iCloud: it flushes the open store, checks that an account
 * and a container are available, and looks at the state of any library package already there. Each
 * check that fails records a message for the user and ends the run, so later steps can rely on the
 * earlier ones. On success the archived identity token is saved in the user defaults. The outcome
 * is kept behind a mutex, so another thread can read it while the operation runs.
 */
#include "library/QYSetupiCloudOperation.h"

#include "QuilleryKit/Categories/ErrorQuilleryKit.h"
#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "library/CloudStorageManager.h"
#include "library/LibrarySupport.h"
#include "library/ModelEnvironment.h"
#include "library/QYDataCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/CloudContainer.h"

using librarysupport::localized;
using platform::CloudContainer;

namespace {

const QString OperationName = QStringLiteral("QYSetupiCloudOperation");

} // namespace

bool QYSetupiCloudOperation::success() const {
    std::lock_guard lock(m_mutex);
    return m_success;
}

QString QYSetupiCloudOperation::localizedErrorDescription() const {
    std::lock_guard lock(m_mutex);
    return m_localizedErrorDescription;
}

// The token is stored before the flag is set, so whoever sees success() return true finds the
// token already in the defaults. The lock covers only the flag, not the write to the defaults.
void QYSetupiCloudOperation::successWithTokenData(const QByteArray& tokenData, const QString& icloudURL) {
    Q_UNUSED(icloudURL);
    QYUserDefaults::standardUserDefaults().userDefaults().setObject(tokenData, IdentityTokenDefaultsKey);
    std::lock_guard lock(m_mutex);
    m_success = true;
}

// Reason and flag change under one lock, so a reader cannot see the new flag with the old reason.
// Nothing is written to the defaults on failure.
void QYSetupiCloudOperation::failWithReason(const QString& reason) {
    std::lock_guard lock(m_mutex);
    m_localizedErrorDescription = reason;
    m_success = false;
}

// Every path ends in exactly one call of successWithTokenData or failWithReason; keep that when
// adding a step, or the reader is left without an outcome.
void QYSetupiCloudOperation::main() {
    const std::shared_ptr<ModelEnvironment> environment = ModelEnvironment::current();

    // Whatever is still unsaved goes to the current location before the library moves.
    if (QYDataCenter* store = QYDataCenter::existingDefaultCenter()) {
        // The write must be queued before the wait, or the wait could end with changes still
        // unsaved. Without an existing store there is nothing to flush, and none is created for
        // it.
        store->enqueueWriteOperationIfNeeded();
        store->waitUntilAllOperationsAreFinished();
    }

    const std::optional<QString> token = CloudContainer::ubiquityIdentityToken();
    if (!token) {
        environment->trackCustomError(OperationName, QStringLiteral("ubiquityIdentityToken is nil"));
        QY_LOG(error, library, QStringLiteral("ubiquityIdentityToken is nil"));
        failWithReason(
            localized("The iCloud service is unavailable. There is no logged-in user or iCloud Drive is "
                      "not enabled. Please review your settings. If the problem persists, restart your "
                      "computer and try again later."));
        return;
    }
    // Archived early because both successful endings below need it.
    const QByteArray tokenData = temp_archivedDataWithRootObject(platform::ArchiveValue(*token));

    const QString container = CloudStorageManager::shared().setUpUbiquityContainerURL();
    if (container.isEmpty()) {
        environment->trackCustomError(OperationName,
                                      QStringLiteral("URLForUbiquityContainerIdentifier returns nil"));
        QY_LOG(error, library, QStringLiteral("Setup: URLForUbiquityContainerIdentifier returns nil"));
        failWithReason(
            localized("The iCloud directory couldn’t be located or iCloud is unavailable for the current "
                      "user or device. If the problem persists, restart your computer and try again "
                      "later."));
        return;
    }

    const QString package = container + QLatin1Char('/') + QYDataCenter::defaultFilePackageName();
    // No library is in the cloud yet, so there is nothing to download and the setup is complete.
    if (!CloudContainer::isUbiquitousItem(package)) {
        successWithTokenData(tokenData, package);
        return;
    }

    platform::Error statusError;
    const std::optional<CloudContainer::DownloadingStatus> status =
        CloudContainer::downloadingStatus(package, &statusError);
    // An unknown status is treated as a failure, not as "downloaded", so the setup never succeeds
    // on a package whose state could not be read.
    if (!status) {
        environment->trackError(statusError,
                                QStringLiteral("QYSetupiCloudOperation getResourceValue:forKey: failed"), {});
        QY_LOG(error, library,
               QStringLiteral("Setup: Failed getResourceValue:forKey: %1")
                   .arg(librarysupport::errorDescription(statusError)));
        failWithReason(
            localized("An error occurred when trying to read iCloud data. Please restart your computer and "
                      "try again later."));
        return;
    }

    // Only this status stops the setup; any other one goes on to success.
    if (*status == CloudContainer::DownloadingStatus::NotDownloaded) {
        platform::Error downloadError;
        // Starting the download successfully still fails the operation: the package is not here
        // yet, so the user is asked to try again and no token is stored.
        if (CloudContainer::startDownloadingUbiquitousItem(package, &downloadError)) {
            environment->trackCustomError(OperationName,
                                          QStringLiteral("iCloud not downloaded while being enabled"));
            QY_LOG(error, library, QStringLiteral("Setup: iCloud not downloaded while being enabled"));
            failWithReason(localized("The iCloud library is being downloaded, please try again later."));
        } else {
            environment->trackError(downloadError,
                                    QStringLiteral("QYSetupiCloudOperation iCloud failed to download"), {});
            QY_LOG(error, library,
                   QStringLiteral("Setup: iCloud failed to download: %1")
                       .arg(librarysupport::errorDescription(downloadError)));
            // The placeholder is filled in after the look-up, so the text used as the translation
            // key stays constant.
            failWithReason(localized("An error occurred while trying to download the library. %@")
                               .replace(QStringLiteral("%@"), userDescription(downloadError)));
        }
        return;
    }

    QY_LOG(info, library, QStringLiteral("iCloud setup success."));
    successWithTokenData(tokenData, package);
}
