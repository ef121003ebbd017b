#pragma once

#include <QString>

#include <functional>
#include <mutex>

// Finds the program's cloud container (platform::CloudContainer) and knows where the library
// package lives in it. One shared instance; the application session keeps it as its cloud
// storage manager and opens a cloud library only once startWithCompletion has answered.
//
// The container path is read and set from any thread.
class CloudStorageManager {
public:
    static CloudStorageManager& shared();

    CloudStorageManager();
    CloudStorageManager(const CloudStorageManager&) = delete;
    CloudStorageManager& operator=(const CloudStorageManager&) = delete;

    // "main.quillerylibrary".
    QString defaultPackageName() const;

    // The container folder; null until looked up, or when signed out.
    QString ubiquityContainerURL() const;
    void setUbiquityContainerURL(const QString& url);
    // The container with the package name appended; null while the container is unknown.
    QString ubiquitousPackageURL() const;

    // Looks the container up off the main thread, then on the main queue stores it, starts the
    // package's download when one is there, and calls the completion once with the container
    // (null when signed out).
    void startWithCompletion(std::function<void(const QString& containerURL)> completion);
    // Looks the container up now, on the calling thread; stores and answers it.
    QString setUpUbiquityContainerURL();
    // Asks for the package to be fetched when the container holds one not yet on this machine.
    // Main thread.
    void startDownloadIfNeeded();

private:
    mutable std::mutex m_mutex;
    QString m_ubiquityContainerURL;
};
