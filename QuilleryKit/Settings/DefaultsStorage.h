#pragma once

#include <QString>
#include <QVariant>

// The persistence behind a settings object (see Defaults). A storage is made for an identifier and
// the list of persisted keys; an implementation has a constructor
// `Storage(const QString& identifier, const QStringList& defaultKeys)`.
class DefaultsStorage {
public:
    virtual ~DefaultsStorage() = default;

    // The stored value of a key, or an invalid QVariant.
    virtual QVariant value(const QString& key) const = 0;
    // Stores a value; an invalid QVariant removes the key. Nothing reaches the disk until save().
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    // Saves the current values.
    virtual void save() = 0;
    // Waits until every save asked for so far has reached the disk.
    virtual void flush() {}
};
