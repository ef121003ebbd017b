#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <type_traits>

namespace platform {

class KeyedCoding;
class ArchiveValue;

// Dictionaries of archived values are keyed by strings and kept sorted by key (QMap), so an
// archive of the same graph always comes out the same.
using ArchiveDictionary = QMap<QString, ArchiveValue>;

// One value of a keyed-archive object graph: nothing, a string, a number, a flag, bytes, a date,
// an array, a dictionary or a keyed-coded object. Copies are cheap (shared, immutable parts);
// objects are held by shared pointer, so the same object placed twice in a graph is archived once.
//
// A null QString, QByteArray or invalid QDateTime becomes a null value, the way an absent object
// reference is archived; an empty but non-null string stays an empty string.
class ArchiveValue {
public:
    enum class Type { Null, String, Integer, Real, Bool, Data, Date, Array, Dictionary, Object };
    // Arrays and dictionaries record whether they were mutable: the class name in the archive
    // differs (NSMutableArray / NSArray), and a decoded collection keeps what the file said.
    enum class Mutability { Immutable, Mutable };

    ArchiveValue() = default;
    ArchiveValue(std::nullptr_t) {}
    ArchiveValue(const QString& string);
    ArchiveValue(const char* utf8); // without it a string literal would become a bool
    ArchiveValue(bool flag);
    template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    ArchiveValue(I integer) : ArchiveValue(makeInteger(qint64(integer))) {}
    template <typename F, std::enable_if_t<std::is_floating_point_v<F>, int> = 0>
    ArchiveValue(F real) : ArchiveValue(makeReal(double(real))) {}
    ArchiveValue(const QByteArray& data);
    ArchiveValue(const QDateTime& date);
    ArchiveValue(const QList<ArchiveValue>& array, Mutability mutability = Mutability::Immutable);
    ArchiveValue(const QStringList& strings, Mutability mutability = Mutability::Immutable);
    ArchiveValue(const ArchiveDictionary& dictionary, Mutability mutability = Mutability::Immutable);
    ArchiveValue(std::shared_ptr<KeyedCoding> object);
    template <typename T, std::enable_if_t<std::is_base_of_v<KeyedCoding, T> &&
                                               !std::is_same_v<std::remove_cv_t<T>, KeyedCoding>,
                                           int> = 0>
    ArchiveValue(std::shared_ptr<T> object)
        : ArchiveValue(std::shared_ptr<KeyedCoding>(std::const_pointer_cast<std::remove_cv_t<T>>(object))) {}

    static ArchiveValue array(const QList<ArchiveValue>& elements,
                              Mutability mutability = Mutability::Immutable) {
        return ArchiveValue(elements, mutability);
    }
    static ArchiveValue dictionary(const ArchiveDictionary& entries,
                                   Mutability mutability = Mutability::Immutable) {
        return ArchiveValue(entries, mutability);
    }

    // Property-list values (QVariant as PropertyList reads them: string, integer, real, bool,
    // bytes, date, list, map) to archive values and back. A QVariant of another type becomes a
    // null value; objects have no QVariant form and become an invalid QVariant (dropped from
    // lists and maps).
    static ArchiveValue fromVariant(const QVariant& value);
    QVariant toVariant() const;

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    bool isString() const { return type() == Type::String; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isBool() const { return type() == Type::Bool; }
    // Integer, real or bool: the values the platform keeps in one number class.
    bool isNumber() const;
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isObject() const { return type() == Type::Object; }
    // Arrays and dictionaries: whether they were built or archived as mutable.
    bool isMutable() const;

    // Each accessor answers the type's empty value when the value is of another type; numbers
    // convert among themselves (a real is truncated towards zero, clamped to the integer range;
    // a bool is 0 or 1; a number is true when not zero).
    QString toString() const;
    qint64 toInteger() const;
    double toDouble() const;
    bool toBool() const;
    QByteArray toData() const;
    QDateTime toDate() const;
    QList<ArchiveValue> toArray() const;
    ArchiveDictionary toDictionary() const;
    std::shared_ptr<KeyedCoding> toObject() const;
    // The object when it is of class T (or a subclass), else null.
    template <typename T> std::shared_ptr<T> toObject() const {
        return std::dynamic_pointer_cast<T>(toObject());
    }
    // The string elements of an array, in order; other elements are skipped.
    QStringList toStringList() const;
    // The elements of an array that are objects of class T, in order; others are skipped.
    template <typename T> QList<std::shared_ptr<T>> toObjectList() const {
        QList<std::shared_ptr<T>> result;
        const QList<ArchiveValue> elements = toArray();
        result.reserve(elements.size()); // exactly: a library keeps a hundred thousand of these
        for (const ArchiveValue& element : elements) {
            if (auto object = element.toObject<T>())
                result.append(std::move(object));
        }
        return result;
    }

    // Deep equality; objects compare by identity; integers, reals and bools compare only with
    // their own type.
    friend bool operator==(const ArchiveValue& a, const ArchiveValue& b);
    friend bool operator!=(const ArchiveValue& a, const ArchiveValue& b) { return !(a == b); }

    // A one-line rendering for logs and test messages.
    QString debugDescription() const;

private:
    struct Data;
    static ArchiveValue makeInteger(qint64 value);
    static ArchiveValue makeReal(double value);
    template <typename T>
    static std::shared_ptr<const Data> makeData(Type type, T value,
                                                Mutability mutability = Mutability::Immutable);
    explicit ArchiveValue(std::shared_ptr<const Data> d) : d(std::move(d)) {}
    std::shared_ptr<const Data> d; // null means a null value
};

} // namespace platform
