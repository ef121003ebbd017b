/*
 * Implements a value that is a type tag plus a variant, both held in a shared block that is not
 * changed once built. Constructors go through makeData, and a null value has no block at all.
 * Accessors look at the tag before they touch the block, so a value of another type gives an empty
 * result instead of an exception. Comparison, QVariant conversion and the debug text walk arrays
 * and dictionaries by recursion.
 */
#include "platform/foundation/ArchiveValue.h"

#include "platform/foundation/KeyedCoding.h"

#include <cmath>
#include <limits>
#include <variant>

namespace platform {

// The tag and the variant's alternative must agree: accessors trust the tag, and std::get throws
// when the variant holds something else. The variant has no alternative for null, so a new type
// needs an enumerator, an alternative and a case in each switch that lists the types.
struct ArchiveValue::Data {
    using Storage = std::variant<QString, qint64, double, bool, QByteArray, QDateTime, QList<ArchiveValue>,
                                 ArchiveDictionary, std::shared_ptr<KeyedCoding>>;
    Type type = Type::Null;
    Storage storage;
    Mutability mutability = Mutability::Immutable;
};

// The one place where a block is writable; the result points to const, so copies of a value can
// share it. T selects the variant's alternative, and the caller must pass the matching type.
template <typename T>
std::shared_ptr<const ArchiveValue::Data> ArchiveValue::makeData(Type type, T value, Mutability mutability) {
    auto data = std::make_shared<Data>();
    data->type = type;
    data->storage = std::move(value);
    data->mutability = mutability;
    return data;
}

ArchiveValue ArchiveValue::makeInteger(qint64 value) {
    return ArchiveValue(makeData(Type::Integer, value));
}
ArchiveValue ArchiveValue::makeReal(double value) {
    return ArchiveValue(makeData(Type::Real, value));
}

ArchiveValue::ArchiveValue(const QString& string) {
    if (!string.isNull())
        d = makeData(Type::String, string);
}

ArchiveValue::ArchiveValue(const char* utf8) {
    if (utf8)
        d = makeData(Type::String, QString::fromUtf8(utf8));
}

ArchiveValue::ArchiveValue(bool flag) : d(makeData(Type::Bool, flag)) {}

ArchiveValue::ArchiveValue(const QByteArray& data) {
    if (!data.isNull())
        d = makeData(Type::Data, data);
}

ArchiveValue::ArchiveValue(const QDateTime& date) {
    if (date.isValid())
        d = makeData(Type::Date, date);
}

ArchiveValue::ArchiveValue(const QList<ArchiveValue>& array, Mutability mutability)
    : d(makeData(Type::Array, array, mutability)) {}

ArchiveValue::ArchiveValue(const QStringList& strings, Mutability mutability) {
    QList<ArchiveValue> elements;
    elements.reserve(strings.size());
    // A null string becomes a null element and keeps its place, but toStringList skips it: "a",
    // null, "b" gives three elements here and two strings on the way back.
    for (const QString& s : strings)
        elements.append(ArchiveValue(s));
    d = makeData(Type::Array, std::move(elements), mutability);
}

ArchiveValue::ArchiveValue(const ArchiveDictionary& dictionary, Mutability mutability)
    : d(makeData(Type::Dictionary, dictionary, mutability)) {}

ArchiveValue::ArchiveValue(std::shared_ptr<KeyedCoding> object) {
    // A null pointer never gets the Object type, which is why debugDescription can use the object
    // without a check.
    if (object)
        d = makeData(Type::Object, std::move(object));
}

ArchiveValue ArchiveValue::fromVariant(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return ArchiveValue(value.toString());
    case QMetaType::Bool:
        return ArchiveValue(value.toBool());
    // Signed values survive the trip through the unsigned type: -1 becomes 2^64 - 1, and the cast
    // to qint64 makes it -1 again.
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        // Unsigned values above the signed range keep their bits, as property lists store them.
        return ArchiveValue(qint64(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return ArchiveValue(value.toDouble());
    case QMetaType::QByteArray:
        return ArchiveValue(value.toByteArray());
    case QMetaType::QDateTime:
        return ArchiveValue(value.toDateTime());
    case QMetaType::QStringList:
        return ArchiveValue(value.toStringList());
    case QMetaType::QVariantList: {
        QList<ArchiveValue> elements;
        // An element of an unsupported type stays in the list as a null value, so later elements
        // keep their index. toVariant drops such nulls, so a list of three with one unsupported
        // element comes back with two.
        for (const QVariant& element : value.toList())
            elements.append(fromVariant(element));
        return ArchiveValue(elements);
    }
    case QMetaType::QVariantMap: {
        ArchiveDictionary entries;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            entries.insert(it.key(), fromVariant(it.value()));
        return ArchiveValue(entries);
    }
    case QMetaType::QVariantHash: {
        ArchiveDictionary entries;
        const QVariantHash hash = value.toHash();
        // The hash has no fixed order, but the dictionary sorts by key, so the result does not
        // depend on it.
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            entries.insert(it.key(), fromVariant(it.value()));
        return ArchiveValue(entries);
    }
    default:
        return {};
    }
}

// Mutability has no place in a QVariant, so a mutable array sent through here and fromVariant
// comes back immutable.
QVariant ArchiveValue::toVariant() const {
    switch (type()) {
    case Type::Null:
    case Type::Object:
        return {};
    case Type::String:
        return toString();
    case Type::Integer:
        return toInteger();
    case Type::Real:
        return toDouble();
    case Type::Bool:
        return toBool();
    case Type::Data:
        return toData();
    case Type::Date:
        return toDate();
    case Type::Array: {
        QVariantList list;
        for (const ArchiveValue& element : toArray()) {
            QVariant v = element.toVariant();
            // Null values and objects are left out. An inner list whose elements were all dropped
            // is still valid and stays, as an empty list.
            if (v.isValid())
                list.append(std::move(v));
        }
        return list;
    }
    case Type::Dictionary: {
        QVariantMap map;
        // Both iterators must come from one map that outlives the loop; toDictionary returns a new
        // one at each call.
        const ArchiveDictionary entries = toDictionary();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            QVariant v = it.value().toVariant();
            if (v.isValid())
                map.insert(it.key(), std::move(v));
        }
        return map;
    }
    }
    return {};
}

ArchiveValue::Type ArchiveValue::type() const {
    return d ? d->type : Type::Null;
}

bool ArchiveValue::isNumber() const {
    const Type t = type();
    return t == Type::Integer || t == Type::Real || t == Type::Bool;
}

bool ArchiveValue::isMutable() const {
    // The type test comes first because a null value has no block to read.
    return (isArray() || isDictionary()) && d->mutability == Mutability::Mutable;
}

QString ArchiveValue::toString() const {
    return isString() ? std::get<QString>(d->storage) : QString();
}

qint64 ArchiveValue::toInteger() const {
    switch (type()) {
    case Type::Integer:
        return std::get<qint64>(d->storage);
    case Type::Bool:
        return std::get<bool>(d->storage) ? 1 : 0;
    case Type::Real: {
        // Converting an out-of-range double is undefined behaviour, so clamp first.
        const double r = std::get<double>(d->storage);
        // NaN fails both range tests below, so it has to be caught before the cast.
        if (std::isnan(r))
            return 0;
        // The literal rounds to 2^63 as a double, the first value that does not fit, hence >=. The
        // next double below it is 2^63 - 1024, which converts exactly.
        if (r >= 9223372036854775807.0)
            return std::numeric_limits<qint64>::max();
        if (r <= -9223372036854775808.0)
            return std::numeric_limits<qint64>::min();
        // The cast drops the fraction: 2.7 gives 2 and -2.7 gives -2.
        return qint64(r);
    }
    default:
        return 0;
    }
}

double ArchiveValue::toDouble() const {
    switch (type()) {
    case Type::Real:
        return std::get<double>(d->storage);
    case Type::Integer:
        // Beyond 2^53 not every integer has a double of its own: 9007199254740993 becomes
        // 9007199254740992.
        return double(std::get<qint64>(d->storage));
    case Type::Bool:
        return std::get<bool>(d->storage) ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

bool ArchiveValue::toBool() const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(d->storage);
    case Type::Integer:
        return std::get<qint64>(d->storage) != 0;
    // NaN differs from zero and so counts as true, although toInteger gives 0 for it.
    case Type::Real:
        return std::get<double>(d->storage) != 0.0;
    default:
        return false;
    }
}

QByteArray ArchiveValue::toData() const {
    return isData() ? std::get<QByteArray>(d->storage) : QByteArray();
}
QDateTime ArchiveValue::toDate() const {
    return isDate() ? std::get<QDateTime>(d->storage) : QDateTime();
}

QList<ArchiveValue> ArchiveValue::toArray() const {
    return isArray() ? std::get<QList<ArchiveValue>>(d->storage) : QList<ArchiveValue>();
}

ArchiveDictionary ArchiveValue::toDictionary() const {
    return isDictionary() ? std::get<ArchiveDictionary>(d->storage) : ArchiveDictionary();
}

std::shared_ptr<KeyedCoding> ArchiveValue::toObject() const {
    return isObject() ? std::get<std::shared_ptr<KeyedCoding>>(d->storage) : nullptr;
}

QStringList ArchiveValue::toStringList() const {
    QStringList result;
    const QList<ArchiveValue> elements = toArray();
    result.reserve(elements.size()); // exactly: a library keeps a hundred thousand of these
    for (const ArchiveValue& element : elements) {
        if (element.isString())
            result.append(element.toString());
    }
    return result;
}

bool operator==(const ArchiveValue& a, const ArchiveValue& b) {
    // Copies share a block and are equal without a deep walk. This also makes a NaN equal to its
    // own copy, while two NaN values built separately differ.
    if (a.d == b.d)
        return true;
    if (a.type() != b.type())
        return false;
    if (a.isNull())
        return true;
    // A mutable and an immutable array with the same elements are different values, at every
    // depth, since elements are compared by this operator too.
    if ((a.isArray() || a.isDictionary()) && a.d->mutability != b.d->mutability)
        return false;
    // Lists and dictionaries compare element by element; objects compare as pointers, not by
    // content.
    return a.d->storage == b.d->storage;
}

QString ArchiveValue::debugDescription() const {
    switch (type()) {
    case Type::Null:
        return QStringLiteral("null");
    case Type::String:
        return QLatin1Char('"') + toString() + QLatin1Char('"');
    case Type::Integer:
        return QString::number(toInteger());
    case Type::Real:
        // Seventeen digits tell any two different doubles apart, so 0.1 shows as
        // 0.10000000000000001.
        return QString::number(toDouble(), 'g', 17);
    case Type::Bool:
        return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Data:
        return QStringLiteral("<%1>").arg(QString::fromLatin1(toData().toHex()));
    case Type::Date:
        return toDate().toString(Qt::ISODateWithMs);
    case Type::Array: {
        QStringList parts;
        for (const ArchiveValue& element : toArray())
            parts.append(element.debugDescription());
        return (isMutable() ? QStringLiteral("mutable [") : QStringLiteral("[")) +
               parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Type::Dictionary: {
        QStringList parts;
        const ArchiveDictionary entries = toDictionary();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            parts.append(QLatin1Char('"') + it.key() + QStringLiteral("\": ") +
                         it.value().debugDescription());
        return (isMutable() ? QStringLiteral("mutable {") : QStringLiteral("{")) +
               parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case Type::Object: {
        const auto object = toObject();
        // The address in hexadecimal tells apart two objects of the same class.
        return QStringLiteral("<%1 %2>").arg(object->archiveClassName()).arg(quintptr(object.get()), 0, 16);
    }
    }
    return {};
}

} // namespace platform
