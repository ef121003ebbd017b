/*
 * Feeds arbitrary bytes to the property list reader and to the settings store built on a file,
 * then checks that what was read survives being written and read again. An empty result means the
 * properties held or the input was out of scope; otherwise the text says what went wrong. The
 * helpers decide which values a format may refuse and how exactly two values must agree. That
 * agreement is looser than plain equality for integer types and XML dates, and stricter for
 * doubles.
 */
#include "fuzz/harness/FuzzHarnesses.h"
#include "fuzz/harness/HarnessSupport.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <limits>

namespace fuzzharness {

using platform::PropertyList;

namespace {

// Booleans are left out on purpose of the comparison: true and 1 have different types and must not
// pass as the same value.
bool isInteger(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Binary property lists cannot carry a dictionary key holding NUL (libplist asserts reading one),
// so the writer refuses such a value in that form (and XML, which has no NUL, refuses it too).
bool keyHoldsNul(const QVariant& value) {
    // Walks lists and dictionaries to any depth; a NUL inside a string value does not count, as
    // the limit concerns keys.
    if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : value.toList())
            if (keyHoldsNul(item))
                return true;
    } else if (value.typeId() == QMetaType::QVariantMap) {
        // The local copy matters: toMap() returns a new map on each call, so begin and end taken
        // from two calls would belong to different maps.
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (it.key().contains(QChar(u'\0')) || keyHoldsNul(it.value()))
                return true;
    }
    return false;
}

// XML 1.0 cannot carry some characters at all (NUL and the other control characters but tab, line
// feed and carriage return): the writer refuses a value holding one in that form.
bool holdsTextXmlCannotCarry(const QVariant& value) {
    // Looks at strings, at dictionary keys and at what containers hold; a value of another type
    // ends in the false below.
    if (value.typeId() == QMetaType::QString)
        return PropertyList::characterXmlCannotCarry(value.toString()).has_value();
    if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : value.toList())
            if (holdsTextXmlCannotCarry(item))
                return true;
    } else if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (PropertyList::characterXmlCannotCarry(it.key()) || holdsTextXmlCannotCarry(it.value()))
                return true;
    }
    return false;
}

} // namespace

// Compares two trees value by value. Containers must agree in size, order or keys, and their items
// are compared by the same rules, with wholeSecondDates handed down unchanged.
bool samePropertyListValue(const QVariant& a, const QVariant& b, bool wholeSecondDates) {
    // Must come before the comparison of types: a number may be read back in another integer type,
    // and an Int 5 and a LongLong 5 are the same stored value.
    if (isInteger(a) && isInteger(b))
        return a.toLongLong() == b.toLongLong();
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        // Two NaNs agree whatever their bits. Other doubles must agree bit for bit, which tells
        // 0.0 from -0.0, where == would not.
        return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
    }
    case QMetaType::QDateTime: {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch(), y = b.toDateTime().toMSecsSinceEpoch();
        if (!wholeSecondDates)
            return x == y;
        // Rounds down, also before 1970: -1 ms gives -((1 + 999) / 1000) = -1, and -1001 ms gives
        // -2. Plain division would cut towards zero and put -1 ms and 1 ms in the same second.
        const auto second = [](qint64 ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); };
        return second(x) == second(y);
    }
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!samePropertyListValue(x[i], y[i], wholeSecondDates))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap(), y = b.toMap();
        // QMap keeps its keys sorted, so equal key lists mean equal key sets, and the lookup in y
        // below cannot fall back to a default value.
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            if (!samePropertyListValue(it.value(), y.value(it.key()), wholeSecondDates))
                return false;
        return true;
    }
    default:
        return a == b;
    }
}

// True when each date in the tree, at any depth, has a reference time from -2147483648 to
// 2147483647, both ends included. Both checks in this file stop without a verdict when it is
// false.
bool datesWritable(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const double t = PropertyList::toReferenceTime(value.toDateTime());
        return t >= double(std::numeric_limits<int32_t>::min()) &&
               t <= double(std::numeric_limits<int32_t>::max());
    }
    case QMetaType::QVariantList:
        for (const QVariant& item : value.toList())
            if (!datesWritable(item))
                return false;
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!datesWritable(it.value()))
                return false;
        return true;
    }
    default:
        return true;
    }
}

// Reads the input once, then takes the value through XML and binary separately, so that each form
// is compared with the first reading and not with the other form.
QString propertyList(const QByteArray& input) {
    QString error;
    const QVariant value = PropertyList::fromData(input, &error);
    if (!value.isValid())
        return error.isEmpty() ? QStringLiteral("refused without a reason") : QString();
    if (!datesWritable(value))
        return {};
    for (const auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        const char* name = format == PropertyList::Format::Xml ? "XML" : "binary";
        const QByteArray written = PropertyList::toData(value, format, &error);
        // A refusal shows as empty output. Here it is required, so bytes written are the failure,
        // and the loop goes on to leave the other format its own verdict.
        if (format == PropertyList::Format::Binary && keyHoldsNul(value)) {
            if (!written.isEmpty())
                return QStringLiteral("wrote a key holding NUL in binary form");
            continue;
        }
        if (format == PropertyList::Format::Xml && holdsTextXmlCannotCarry(value)) {
            if (!written.isEmpty())
                return QStringLiteral("wrote text XML cannot carry in XML form");
            continue;
        }
        // The refusals a format is entitled to were handled above, so empty output is now a
        // failure to write something that was read.
        if (written.isEmpty())
            return QStringLiteral("could not write in %1 form what was read: %2")
                .arg(QLatin1String(name), error);
        const QVariant back = PropertyList::fromData(written, &error);
        if (!back.isValid())
            return QStringLiteral("could not read back its %1 form: %2").arg(QLatin1String(name), error);
        // Binary dates are compared to the millisecond, XML dates to the second.
        if (!samePropertyListValue(value, back, format == PropertyList::Format::Xml))
            return QStringLiteral("its %1 form reads back as another value").arg(QLatin1String(name));
    }
    return {};
}

// Runs a settings file through a whole life: written raw, opened, queried, changed, saved and
// opened again by a second instance.
QString settingsFile(const QByteArray& input) {
    // One folder serves all inputs of the process and the path stays the same, which is why the
    // file of the run before is removed first.
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.plist"));
    QFile::remove(path);
    {
        // The inner block closes the file, and so flushes it, before the settings store opens the
        // same path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
            return QStringLiteral("could not write the input file");
    }
    QVariantMap stored;
    {
        // This instance ends with its block, so the second one below reads the path with no other
        // instance alive. The copy in stored outlives it.
        platform::UserDefaults defaults(path);
        stored = defaults.persistentValues();
        // Every getter on every key: none may fail on a stored value of another type.
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            const QString& key = it.key();
            (void)defaults.stringForKey(key);
            (void)defaults.boolForKey(key);
            (void)defaults.integerForKey(key);
            (void)defaults.doubleForKey(key);
            (void)defaults.dataForKey(key);
            (void)defaults.arrayForKey(key);
            (void)defaults.stringArrayForKey(key);
            (void)defaults.dictionaryForKey(key);
            (void)defaults.dateForKey(key);
        }
        if (!datesWritable(QVariant(stored)))
            return {};
        // Changes one value so that there is something to save; stored was taken before and does
        // not see it.
        defaults.setString(QStringLiteral("changed"), QStringLiteral("fuzz.changed"));
        if (!defaults.synchronize())
            return QStringLiteral("the settings read could not be saved");
    }
    platform::UserDefaults reread(path);
    QVariantMap back = reread.persistentValues();
    // take() also removes the key, so the rest can be compared as a whole. If the key is absent it
    // gives an invalid QVariant, which differs from the text.
    if (back.take(QStringLiteral("fuzz.changed")) != QVariant(QStringLiteral("changed")))
        return QStringLiteral("the change was not saved");
    // The input may itself have held this key; its old value was overwritten and must not count as
    // a difference.
    stored.remove(QStringLiteral("fuzz.changed"));
    // Settings files are XML: their dates come back to the whole second.
    if (!samePropertyListValue(QVariant(stored), QVariant(back), true))
        return QStringLiteral("the saved settings read back as other values");
    return {};
}

} // namespace fuzzharness
