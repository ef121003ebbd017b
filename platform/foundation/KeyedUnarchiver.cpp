#include "platform/foundation/KeyedUnarchiver.h"

#include "platform/foundation/PropertyList.h"

#include <QSet>

#include <plist/plist.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

namespace platform {

namespace {

// How deep the property list itself may nest. A keyed archive is flat (its depth is about five);
// the limit only has to keep libplist's recursive parser far from the end of the stack.
constexpr int kMaxPlistDepth = 512;

// ---------------------------------------------------------------------------------------------
// Structure checks run before libplist sees the bytes. libplist parses recursively and copies a
// binary node once per reference, so a small crafted file could exhaust the stack (deep nesting)
// or memory (a container referenced twice by a container referenced twice ...). The checks bound
// both and reject what a conforming parser would read differently.

quint64 readBigEndian(const uchar* p, int size) {
    quint64 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

bool checkBinaryPlist(const QByteArray& data, QString* why) {
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const quint64 n = quint64(data.size());
    if (n < 8 + 32) {
        *why = QStringLiteral("binary property list truncated");
        return false;
    }
    const uchar* trailer = bytes + n - 32;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const quint64 count = readBigEndian(trailer + 8, 8);
    const quint64 rootIndex = readBigEndian(trailer + 16, 8);
    const quint64 tableOffset = readBigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 || rootIndex >= count ||
        tableOffset < 9 || tableOffset >= n - 32 || count > (n - 32 - tableOffset) / quint64(offsetSize)) {
        *why = QStringLiteral("binary property list has a damaged trailer");
        return false;
    }

    std::vector<quint64> offsets(count);
    for (quint64 i = 0; i < count; ++i) {
        offsets[i] = readBigEndian(bytes + tableOffset + i * quint64(offsetSize), offsetSize);
        if (offsets[i] < 8 || offsets[i] >= tableOffset) {
            *why = QStringLiteral("binary property list has an object outside its bounds");
            return false;
        }
    }

    // Children of a container: the first reference's position and how many references follow.
    struct Children {
        quint64 first = 0;
        quint64 count = 0;
        bool ok = true;
    };
    // Checks that an object lies within the object area and answers its references (none for a
    // scalar). libplist checks much of this itself; checking here too costs little.
    auto childrenOf = [&](quint64 index) {
        Children c;
        quint64 pos = offsets[index];
        const uchar marker = bytes[pos++];
        const int kind = marker >> 4;
        const int info = marker & 0x0F;
        auto fits = [&](quint64 size) { return size <= tableOffset - pos; };
        // A length: the low nibble, or an integer object following the marker when it is 0xF.
        auto readLength = [&](quint64* length) {
            *length = quint64(info);
            if (info != 0x0F)
                return true;
            if (!fits(1) || (bytes[pos] >> 4) != 0x1 || (bytes[pos] & 0x0F) > 3)
                return false;
            const int size = 1 << (bytes[pos] & 0x0F);
            ++pos;
            if (!fits(quint64(size)))
                return false;
            *length = readBigEndian(bytes + pos, size);
            pos += quint64(size);
            return true;
        };
        quint64 length = 0;
        switch (kind) {
        case 0x0: // null, false, true, fill
            c.ok = info == 0x0 || info == 0x8 || info == 0x9 || info == 0xF;
            break;
        case 0x1: // integer of 1, 2, 4, 8 or 16 bytes
            c.ok = info <= 4 && fits(quint64(1) << info);
            break;
        case 0x2: // real of 4 or 8 bytes
            c.ok = (info == 2 || info == 3) && fits(quint64(1) << info);
            break;
        case 0x3: // date
            c.ok = info == 3 && fits(8);
            break;
        case 0x4: // data
        case 0x5: // ASCII string
            c.ok = readLength(&length) && fits(length);
            break;
        case 0x6: // UTF-16 string
            c.ok = readLength(&length) && length <= (tableOffset - pos) / 2;
            break;
        case 0x8: // UID
            c.ok = info <= 7 && fits(quint64(info) + 1);
            break;
        case 0xA:   // array
        case 0xC:   // set
        case 0xD: { // dictionary: keys, then values
            const quint64 refs = kind == 0xD ? 2 : 1;
            c.ok = readLength(&length) && length <= (tableOffset - pos) / quint64(refSize) / refs;
            if (c.ok) {
                c.first = pos;
                c.count = length * refs;
            }
            break;
        }
        default:
            c.ok = false;
            break;
        }
        return c;
    };

    // Depth and expanded size of every node, depth-first without recursion. A node met again while
    // it is still open is a cycle.
    enum : uchar { Unseen, Open, Done };
    std::vector<uchar> state(count, Unseen);
    std::vector<quint32> depth(count, 0);
    std::vector<quint64> expanded(count, 0);
    // A real file expands to about one node per reference, and references take at least a byte.
    const quint64 maxExpanded = 16 * n + 65536;

    struct Frame {
        quint64 index;
        Children children;
        quint64 next = 0;
        quint32 depth = 0;
        quint64 expanded = 1;
    };
    std::vector<Frame> stack;
    auto open = [&](quint64 index) -> bool {
        Children c = childrenOf(index);
        if (!c.ok) {
            *why = QStringLiteral("binary property list has a damaged object");
            return false;
        }
        if (stack.size() >= size_t(kMaxPlistDepth)) {
            *why = QStringLiteral("property list nested too deeply");
            return false;
        }
        state[index] = Open;
        stack.push_back(Frame{index, c});
        return true;
    };
    if (!open(rootIndex))
        return false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.children.count) {
            const quint64 child =
                readBigEndian(bytes + frame.children.first + frame.next * quint64(refSize), refSize);
            ++frame.next;
            if (child >= count) {
                *why = QStringLiteral("binary property list refers to a missing object");
                return false;
            }
            if (state[child] == Open) {
                *why = QStringLiteral("binary property list contains itself");
                return false;
            }
            if (state[child] == Unseen) {
                if (!open(child))
                    return false;
                continue;
            }
            frame.depth = std::max(frame.depth, depth[child]);
            frame.expanded += expanded[child];
            if (frame.expanded > maxExpanded) {
                *why = QStringLiteral("binary property list expands too much");
                return false;
            }
            continue;
        }
        const Frame done = frame;
        stack.pop_back();
        state[done.index] = Done;
        depth[done.index] = done.depth + 1;
        expanded[done.index] = done.expanded;
        if (!stack.empty()) {
            Frame& parent = stack.back();
            parent.depth = std::max(parent.depth, depth[done.index]);
            parent.expanded += done.expanded;
            if (parent.expanded > maxExpanded) {
                *why = QStringLiteral("binary property list expands too much");
                return false;
            }
        }
    }
    return true;
}

// XML: counts the nesting of <array> and <dict> and insists on well-formed tags for them, skipping
// comments, CDATA, processing instructions and declarations.
bool checkXmlPlist(const QByteArray& data, QString* why) {
    const char* p = data.constData();
    const qsizetype n = data.size();
    std::vector<bool> open; // true: dict, false: array
    auto skipPast = [&](qsizetype from, const char* end) {
        const qsizetype at = data.indexOf(end, from);
        return at < 0 ? n : at + qsizetype(std::strlen(end));
    };
    auto isNameChar = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    qsizetype i = 0;
    while ((i = data.indexOf('<', i)) >= 0) {
        const QByteArray rest = QByteArray::fromRawData(p + i, n - i);
        if (rest.startsWith("<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (rest.startsWith("<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (rest.startsWith("<?")) {
            i = skipPast(i + 2, "?>");
        } else if (rest.startsWith("<!")) {
            i = skipPast(i + 2, ">");
        } else {
            const bool closing = rest.startsWith("</");
            qsizetype j = i + (closing ? 2 : 1);
            const qsizetype nameStart = j;
            while (j < n && isNameChar(p[j]))
                ++j;
            const QByteArray name = QByteArray::fromRawData(p + nameStart, j - nameStart);
            if (name == "array" || name == "dict") {
                while (j < n && (p[j] == ' ' || p[j] == '\t' || p[j] == '\r' || p[j] == '\n'))
                    ++j;
                const bool selfClosing = !closing && j + 1 < n && p[j] == '/' && p[j + 1] == '>';
                if (!selfClosing && (j >= n || p[j] != '>')) {
                    *why = QStringLiteral("malformed XML property list");
                    return false;
                }
                const bool isDict = name == "dict";
                if (closing) {
                    if (open.empty() || open.back() != isDict) {
                        *why = QStringLiteral("malformed XML property list");
                        return false;
                    }
                    open.pop_back();
                } else if (!selfClosing) {
                    open.push_back(isDict);
                    if (open.size() > size_t(kMaxPlistDepth)) {
                        *why = QStringLiteral("property list nested too deeply");
                        return false;
                    }
                }
            }
            i = j;
        }
        if (i >= n)
            break;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

struct PlistHolder {
    plist_t node = nullptr;
    ~PlistHolder() {
        if (node)
            plist_free(node);
    }
};

QByteArray escapedKey(const QString& key) {
    QByteArray utf8 = key.toUtf8();
    if (utf8.startsWith('$'))
        utf8.prepend('$');
    return utf8;
}

QString stringOf(plist_t node) {
    uint64_t length = 0;
    const char* s = plist_get_string_ptr(node, &length);
    return s ? QString::fromUtf8(s, qsizetype(length)) : QString(QLatin1String(""));
}

QByteArray dataOf(plist_t node) {
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(node, &length);
    return bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray("");
}

bool isString(plist_t node, const char* value) {
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return false;
    uint64_t length = 0;
    const char* s = plist_get_string_ptr(node, &length);
    return s && length == std::strlen(value) && std::memcmp(s, value, length) == 0;
}

// A reference: a UID node in binary archives, {"CF$UID": n} in XML ones (libplist does not
// convert those).
bool uidOf(plist_t node, quint64* uid) {
    if (!node)
        return false;
    if (plist_get_node_type(node) == PLIST_UID) {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        *uid = v;
        return true;
    }
    if (plist_get_node_type(node) == PLIST_DICT && plist_dict_get_size(node) == 1) {
        plist_t value = plist_dict_get_item(node, "CF$UID");
        if (value && plist_get_node_type(value) == PLIST_UINT) {
            uint64_t v = 0;
            plist_get_uint_val(value, &v);
            *uid = v;
            return true;
        }
    }
    return false;
}

// Inline scalar values (stored in $objects or directly in an object's dictionary).
bool scalarOf(plist_t node, ArchiveValue* value) {
    switch (plist_get_node_type(node)) {
    case PLIST_STRING:
        *value = ArchiveValue(stringOf(node));
        return true;
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        *value = ArchiveValue(qint64(v));
        return true;
    }
    case PLIST_REAL: {
        double r = 0;
        plist_get_real_val(node, &r);
        *value = ArchiveValue(r);
        return true;
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        *value = ArchiveValue(b != 0);
        return true;
    }
    case PLIST_DATA:
        *value = ArchiveValue(dataOf(node));
        return true;
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        *value = ArchiveValue(PropertyList::fromReferenceTime(double(sec) + double(usec) / 1e6));
        return true;
    }
    default:
        return false;
    }
}

enum class BuiltIn { None, Array, Set, OrderedSet, Dictionary, Date, String, Data, Null };

struct BuiltInClass {
    BuiltIn kind;
    bool isMutable;
};

const QHash<QString, BuiltInClass>& builtInClasses() {
    static const QHash<QString, BuiltInClass> classes{
        {QStringLiteral("NSArray"), {BuiltIn::Array, false}},
        {QStringLiteral("NSMutableArray"), {BuiltIn::Array, true}},
        {QStringLiteral("NSSet"), {BuiltIn::Set, false}},
        {QStringLiteral("NSMutableSet"), {BuiltIn::Set, true}},
        {QStringLiteral("NSOrderedSet"), {BuiltIn::OrderedSet, false}},
        {QStringLiteral("NSMutableOrderedSet"), {BuiltIn::OrderedSet, true}},
        {QStringLiteral("NSDictionary"), {BuiltIn::Dictionary, false}},
        {QStringLiteral("NSMutableDictionary"), {BuiltIn::Dictionary, true}},
        {QStringLiteral("NSDate"), {BuiltIn::Date, false}},
        {QStringLiteral("NSString"), {BuiltIn::String, false}},
        {QStringLiteral("NSMutableString"), {BuiltIn::String, true}},
        {QStringLiteral("NSData"), {BuiltIn::Data, false}},
        {QStringLiteral("NSMutableData"), {BuiltIn::Data, true}},
        {QStringLiteral("NSNull"), {BuiltIn::Null, false}},
        // Reserved names, never decoded from a dictionary: numbers are stored as plain values, and
        // NSObject ends every class chain. No model class may take them.
        {QStringLiteral("NSNumber"), {BuiltIn::None, false}},
        {QStringLiteral("NSObject"), {BuiltIn::None, false}},
    };
    return classes;
}

} // namespace

// ---------------------------------------------------------------------------------------------

bool KeyedUnarchiver::ClassRegistry::registerClass(const QString& className, Factory factory) {
    if (!factory || className.isEmpty() || isBuiltInClassName(className))
        return false;
    factories.insert(className, std::move(factory));
    return true;
}

bool KeyedUnarchiver::isBuiltInClassName(const QString& className) {
    return builtInClasses().contains(className);
}

struct KeyedUnarchiver::Private {
    const ClassRegistry& registry;
    KeyedUnarchiver* owner = nullptr;
    plist_t objects = nullptr; // the "$objects" array, owned by the parsed root
    quint64 count = 0;

    enum : uchar { Unseen, Open, Done };
    std::vector<uchar> state;
    std::vector<ArchiveValue> decoded;
    QHash<quint64, QString> classNames;

    std::vector<plist_t> contexts; // dictionaries of the objects being decoded, innermost last
    QStringList contextClasses;
    int depth = 0;
    QString failure;

    explicit Private(const ClassRegistry& r) : registry(r) {}

    bool failed() const { return !failure.isEmpty(); }
    void fail(const QString& reason) {
        if (failure.isEmpty())
            failure = reason;
    }

    plist_t lookup(const QString& key) const {
        if (failed() || contexts.empty())
            return nullptr;
        return plist_dict_get_item(contexts.back(), escapedKey(key).constData());
    }

    // The value of a key as stored: a reference is followed, a scalar taken as it is; anything
    // else reads as nothing.
    ArchiveValue valueOf(plist_t node) {
        if (!node)
            return {};
        quint64 uid = 0;
        if (uidOf(node, &uid))
            return resolve(uid);
        ArchiveValue value;
        if (scalarOf(node, &value))
            return value;
        return {};
    }

    QString className(plist_t entry, quint64 objectIndex) {
        quint64 classUID = 0;
        if (!uidOf(plist_dict_get_item(entry, "$class"), &classUID)) {
            fail(QStringLiteral("object %1 has no class").arg(objectIndex));
            return {};
        }
        if (auto it = classNames.constFind(classUID); it != classNames.cend())
            return it.value();
        if (classUID == 0 || classUID >= count) {
            fail(QStringLiteral("object %1 refers to class %2, which is out of range")
                     .arg(objectIndex)
                     .arg(classUID));
            return {};
        }
        plist_t classEntry = plist_array_get_item(objects, uint32_t(classUID));
        plist_t name = plist_get_node_type(classEntry) == PLIST_DICT
                           ? plist_dict_get_item(classEntry, "$classname")
                           : nullptr;
        if (!name || plist_get_node_type(name) != PLIST_STRING || stringOf(name).isEmpty()) {
            fail(QStringLiteral("object %1 is not a class description").arg(classUID));
            return {};
        }
        const QString result = stringOf(name);
        classNames.insert(classUID, result);
        return result;
    }

    // The references of a collection's array, each must be a reference.
    bool references(plist_t entry, const char* key, std::vector<quint64>* uids, quint64 objectIndex) {
        plist_t array = plist_dict_get_item(entry, key);
        if (!array || plist_get_node_type(array) != PLIST_ARRAY) {
            fail(QStringLiteral("collection %1 has no %2 array").arg(objectIndex).arg(QLatin1String(key)));
            return false;
        }
        const uint32_t n = plist_array_get_size(array);
        uids->reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            quint64 uid = 0;
            if (!uidOf(plist_array_get_item(array, i), &uid)) {
                fail(QStringLiteral("collection %1 holds a value that is not a reference").arg(objectIndex));
                return false;
            }
            uids->push_back(uid);
        }
        return true;
    }

    ArchiveValue decodeBuiltIn(const BuiltInClass& cls, const QString& name, plist_t entry, quint64 index) {
        const auto mutability =
            cls.isMutable ? ArchiveValue::Mutability::Mutable : ArchiveValue::Mutability::Immutable;
        switch (cls.kind) {
        case BuiltIn::Array:
        case BuiltIn::Set:
        case BuiltIn::OrderedSet: {
            std::vector<quint64> uids;
            if (!references(entry, "NS.objects", &uids, index))
                return {};
            QList<ArchiveValue> elements;
            elements.reserve(qsizetype(uids.size()));
            for (quint64 uid : uids) {
                elements.append(resolve(uid));
                if (failed())
                    return {};
            }
            // Sets keep the archive's order; only the array class remembers mutability.
            return ArchiveValue(elements, cls.kind == BuiltIn::Array ? mutability
                                                                     : ArchiveValue::Mutability::Immutable);
        }
        case BuiltIn::Dictionary: {
            std::vector<quint64> keyUIDs, valueUIDs;
            if (!references(entry, "NS.keys", &keyUIDs, index) ||
                !references(entry, "NS.objects", &valueUIDs, index))
                return {};
            if (keyUIDs.size() != valueUIDs.size()) {
                fail(QStringLiteral("dictionary %1 has %2 keys but %3 values")
                         .arg(index)
                         .arg(keyUIDs.size())
                         .arg(valueUIDs.size()));
                return {};
            }
            ArchiveDictionary entries;
            for (size_t i = 0; i < keyUIDs.size(); ++i) {
                const ArchiveValue key = resolve(keyUIDs[i]);
                if (failed())
                    return {};
                if (!key.isString()) {
                    fail(QStringLiteral("dictionary %1 has a key that is not a string").arg(index));
                    return {};
                }
                const ArchiveValue value = resolve(valueUIDs[i]);
                if (failed())
                    return {};
                entries.insert(key.toString(), value);
            }
            return ArchiveValue(entries, mutability);
        }
        case BuiltIn::Date: {
            plist_t time = plist_dict_get_item(entry, "NS.time");
            double seconds = 0;
            if (time && plist_get_node_type(time) == PLIST_REAL) {
                plist_get_real_val(time, &seconds);
            } else if (time && plist_get_node_type(time) == PLIST_UINT) {
                uint64_t v = 0;
                plist_get_uint_val(time, &v);
                seconds = double(qint64(v));
            } else {
                fail(QStringLiteral("date %1 has no time").arg(index));
                return {};
            }
            // About ±3 million years: beyond it the conversion to milliseconds would overflow.
            if (!std::isfinite(seconds) || std::fabs(seconds) > 1e14) {
                fail(QStringLiteral("date %1 is out of range").arg(index));
                return {};
            }
            return ArchiveValue(PropertyList::fromReferenceTime(seconds));
        }
        case BuiltIn::String: {
            plist_t string = plist_dict_get_item(entry, "NS.string");
            if (string && plist_get_node_type(string) == PLIST_STRING)
                return ArchiveValue(stringOf(string));
            plist_t bytes = plist_dict_get_item(entry, "NS.bytes");
            if (bytes && plist_get_node_type(bytes) == PLIST_DATA)
                return ArchiveValue(QString::fromUtf8(dataOf(bytes)));
            fail(QStringLiteral("string %1 has no characters").arg(index));
            return {};
        }
        case BuiltIn::Data: {
            for (const char* key : {"NS.data", "NS.bytes"}) {
                plist_t bytes = plist_dict_get_item(entry, key);
                if (bytes && plist_get_node_type(bytes) == PLIST_DATA)
                    return ArchiveValue(dataOf(bytes));
            }
            fail(QStringLiteral("data object %1 has no bytes").arg(index));
            return {};
        }
        case BuiltIn::Null:
            return {};
        case BuiltIn::None:
            break;
        }
        fail(QStringLiteral("cannot decode object of class (%1)").arg(name));
        return {};
    }

    ArchiveValue decodeRegistered(const Factory& factory, const QString& name, plist_t entry) {
        contexts.push_back(entry);
        contextClasses.append(name);
        std::shared_ptr<KeyedCoding> object;
        try {
            object = factory(*owner);
        } catch (const std::exception& e) {
            fail(QStringLiteral("decoding %1 failed: %2").arg(name, QString::fromLocal8Bit(e.what())));
        } catch (...) {
            fail(QStringLiteral("decoding %1 failed").arg(name));
        }
        contextClasses.removeLast();
        contexts.pop_back();
        return failed() ? ArchiveValue() : ArchiveValue(object);
    }

    ArchiveValue resolve(quint64 uid) {
        if (failed() || uid == 0)
            return {};
        if (uid >= count) {
            fail(QStringLiteral("reference %1 is out of range (%2 objects)").arg(uid).arg(count));
            return {};
        }
        if (state[uid] == Done)
            return decoded[uid];
        if (state[uid] == Open) {
            fail(QStringLiteral("object %1 refers to itself").arg(uid));
            return {};
        }

        plist_t entry = plist_array_get_item(objects, uint32_t(uid));
        ArchiveValue value;
        if (scalarOf(entry, &value)) {
            state[uid] = Done;
            decoded[uid] = value;
            return value;
        }
        if (plist_get_node_type(entry) != PLIST_DICT || plist_dict_get_item(entry, "CF$UID")) {
            fail(QStringLiteral("object %1 is neither a value nor an object").arg(uid));
            return {};
        }
        const QString name = className(entry, uid);
        if (failed())
            return {};
        if (depth >= kMaxNestingDepth) {
            fail(QStringLiteral("objects are nested more than %1 levels deep").arg(kMaxNestingDepth));
            return {};
        }

        ++depth;
        state[uid] = Open;
        if (auto it = builtInClasses().constFind(name); it != builtInClasses().cend())
            value = decodeBuiltIn(it.value(), name, entry, uid);
        else if (const Factory factory = registry.factory(name))
            value = decodeRegistered(factory, name, entry);
        else
            fail(QStringLiteral("cannot decode object of class (%1)").arg(name));
        --depth;
        if (failed())
            return {};
        state[uid] = Done;
        decoded[uid] = value;
        return value;
    }
};

KeyedUnarchiver::KeyedUnarchiver(const ClassRegistry& registry) : d(std::make_unique<Private>(registry)) {
    d->owner = this;
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

namespace {

Error corruptError(const QString& reason) {
    QVariantMap info;
    info.insert(Error::LocalizedDescriptionKey,
                QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
    info.insert(QStringLiteral("NSDebugDescription"), reason);
    return Error(Error::CocoaDomain, KeyedUnarchiver::kCorruptErrorCode, info);
}

} // namespace

ArchiveValue KeyedUnarchiver::unarchiveObjectWithData(const QByteArray& data, const ClassRegistry& registry,
                                                      Error* error) {
    auto failWith = [&](const QString& reason) {
        if (error)
            *error = corruptError(reason);
        return ArchiveValue();
    };
    if (error)
        *error = Error();
    if (data.isEmpty())
        return failWith(QStringLiteral("no data"));
    if (quint64(data.size()) > quint64(std::numeric_limits<int32_t>::max()))
        return failWith(QStringLiteral("data too large"));

    QString why;
    const bool binary = data.startsWith("bplist00");
    if (!(binary ? checkBinaryPlist(data, &why) : checkXmlPlist(data, &why)))
        return failWith(why);

    PlistHolder root;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root.node);
    if (!root.node)
        return failWith(QStringLiteral("not a property list"));
    if (plist_get_node_type(root.node) != PLIST_DICT)
        return failWith(QStringLiteral("not a keyed archive: the root is not a dictionary"));
    if (!isString(plist_dict_get_item(root.node, "$archiver"), "NSKeyedArchiver"))
        return failWith(QStringLiteral("not a keyed archive: no \"$archiver\""));
    plist_t version = plist_dict_get_item(root.node, "$version");
    uint64_t versionValue = 0;
    if (version && plist_get_node_type(version) == PLIST_UINT)
        plist_get_uint_val(version, &versionValue);
    if (versionValue != 100000)
        return failWith(QStringLiteral("unsupported keyed archive version"));
    plist_t objects = plist_dict_get_item(root.node, "$objects");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || plist_array_get_size(objects) == 0 ||
        !isString(plist_array_get_item(objects, 0), "$null"))
        return failWith(QStringLiteral("keyed archive has no object table"));
    plist_t top = plist_dict_get_item(root.node, "$top");
    if (!top || plist_get_node_type(top) != PLIST_DICT)
        return failWith(QStringLiteral("keyed archive has no \"$top\""));
    quint64 rootUID = 0;
    if (!uidOf(plist_dict_get_item(top, "root"), &rootUID))
        return failWith(QStringLiteral("keyed archive has no root object"));

    KeyedUnarchiver unarchiver(registry);
    Private& p = *unarchiver.d;
    p.objects = objects;
    p.count = plist_array_get_size(objects);
    p.state.assign(size_t(p.count), Private::Unseen);
    p.decoded.resize(size_t(p.count));
    p.contexts.push_back(top);
    ArchiveValue result = p.resolve(rootUID);
    if (p.failed())
        return failWith(p.failure);
    return result;
}

bool KeyedUnarchiver::containsValue(const QString& key) const {
    return d->lookup(key) != nullptr;
}

ArchiveValue KeyedUnarchiver::decodeObject(const QString& key) {
    return d->valueOf(d->lookup(key));
}

QString KeyedUnarchiver::decodeString(const QString& key) {
    return decodeObject(key).toString();
}
QByteArray KeyedUnarchiver::decodeData(const QString& key) {
    return decodeObject(key).toData();
}
QDateTime KeyedUnarchiver::decodeDate(const QString& key) {
    return decodeObject(key).toDate();
}
bool KeyedUnarchiver::decodeBool(const QString& key) {
    return decodeObject(key).toBool();
}
qint64 KeyedUnarchiver::decodeInteger(const QString& key) {
    return decodeObject(key).toInteger();
}
double KeyedUnarchiver::decodeDouble(const QString& key) {
    return decodeObject(key).toDouble();
}

QString KeyedUnarchiver::decodingClassName() const {
    return d->contextClasses.isEmpty() ? QString() : d->contextClasses.last();
}

} // namespace platform
