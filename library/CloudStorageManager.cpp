/*
 * Looks up the cloud container, remembers its path and requests the library package's download.
 * startWithCompletion does the lookup on a private queue and hands the result to the main queue,
 * where it is stored before the download check reads it back through ubiquitousPackageURL. The
 * path is the only shared state, and the mutex guards each single read or write of it, not a
 * sequence of them. Download problems are logged and do not reach the completion.
 */
#include "library/CloudStorageManager.h"

#include "QuilleryKit/Logging/Logger.h"
#include "library/LibraryPackage.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/system/CloudContainer.h"

using platform::CloudContainer;

namespace {

// The lookup queue lives as long as the process: a completion may still be on its way at exit.
platform::DispatchQueue& lookupQueue() {
    static auto* queue = new platform::DispatchQueue(QStringLiteral("com.Quillery.cloud-storage.lookup"));
    return *queue;
}

} // namespace

// Never destroyed, so the `this` captured by queued lookups stays valid up to process exit.
CloudStorageManager& CloudStorageManager::shared() {
    static auto* instance = new CloudStorageManager();
    return *instance;
}

CloudStorageManager::CloudStorageManager() = default;

QString CloudStorageManager::defaultPackageName() const {
    return LibraryPackage::DefaultPackageName;
}

QString CloudStorageManager::ubiquityContainerURL() const {
    std::lock_guard lock(m_mutex);
    return m_ubiquityContainerURL;
}

void CloudStorageManager::setUbiquityContainerURL(const QString& url) {
    std::lock_guard lock(m_mutex);
    m_ubiquityContainerURL = url;
}

// Reads the path through the locking getter and must not hold m_mutex itself, as std::mutex is not
// recursive. A container /c gives /c/main.quillerylibrary.
QString CloudStorageManager::ubiquitousPackageURL() const {
    const QString container = ubiquityContainerURL();
    if (container.isEmpty())
        return QString();
    return container + QLatin1Char('/') + defaultPackageName();
}

void CloudStorageManager::startWithCompletion(std::function<void(const QString& containerURL)> completion) {
    // Mutable, because a completion captured by a const lambda could only be copied, not moved on
    // to the main queue.
    lookupQueue().async([this, completion = std::move(completion)]() mutable {
        const QString container = CloudContainer::URLForUbiquityContainerIdentifier();
        platform::MainQueue::async([this, container, completion = std::move(completion)] {
            setUbiquityContainerURL(container);
            if (container.isEmpty()) {
                if (completion)
                    completion(QString());
                return;
            }
            // This only requests the download: the completion that follows may run before the
            // package has arrived, and it gets the container even when the request failed.
            startDownloadIfNeeded();
            if (completion)
                completion(container);
        });
    });
}

// Blocks the caller for as long as the lookup takes and, unlike startWithCompletion, starts no
// download.
QString CloudStorageManager::setUpUbiquityContainerURL() {
    const QString container = CloudContainer::URLForUbiquityContainerIdentifier();
    setUbiquityContainerURL(container);
    return container;
}

void CloudStorageManager::startDownloadIfNeeded() {
    const QString package = ubiquitousPackageURL();
    if (package.isEmpty()) {
        QY_LOG(error, library,
               QStringLiteral("Cannot start download because the iCloud library url is nil!"));
        return;
    }
    if (!CloudContainer::isUbiquitousItem(package)) {
        QY_LOG(info, library, QStringLiteral("iCloud library not found, returning."));
        return;
    }
    platform::Error error;
    const std::optional<CloudContainer::DownloadingStatus> status =
        CloudContainer::downloadingStatus(package, &error);
    // The error is checked before the status, so a failed query is logged with its reason; an
    // empty status without an error is reported separately.
    if (!error.isNull()) {
        QY_LOG(error, library,
               QStringLiteral("Cannot start downloading iCloud library: ") + error.localizedDescription());
        return;
    }
    if (!status) {
        QY_LOG(error, library, QStringLiteral("Cannot determine ubiquitousItemDownloadingStatus!"));
        return;
    }
    QY_LOG(info, library, QStringLiteral("iCloud library status: ") + CloudContainer::statusName(*status));
    // Any other status leaves the package alone, so repeated calls ask again only while it is
    // reported as not downloaded.
    if (*status == CloudContainer::DownloadingStatus::NotDownloaded) {
        QY_LOG(info, library, QStringLiteral("Start downloading iCloud library."));
        platform::Error downloadError;
        if (!CloudContainer::startDownloadingUbiquitousItem(package, &downloadError))
            QY_LOG(error, library,
                   QStringLiteral("Cannot start downloading iCloud library: ") +
                       downloadError.localizedDescription());
    }
}
