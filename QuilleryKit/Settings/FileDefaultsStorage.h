#pragma once

#include "QuilleryKit/Settings/DefaultsStorage.h"

#include <QStringList>

#include <memory>

namespace platform {
class DispatchQueue;
}

// Keeps a settings object's values in memory and saves them as an XML property list named after the
// identifier in the `Defaults` folder of the application's data folder.
//
// Saves run on a serial queue of their own. A burst of saves costs one write: a queued save that
// finds newer saves queued behind it leaves the writing to the last one, which writes the newest
// values. Files are replaced atomically, so a failed write leaves the previous file in place.
// Safe from any thread.
class FileDefaultsStorage final : public DefaultsStorage {
public:
    FileDefaultsStorage(const QString& identifier, const QStringList& defaultKeys);
    // Waits for queued writes first.
    ~FileDefaultsStorage() override;
    FileDefaultsStorage(const FileDefaultsStorage&) = delete;
    FileDefaultsStorage& operator=(const FileDefaultsStorage&) = delete;

    QString identifier() const;
    QString filePath() const;
    QStringList defaultKeys() const;

    QVariant value(const QString& key) const override;
    // A key that is not among the default keys is ignored.
    void setValue(const QString& key, const QVariant& value) override;
    void save() override;
    // Returns when every write queued before it has finished; at once when called on the write
    // queue itself.
    void flush() override;

    // The serial queue the writes run on, labelled "com.halvorn.Quillery.Defaults." + identifier.
    platform::DispatchQueue& writeQueue() const;
    // How many times the file was written by this storage.
    int writeCount() const;

    // $XDG_DATA_HOME/Quillery/Defaults, worked out once per process.
    static QString defaultFolder();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
