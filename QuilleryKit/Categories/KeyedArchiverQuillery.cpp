/*
 * Wraps the platform's keyed archiver and unarchiver around one registry of model classes that is
 * shared by the whole process and guarded by a mutex. Registration changes the registry under the
 * lock. Decoding takes a copy first and works from that, so a class registered while an archive is
 * being read does not affect that read.
 */
#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"

#include "QuilleryKit/Logging/Logger.h"
#include "platform/foundation/KeyedArchiver.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex& registryMutex() {
    static QMutex mutex;
    return mutex;
}

platform::KeyedUnarchiver::ClassRegistry& registry() {
    static platform::KeyedUnarchiver::ClassRegistry classes;
    return classes;
}

} // namespace

QByteArray temp_archivedDataWithRootObject(const platform::ArchiveValue& rootObject) {
    QString error;
    QByteArray data = platform::KeyedArchiver::archivedDataWithRootObject(rootObject, &error);
    if (data.isEmpty())
        QY_LOG(warning, general,
               QStringLiteral("Could not archive %1: %2").arg(rootObject.debugDescription(), error));
    return data;
}

platform::ArchiveValue temp_unarchiveObjectWithData(const QByteArray& data, platform::Error* error) {
    return platform::KeyedUnarchiver::unarchiveObjectWithData(data, archiveClassRegistry(), error);
}

bool registerArchiveClass(const QString& className, platform::KeyedUnarchiver::Factory factory) {
    QMutexLocker lock(&registryMutex());
    return registry().registerClass(className, std::move(factory));
}

platform::KeyedUnarchiver::ClassRegistry archiveClassRegistry() {
    QMutexLocker lock(&registryMutex());
    // The copy is built before the locker is destroyed, so the registry cannot change halfway
    // through it.
    return registry();
}
