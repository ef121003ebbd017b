#include "QuilleryKit/Settings/FileDefaultsStorage.h"

#include "QuilleryKit/Logging/Logger.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>
#include <limits>
#include <mutex>

namespace {

// The property-list writer keeps dates as whole seconds from 2001 in 32 bits. A date beyond that
// range (the distant past, say) is saved as the nearest date it can hold, so that one such value
// cannot make every later save of the object fail.
QVariant fileRepresentable(const QVariant& value) {
    using platform::PropertyList;
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const double t = PropertyList::toReferenceTime(value.toDateTime());
        constexpr double lo = std::numeric_limits<qint32>::min();
        constexpr double hi = std::numeric_limits<qint32>::max();
        if (t >= lo && t <= hi)
            return value;
        return PropertyList::fromReferenceTime(t < lo ? lo : hi);
    }
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant& item : list)
            item = fileRepresentable(item);
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = fileRepresentable(it.value());
        return map;
    }
    default:
        return value;
    }
}

} // namespace

struct FileDefaultsStorage::Impl {
    QString identifier;
    QString filePath;
    QStringList defaultKeys;
    mutable std::mutex defaultsLock; // guards defaults
    QVariantMap defaults;
    // Guards saveDepth and is held during each file write. In save() it is held while the snapshot
    // is taken and queued, so queue order and snapshot order agree even when several threads save.
    std::mutex saveLock;
    int saveDepth = 0;
    std::atomic<int> writeCount{0};
    std::unique_ptr<platform::DispatchQueue> writeQueue;
};

QString FileDefaultsStorage::defaultFolder() {
    static const QString folder = [] {
        // The application's data folder does not follow the application name Qt was given.
        const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (dataHome.isEmpty())
            qFatal("Failed to find application support directory!");
        return dataHome + QStringLiteral("/Quillery/Defaults");
    }();
    return folder;
}

FileDefaultsStorage::FileDefaultsStorage(const QString& identifier, const QStringList& defaultKeys)
    : d(new Impl) {
    d->identifier = identifier;
    d->defaultKeys = defaultKeys;
    const QString folder = defaultFolder();
    d->filePath = folder + u'/' + identifier + QStringLiteral(".plist");
    d->writeQueue = std::make_unique<platform::DispatchQueue>(
        QStringLiteral("com.halvorn.Quillery.Defaults.") + identifier);
    if (!QDir().mkpath(folder))
        QY_LOG(error, core,
               QStringLiteral("FileManager failed to create directory at ") +
                   QUrl::fromLocalFile(folder + u'/').toString());

    // A missing, empty or unreadable file leaves the declared initial values in force; the next
    // save replaces it.
    const QVariant root = platform::PropertyList::readFile(d->filePath);
    if (root.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap stored = root.toMap();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (defaultKeys.contains(it.key()))
            d->defaults.insert(it.key(), it.value());
}

FileDefaultsStorage::~FileDefaultsStorage() {
    flush();
    d->writeQueue.reset();
}

QString FileDefaultsStorage::identifier() const {
    return d->identifier;
}

QString FileDefaultsStorage::filePath() const {
    return d->filePath;
}

QStringList FileDefaultsStorage::defaultKeys() const {
    return d->defaultKeys;
}

QVariant FileDefaultsStorage::value(const QString& key) const {
    std::lock_guard lock(d->defaultsLock);
    return d->defaults.value(key);
}

void FileDefaultsStorage::setValue(const QString& key, const QVariant& value) {
    if (!d->defaultKeys.contains(key))
        return;
    std::lock_guard lock(d->defaultsLock);
    if (value.isValid())
        d->defaults.insert(key, value);
    else
        d->defaults.remove(key);
}

void FileDefaultsStorage::save() {
    std::lock_guard saveGuard(d->saveLock);
    ++d->saveDepth;
    QVariantMap snapshot;
    {
        std::lock_guard lock(d->defaultsLock);
        snapshot = d->defaults;
    }
    Impl* impl = d.get();
    impl->writeQueue->async([impl, snapshot = std::move(snapshot)] {
        std::lock_guard guard(impl->saveLock);
        // Saves queued behind this one carry newer values: only the last of a burst writes.
        if (impl->saveDepth == 1) {
            QString error;
            // XML unless a value holds text XML cannot carry; then the binary form, which keeps it.
            const QVariant representable = fileRepresentable(snapshot);
            if (platform::PropertyList::writeFile(impl->filePath, representable,
                                                  platform::PropertyList::formatThatCarries(representable), &error))
                ++impl->writeCount;
            else
                QY_LOG(warning, core,
                       QStringLiteral("Could not write settings file %1: %2").arg(impl->filePath, error));
        }
        --impl->saveDepth;
    });
}

void FileDefaultsStorage::flush() {
    if (!d->writeQueue || d->writeQueue->isCurrent())
        return;
    d->writeQueue->sync([] {});
}

platform::DispatchQueue& FileDefaultsStorage::writeQueue() const {
    return *d->writeQueue;
}

int FileDefaultsStorage::writeCount() const {
    return d->writeCount.load();
}
