/*
 * Keeps key-value pairs in a map and mirrors them to a JSON file. synchronize() merges the file
 * into the map, starts watching the file and writes the merged result back, while a setter changes
 * the map and writes it out whole when a path is available. Watcher events lead to fileChanged(),
 * which replaces the map and emits a signal when the content differs. Watching starts only in
 * synchronize(), so outside changes go unnoticed before its first call.
 */
#include "platform/system/UbiquitousKeyValueStore.h"

#include "platform/system/CloudContainer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace platform {

// Never deleted, so no destructor runs during static destruction, when Qt may already be shut
// down.
UbiquitousKeyValueStore& UbiquitousKeyValueStore::defaultStore() {
    static UbiquitousKeyValueStore* store = new UbiquitousKeyValueStore();
    return *store;
}

UbiquitousKeyValueStore::UbiquitousKeyValueStore(const QString& filePath, QObject* parent)
    : QObject(parent), m_fixedPath(filePath) {}

UbiquitousKeyValueStore::~UbiquitousKeyValueStore() = default;

QString UbiquitousKeyValueStore::filePath() const {
    // A fixed path is answered only while its folder exists; without the folder the store behaves
    // as if signed out.
    if (!m_fixedPath.isNull())
        return QFileInfo(m_fixedPath).dir().exists() ? m_fixedPath : QString();
    const QString folder = CloudContainer::URLForUbiquityContainerIdentifier();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(FileName);
}

bool UbiquitousKeyValueStore::synchronize() {
    const QString path = filePath();
    if (path.isEmpty())
        return false;
    // Must be taken before watch() stores the new path. It is true on the first call and again
    // whenever the path has changed since.
    const bool firstTime = m_watchedPath != path;
    // The result is ignored on purpose of the first run: with no readable file the map stays as it
    // is, and the write below creates one.
    readFile(path);
    watch(path);
    if (!writeFile(path))
        return false;
    if (firstTime)
        emit didChangeExternally(InitialSyncChange);
    return true;
}

QVariant UbiquitousKeyValueStore::objectForKey(const QString& key) const {
    return m_values.value(key);
}

bool UbiquitousKeyValueStore::boolForKey(const QString& key) const {
    return m_values.value(key).toBool();
}

// An invalid value removes the key, which is what removeObjectForKey() relies on.
void UbiquitousKeyValueStore::setObject(const QVariant& value, const QString& key) {
    if (value.isValid())
        m_values.insert(key, value);
    else
        m_values.remove(key);
    const QString path = filePath();
    if (!path.isEmpty())
        writeFile(path);
}

void UbiquitousKeyValueStore::setBool(bool value, const QString& key) {
    setObject(value, key);
}

void UbiquitousKeyValueStore::removeObjectForKey(const QString& key) {
    setObject(QVariant(), key);
}

QVariantMap UbiquitousKeyValueStore::dictionaryRepresentation() const {
    return m_values;
}

bool UbiquitousKeyValueStore::readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return false;
    // What the other machines wrote wins over what this one holds.
    const QVariantMap stored = document.object().toVariantMap();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        m_values.insert(it.key(), it.value());
    return true;
}

bool UbiquitousKeyValueStore::writeFile(const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A failed write needs no check here: QSaveFile remembers it, and commit() then returns false
    // and leaves the old file in place.
    file.write(QJsonDocument(QJsonObject::fromVariantMap(m_values)).toJson(QJsonDocument::Compact));
    return file.commit();
}

void UbiquitousKeyValueStore::watch(const QString& path) {
    if (m_watchedPath == path)
        return;
    // Deleting the old watcher drops its paths and connections together, so the previous location
    // can no longer trigger fileChanged().
    delete m_watcher;
    m_watcher = new QFileSystemWatcher(this);
    // The file is replaced, not rewritten, so its folder is watched as well.
    m_watcher->addPath(QFileInfo(path).absolutePath());
    if (QFileInfo::exists(path))
        m_watcher->addPath(path);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &UbiquitousKeyValueStore::fileChanged);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &UbiquitousKeyValueStore::fileChanged);
    m_watchedPath = path;
}

void UbiquitousKeyValueStore::fileChanged() {
    if (m_watchedPath.isEmpty())
        return;
    const QVariantMap before = m_values;
    QFile file(m_watchedPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return;
    const QVariantMap stored = document.object().toVariantMap();
    // Replacing the file can drop its path from the watcher, so it is added again to catch later
    // edits made in place.
    if (m_watcher && !m_watcher->files().contains(m_watchedPath))
        m_watcher->addPath(m_watchedPath);
    // The folder watch also fires for other files and for our own writes, so content that matches
    // the map is not announced.
    if (stored == before)
        return;
    // Keys missing from the file disappear here. With a=1, b=2 in memory and a=3 in the file, this
    // leaves a=3, whereas readFile() would leave a=3, b=2.
    m_values = stored;
    emit didChangeExternally(ServerChange);
}

} // namespace platform
