#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class QFileSystemWatcher;

namespace platform {

// Small values the user's machines share: a JSON object in the cloud container folder, which the
// user's sync tool carries between machines. While signed out (no folder) the store keeps its
// values in memory and synchronize() fails. A change of the file made by another machine is
// read in and announced.
//
// Main thread only.
class UbiquitousKeyValueStore : public QObject {
    Q_OBJECT
public:
    // The reasons of an external change.
    enum ChangeReason {
        ServerChange = 0,
        InitialSyncChange = 1,
        QuotaViolationChange = 2,
        AccountChange = 3
    };

    static inline const QString FileName = QStringLiteral("KeyValueStore.json");

    // The store in the cloud container.
    static UbiquitousKeyValueStore& defaultStore();

    // The store kept in `filePath`; a null path means the container's file, looked up on each
    // use so that signing in or out is noticed.
    explicit UbiquitousKeyValueStore(const QString& filePath = QString(), QObject* parent = nullptr);
    ~UbiquitousKeyValueStore() override;

    // Reads the file in (its values win) and writes ours back. False when signed out or when the
    // file cannot be written.
    bool synchronize();

    QVariant objectForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    // Written at once when signed in.
    void setObject(const QVariant& value, const QString& key);
    void setBool(bool value, const QString& key);
    void removeObjectForKey(const QString& key);
    QVariantMap dictionaryRepresentation() const;

    // The file now in use; a null string while signed out.
    QString filePath() const;

signals:
    void didChangeExternally(int reason);

private:
    bool readFile(const QString& path);
    bool writeFile(const QString& path);
    void watch(const QString& path);
    void fileChanged();

    QString m_fixedPath;
    QVariantMap m_values;
    QFileSystemWatcher* m_watcher = nullptr;
    QString m_watchedPath;
};

} // namespace platform
