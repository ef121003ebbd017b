#include "platform/foundation/PropertyList.h"

#include "platform/foundation/PlistStructureCheck.h"

#include <QFile>
#include <QSaveFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

namespace {

struct PlistDeleter {
    void operator()(plist_t node) const {
        if (node)
            plist_free(node);
    }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

constexpr int kMaxDepth = kMaxPlistDepth;

// libplist's XML form keeps dates to the whole second, and its binary reader flips the sign of the
// fraction of a date before 2001. So the exact instants travel beside its tree: read from the
// bytes in document order, which is the order the walk below visits date nodes in.
struct ExactDates {
    bool xml = false;
    QList<int> millis;     // XML: the fraction written after the seconds
    QList<double> seconds; // binary: the stored reference time
    qsizetype next = 0;
    qsizetype size() const { return xml ? millis.size() : seconds.size(); }
};

struct ReadContext {
    ExactDates* dates = nullptr;
    // libplist's XML parser garbles what follows a NUL in a string and asserts on one in a key,
    // so NUL characters reach it as this stand-in (a character the bytes do not hold) and are put
    // back here. Counted to make sure each one landed in a string or key.
    QChar nulMarker;
    qsizetype markersRestored = 0;

    QString restored(QString text) {
        if (!nulMarker.isNull() && text.contains(nulMarker)) {
            markersRestored += text.count(nulMarker);
            text.replace(nulMarker, QChar(u'\0'));
        }
        return text;
    }
};

// The milliseconds of every <date> element of XML property-list bytes, in document order
// ("2024-01-01T12:00:00.250Z" gives 250; no fraction gives 0).
QList<int> xmlDateMillis(const QByteArray& data) {
    QList<int> result;
    qsizetype at = 0;
    while ((at = data.indexOf("<date>", at)) >= 0) {
        at += 6;
        const qsizetype end = data.indexOf("</date>", at);
        if (end < 0)
            break;
        int ms = 0;
        const qsizetype dot = data.indexOf('.', at);
        if (dot >= 0 && dot < end) {
            int scale = 100;
            for (qsizetype i = dot + 1; i < end && scale > 0 && data[i] >= '0' && data[i] <= '9';
                 ++i, scale /= 10)
                ms += (data[i] - '0') * scale;
        }
        result.append(ms);
        at = end;
    }
    return result;
}

int countDates(plist_t node, int depth) {
    if (depth > kMaxDepth)
        return 0;
    switch (plist_get_node_type(node)) {
    case PLIST_DATE:
        return 1;
    case PLIST_ARRAY: {
        int n = 0;
        for (uint32_t i = 0, size = plist_array_get_size(node); i < size; ++i)
            n += countDates(plist_array_get_item(node, i), depth + 1);
        return n;
    }
    case PLIST_DICT: {
        int n = 0;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            plist_t value = nullptr;
            plist_dict_next_item(node, it, nullptr, &value);
            if (!value)
                break;
            n += countDates(value, depth + 1);
        }
        free(it);
        return n;
    }
    default:
        return 0;
    }
}

QVariant toVariant(plist_t node, QString* error, int depth, ReadContext& context) {
    if (depth > kMaxDepth) {
        if (error)
            *error = QStringLiteral("property list nested too deeply");
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        // The pointer form: a string may hold NUL characters, which the copying getter asserts on.
        uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        return s ? context.restored(QString::fromUtf8(s, qsizetype(length))) : QString();
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        // Property-list integers are signed 64-bit; libplist hands them over as the same bits
        // unsigned.
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant(qint64(v));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray result(bytes, qsizetype(length));
        free(bytes);
        return result;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        if (ExactDates* dates = context.dates; dates && dates->next < dates->size()) {
            // The stored value when it is one the writers can keep (32-bit seconds); libplist's
            // own reading of others, as before.
            const double exact = dates->xml ? 0 : dates->seconds[dates->next++];
            if (!dates->xml && exact >= double(std::numeric_limits<int32_t>::min()) &&
                exact <= double(std::numeric_limits<int32_t>::max()))
                return PropertyList::fromReferenceTime(exact);
            if (dates->xml)
                usec = dates->millis[dates->next++] * 1000;
        }
        return PropertyList::fromReferenceTime(double(sec) + double(usec) / 1e6);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            QVariant v = toVariant(plist_array_get_item(node, i), error, depth + 1, context);
            if (!v.isValid())
                return {};
            list.append(v);
        }
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                free(key);
                break;
            }
            QVariant v = toVariant(value, error, depth + 1, context);
            const QString k = context.restored(QString::fromUtf8(key ? key : ""));
            free(key);
            if (!v.isValid()) {
                free(it);
                return {};
            }
            map.insert(k, v);
        }
        free(it);
        return map;
    }
    default:
        if (error)
            *error = QStringLiteral("unsupported property-list value");
        return {};
    }
}

struct WriteContext {
    // libplist takes strings NUL-terminated. A string holding NUL goes in with this stand-in (a
    // character no string of the value holds) and the written bytes get the NUL back.
    QChar nulMarker;
    bool binary = false;
    QList<qint64> dateMillis; // every date written, in milliseconds since 1970
};

plist_t fromVariant(const QVariant& value, QString* error, int depth, WriteContext& context) {
    if (depth > kMaxDepth) {
        if (error)
            *error = QStringLiteral("value nested too deeply");
        return nullptr;
    }
    switch (value.typeId()) {
    case QMetaType::QString: {
        QString text = value.toString();
        if (!context.nulMarker.isNull())
            text.replace(QChar(u'\0'), context.nulMarker);
        return plist_new_string(text.toUtf8().constData());
    }
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        // The binary and XML writers keep whole seconds in 32 bits; dates beyond that range are
        // clamped to the nearest one they can hold rather than wrapped around.
        const double t = std::clamp(PropertyList::toReferenceTime(value.toDateTime()),
                                    double(std::numeric_limits<int32_t>::min()),
                                    double(std::numeric_limits<int32_t>::max()));
        double sec = std::floor(t);
        // Dates carry milliseconds; counting in them keeps the XML fraction and the binary value
        // the same instant.
        int ms = int(std::llround((t - sec) * 1000));
        if (ms >= 1000) {
            sec += 1;
            ms = 0;
        }
        context.dateMillis.append((qint64(sec) + PropertyList::kReferenceDateOffset) * 1000 + ms);
        return plist_new_date(int32_t(sec), ms * 1000);
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList()) {
            plist_t child = fromVariant(item, error, depth + 1, context);
            if (!child) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, child);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            QString key = it.key();
            if (!context.nulMarker.isNull() && key.contains(QChar(u'\0'))) {
                // The binary reader cannot take such a key back (libplist asserts on it), so
                // none is written; the XML form carries it like any string.
                if (context.binary) {
                    if (error)
                        *error = QStringLiteral("a dictionary key holds a NUL character");
                    plist_free(dict);
                    return nullptr;
                }
                key.replace(QChar(u'\0'), context.nulMarker);
            }
            plist_t child = fromVariant(it.value(), error, depth + 1, context);
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, key.toUtf8().constData(), child);
        }
        return dict;
    }
    default:
        if (error)
            *error = QStringLiteral("value of type %1 has no property-list form").arg(value.typeName());
        return nullptr;
    }
}

// Whether any string or dictionary key in `value` holds `c`.
bool holdsCharacter(const QVariant& value, QChar c, int depth = 0) {
    if (depth > kMaxDepth)
        return false;
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().contains(c);
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        for (const QVariant& item : value.toList())
            if (holdsCharacter(item, c, depth + 1))
                return true;
        return false;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (it.key().contains(c) || holdsCharacter(it.value(), c, depth + 1))
                return true;
        return false;
    }
    default:
        return false;
    }
}

// The first string or key of `value` holding a character XML cannot carry: the character, and
// where it is ("the key “a”", "a value under “b”", "the value").
std::optional<std::pair<char32_t, QString>> firstTextXmlCannotCarry(const QVariant& value, const QString& where,
                                                                    int depth = 0) {
    if (depth > kMaxDepth)
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::QString:
        if (const auto c = PropertyList::characterXmlCannotCarry(value.toString()))
            return std::pair{*c, where};
        return std::nullopt;
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        for (const QVariant& item : value.toList())
            if (auto found = firstTextXmlCannotCarry(item, where, depth + 1))
                return found;
        return std::nullopt;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (const auto c = PropertyList::characterXmlCannotCarry(it.key()))
                return std::pair{*c, QStringLiteral("a dictionary key")};
            if (auto found =
                    firstTextXmlCannotCarry(it.value(), QStringLiteral("the value of “%1”").arg(it.key()), depth + 1))
                return found;
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// A character of the private-use area that `value` does not hold, or a null QChar when it holds
// them all.
QChar unusedMarker(const QVariant& value) {
    for (char16_t c = 0xE000; c <= 0xF8FF; ++c)
        if (!holdsCharacter(value, QChar(c)))
            return QChar(c);
    return {};
}

// Puts NUL back where the writer put `marker`. In XML the marker's UTF-8 bytes occur only inside
// strings and keys (markup and base64 are ASCII). In the binary form a string holding
// it was written as UTF-16, so only those objects are patched, found through the offset table.
void restoreNul(QByteArray& bytes, PropertyList::Format format, QChar marker) {
    if (format == PropertyList::Format::Xml) {
        bytes.replace(QString(marker).toUtf8(), QByteArray(1, '\0'));
        return;
    }
    auto* p = reinterpret_cast<uchar*>(bytes.data());
    const quint64 n = quint64(bytes.size());
    auto readBig = [&](quint64 at, int size) {
        quint64 v = 0;
        for (int i = 0; i < size; ++i)
            v = (v << 8) | p[at + quint64(i)];
        return v;
    };
    const quint64 trailer = n - 32;
    const int offsetSize = p[trailer + 6];
    const quint64 count = readBig(trailer + 8, 8);
    const quint64 table = readBig(trailer + 24, 8);
    for (quint64 i = 0; i < count; ++i) {
        quint64 at = readBig(table + i * quint64(offsetSize), offsetSize);
        if ((p[at] >> 4) != 0x6)
            continue;
        quint64 length = p[at] & 0x0F;
        ++at;
        if (length == 0x0F) {
            const int size = 1 << (p[at] & 0x0F);
            length = readBig(at + 1, size);
            at += 1 + quint64(size);
        }
        for (quint64 k = 0; k < length; ++k, at += 2) {
            if (readBig(at, 2) == marker.unicode())
                p[at] = p[at + 1] = 0;
        }
    }
}

// Writes the XML dates ourselves, as libplist rounds dates before 2001 toward that year: the
// whole second that holds the instant, "2024-01-01T12:00:00Z": the form every reader of the format takes.
void rewriteXmlDates(QByteArray& xml, const QList<qint64>& millis) {
    qsizetype at = 0;
    for (const qint64 ms : millis) {
        at = xml.indexOf("<date>", at);
        if (at < 0)
            return;
        at += 6;
        const qsizetype end = xml.indexOf("</date>", at);
        if (end < 0)
            return;
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        const QByteArray bytes = date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")).toLatin1();
        xml.replace(at, end - at, bytes);
        at += bytes.size();
    }
}

} // namespace

double PropertyList::toReferenceTime(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceDateOffset);
}

QDateTime PropertyList::fromReferenceTime(double seconds) {
    // Outside input: a value beyond what a 64-bit count of milliseconds holds is clamped, one that
    // is not a number is no date.
    constexpr double kLimit = 9.2e18;
    const double ms = std::round((seconds + double(kReferenceDateOffset)) * 1000.0);
    if (std::isnan(ms))
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(std::clamp(ms, -kLimit, kLimit)), Qt::UTC);
}

QVariant PropertyList::fromData(const QByteArray& data, QString* error) {
    if (data.isEmpty()) {
        if (error)
            *error = QStringLiteral("empty data");
        return {};
    }
    QString why;
    if (!checkPropertyListStructure(data, &why)) {
        if (error)
            *error = why;
        return {};
    }
    const bool xml = !data.startsWith("bplist00");
    ReadContext context;
    QByteArray parsed = data;
    const qsizetype nulCount = xml ? data.count('\0') : 0;
    if (nulCount > 0) {
        for (char16_t c = 0xE000; c <= 0xF8FF && context.nulMarker.isNull(); ++c) {
            if (!data.contains(QString(QChar(c)).toUtf8()))
                context.nulMarker = QChar(c);
        }
        if (context.nulMarker.isNull()) {
            if (error)
                *error = QStringLiteral("not a property list");
            return {};
        }
        parsed.replace(QByteArray(1, '\0'), QString(context.nulMarker).toUtf8());
    }
    plist_t root = nullptr;
    plist_from_memory(parsed.constData(), uint32_t(parsed.size()), &root);
    PlistPtr holder(root);
    if (!root) {
        if (error)
            *error = QStringLiteral("not a property list");
        return {};
    }
    ExactDates dates;
    dates.xml = xml;
    if (xml)
        dates.millis = xmlDateMillis(data);
    else
        dates.seconds = data.contains('\x33') ? binaryPropertyListDates(data) : QList<double>();
    // A mismatch (a comment quoting a date, say) leaves the dates as libplist has them rather than
    // putting instants on the wrong ones.
    if (dates.size() > 0 && countDates(root, 0) == dates.size())
        context.dates = &dates;
    QVariant result = toVariant(root, error, 0, context);
    if (result.isValid() && context.markersRestored != nulCount) {
        // A NUL in the markup, or a stand-in written out as a character reference.
        if (error)
            *error = QStringLiteral("XML property list holds a NUL character outside its text");
        return {};
    }
    return result;
}

std::optional<char32_t> PropertyList::characterXmlCannotCarry(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c < 0xD800)
            continue;
        if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0xE000 && c <= 0xFFFD))
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        return char32_t(c);
    }
    return std::nullopt;
}

PropertyList::Format PropertyList::formatThatCarries(const QVariant& value) {
    return firstTextXmlCannotCarry(value, QString()) ? Format::Binary : Format::Xml;
}

QByteArray PropertyList::toData(const QVariant& value, Format format, QString* error) {
    if (format == Format::Xml) {
        // XML 1.0 has no way to write control characters (not even as references): a file holding
        // one raw is no XML file, and no other reader takes it. It is refused instead.
        if (const auto found = firstTextXmlCannotCarry(value, QStringLiteral("the value"))) {
            if (error)
                *error = QStringLiteral("%1 holds the character U+%2, which an XML property list cannot carry")
                             .arg(found->second,
                                  QStringLiteral("%1").arg(uint(found->first), 4, 16, QLatin1Char('0')).toUpper());
            return {};
        }
    }
    WriteContext context;
    context.binary = format == Format::Binary;
    if (holdsCharacter(value, QChar(u'\0'))) {
        context.nulMarker = unusedMarker(value);
        if (context.nulMarker.isNull()) {
            if (error)
                *error = QStringLiteral("could not serialise the property list");
            return {};
        }
    }
    PlistPtr root(fromVariant(value, error, 0, context));
    if (!root)
        return {};
    char* out = nullptr;
    uint32_t length = 0;
    if (format == Format::Xml)
        plist_to_xml(root.get(), &out, &length);
    else
        plist_to_bin(root.get(), &out, &length);
    QByteArray result(out, qsizetype(length));
    if (format == Format::Xml)
        plist_to_xml_free(out);
    else
        plist_to_bin_free(out);
    if (result.isEmpty()) {
        if (error)
            *error = QStringLiteral("could not serialise the property list");
        return result;
    }
    if (!context.nulMarker.isNull())
        restoreNul(result, format, context.nulMarker);
    if (format == Format::Xml)
        rewriteXmlDates(result, context.dateMillis);
    return result;
}

QVariant PropertyList::readFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return {};
    }
    return fromData(file.readAll(), error);
}

bool PropertyList::writeFile(const QString& path, const QVariant& value, Format format, QString* error) {
    const QByteArray data = toData(value, format, error);
    if (data.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace platform
