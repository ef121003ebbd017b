// Stand-ins for the parts of the library store that are still being written: locations and the
// cloud container, the file presenter, the repair pass and package validation. Each function
// moves to its own source file (QYDataCenterLocations.cpp, QYLibraryRepair.cpp) as it is built;
// until then the store works with a local package only and repairs nothing.
#include "library/QYDataCenter.h"

#include "library/LibrarySupport.h"

QString QYDataCenter::currentLibraryURL() {
    return usesCloudStorage() ? ubiquitousPackageURL() : localPackageURL(nullptr);
}

QString QYDataCenter::packageFilename() {
    if (usesCloudStorage())
        return defaultFilePackageName();
    const QString path = localPackageURL(nullptr);
    return path.section(QLatin1Char('/'), -1);
}

QString QYDataCenter::defaultLocalPackageURL(platform::Error* error) {
    if (error)
        *error = librarysupport::quilleryError(
            118, QStringLiteral("Cannot access application support directory path."),
            QStringLiteral("Reboot your system and try again."));
    return QString();
}

QString QYDataCenter::resolveLocalPackageURL(platform::Error* error) {
    return defaultLocalPackageURL(error);
}

void QYDataCenter::invalidateLocalPackageURL() {
    std::lock_guard lock(m_locationMutex);
    m_localPackageURL.reset();
}

QString QYDataCenter::presentedItemURL() const {
    return ubiquitousPackageURL();
}

platform::OperationQueue* QYDataCenter::presentedItemOperationQueue() const {
    return m_presentedItemQueue.get();
}

void QYDataCenter::relinquishPresentedItemToReader(const std::function<void(Reacquirer)>& accessor) {
    accessor(Reacquirer());
}

void QYDataCenter::relinquishPresentedItemToWriter(const std::function<void(Reacquirer)>& accessor) {
    accessor(Reacquirer());
}

void QYDataCenter::savePresentedItemChanges(const std::function<void(const platform::Error&)>& completion) {
    completion(platform::Error());
}

void QYDataCenter::presentedItemDidChange() {}

void QYDataCenter::updateDataWithLatestPackageWrapper() {}

void QYDataCenter::registerAsFilePresenterIfNeeded() {}

void QYDataCenter::unregisterAsFilePresenter() {
    platform::FileCoordinator::removeFilePresenter(this);
}

QString QYDataCenter::ubiquitousPackageURL() const {
    return QString();
}

bool QYDataCenter::isUbiquitousItemAtURL(const QString&) const {
    return false;
}

std::optional<QString> QYDataCenter::ubiquitousItemDownloadingStatus(const QString&, platform::Error*) const {
    return std::nullopt;
}

bool QYDataCenter::startDownloadingUbiquitousItem(const QString&, platform::Error*) const {
    return false;
}

bool QYDataCenter::setUbiquitousItem(const QString&, const QString&, platform::Error*) const {
    return false;
}

void QYDataCenter::repairInternalInconsistencyIfNeeded() {}

bool QYDataCenter::validateFilePackageAtURL(const QString&, platform::Error*) {
    return true;
}
