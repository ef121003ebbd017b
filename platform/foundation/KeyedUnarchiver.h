#pragma once

#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedCoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace platform {

// Reads keyed archives (binary or XML property lists) back into ArchiveValue graphs.
//
// Decoding is checked: only the platform's value and collection classes (NSString, NSNumber-like
// plain values, NSData, NSDate, NSArray, NSDictionary, NSSet, NSOrderedSet, NSNull and their
// mutable forms) and the classes in the registry passed in are ever instantiated. Anything
// else — bytes that are not an archive, an unknown class, a reference out of range, a reference
// cycle, a wrong value where a class entry belongs, absurd nesting — fails the whole archive with
// an error of NSCocoaErrorDomain code 4864 (the platform's "data is corrupted" reading error) and
// a null result; no half-built graph is handed out. Sets and ordered sets decode as arrays.
//
// Inside a registered factory (the counterpart of an initialiser taking a coder) the decode
// functions read the object being decoded. Decoding a key as the wrong type answers that type's
// empty value; a missing key answers the empty value too (use containsValue to tell them apart).
class KeyedUnarchiver {
public:
    // Builds an object from the coder; answering null makes the object decode as null (like an
    // initialiser that fails), which is not an archive error.
    using Factory = std::function<std::shared_ptr<KeyedCoding>(KeyedUnarchiver&)>;

    // The classes an unarchiver may instantiate, by archived class name. Names of the built-in
    // value and collection classes cannot be taken over.
    class ClassRegistry {
    public:
        // Answers false (and changes nothing) for a built-in class name or an empty factory.
        bool registerClass(const QString& className, Factory factory);
        bool contains(const QString& className) const { return factories.contains(className); }
        Factory factory(const QString& className) const { return factories.value(className); }
        QStringList classNames() const { return factories.keys(); }

    private:
        QHash<QString, Factory> factories;
    };

    // The error code used for every unreadable archive (NSCoderReadCorruptError).
    static constexpr qint64 kCorruptErrorCode = 4864;
    // How deep references may nest (objects inside collections inside objects ...).
    static constexpr int kMaxNestingDepth = 256;

    // Answers the root object of the archive ("$top"/"root"), or a null value with `error` filled
    // when the archive cannot be read. A null root decodes without error.
    static ArchiveValue unarchiveObjectWithData(const QByteArray& data, const ClassRegistry& registry,
                                                Error* error = nullptr);
    // Whether a class name is one of the built-in value and collection classes.
    static bool isBuiltInClassName(const QString& className);

    // --- For factories: reading the object being decoded ---

    bool containsValue(const QString& key) const;
    ArchiveValue decodeObject(const QString& key);
    QString decodeString(const QString& key);
    QByteArray decodeData(const QString& key);
    QDateTime decodeDate(const QString& key);
    bool decodeBool(const QString& key);
    qint64 decodeInteger(const QString& key);
    double decodeDouble(const QString& key);
    // The object under the key when it is of class T (or a subclass), else null.
    template <typename T> std::shared_ptr<T> decodeObjectOfClass(const QString& key) {
        return decodeObject(key).template toObject<T>();
    }
    // The archived class name of the object being decoded (handy when one factory serves several).
    QString decodingClassName() const;

    ~KeyedUnarchiver();
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

private:
    explicit KeyedUnarchiver(const ClassRegistry& registry);
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
