#pragma once

#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/KeyedCoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

namespace platform {

// Writes an object graph as a keyed archive: a binary property list with "$archiver"
// ("NSKeyedArchiver"), "$version" (100000), "$top" and "$objects", objects referring to each other
// by UID. The layout is the platform's own, so archives can be exchanged with it:
//   - strings, numbers and bytes stand in "$objects" as plain values (equal ones are stored once);
//   - dates, arrays, dictionaries and NSNull are objects with the platform's keys and classes;
//   - a KeyedCoding object is a dictionary of its encoded keys plus "$class";
//   - the same object (same shared pointer) is stored once however often it is referenced;
//   - a null value is the reference UID 0 ("$null"); inside arrays and dictionaries it is NSNull.
//
// Use the one-call archivedDataWithRootObject(), or, for several top-level keys, construct an
// archiver, encode at top level and take encodedData(). Inside encodeWithCoder() the encode
// functions write to the object being encoded.
class KeyedArchiver {
public:
    KeyedArchiver();
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    // The archive of a graph whose root is `root`, stored under the top-level key "root". Answers
    // empty bytes and fills `error` when the graph cannot be archived (nested too deeply).
    static QByteArray archivedDataWithRootObject(const ArchiveValue& root, QString* error = nullptr);

    // Object references: strings, data, dates, collections and objects go through here.
    void encodeObject(const ArchiveValue& value, const QString& key);
    // Conveniences for encodeObject; a null string, null bytes or an invalid date encode a null
    // reference.
    void encodeString(const QString& string, const QString& key) { encodeObject(ArchiveValue(string), key); }
    void encodeData(const QByteArray& data, const QString& key) { encodeObject(ArchiveValue(data), key); }
    void encodeDate(const QDateTime& date, const QString& key) { encodeObject(ArchiveValue(date), key); }
    // Scalars are stored inline in the object, not as references.
    void encodeBool(bool value, const QString& key);
    void encodeInteger(qint64 value, const QString& key);
    void encodeDouble(double value, const QString& key);

    // Ends encoding and answers the archive; afterwards the archiver accepts no more values.
    // Empty bytes and `error` filled when something could not be archived.
    QByteArray encodedData(QString* error = nullptr);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
