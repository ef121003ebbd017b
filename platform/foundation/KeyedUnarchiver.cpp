/*
 * Rebuilds values from a keyed archive, starting at the "root" reference in "$top".
 * unarchiveObjectWithData() checks the raw bytes, parses them, validates the archive's header and
 * then calls resolve(), which decodes table entries on demand and remembers the results.
 * Collections recurse directly, while registered classes go through a factory that calls back into
 * the decode functions for the entry on top of the context stack. The first failure is kept and
 * makes later lookups answer nothing, so the recursion unwinds and the caller gets a null value
 * and an error.
 */
#include "platform/foundation/KeyedUnarchiver.h"

#include "platform/foundation/PlistStructureCheck.h"
#include "platform/foundation/PropertyList.h"

#include <QSet>

#include <plist/plist.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// ---------------------------------------------------------------------------------------------

struct PlistHolder {
    // Owns the parsed tree; the nodes used during decoding are borrowed from it, so it must
    // outlive the unarchiver.
    plist_t node = nullptr;
    ~PlistHolder() {
        if (node)
            plist_free(node);
    }
};

// Must mirror the archiver's escaping: a coder key "$x" is stored, and therefore looked up, as
// "$$x".
QByteArray escapedKey(const QString& key) {
    QByteArray utf8 = key.toUtf8();
    if (utf8.startsWith('$'))
        utf8.prepend('$');
    return utf8;
}

// Falls back to an empty string that is not null, because a null string would become a null value
// in ArchiveValue.
QString stringOf(plist_t node) {
    uint64_t length = 0;
    const char* s = plist_get_string_ptr(node, &length);
    return s ? QString::fromUtf8(s, qsizetype(length)) : QString(QLatin1String(""));
}

// As in stringOf(), empty bytes must stay distinct from null bytes.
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
    // Checking the length first keeps memcmp() within both strings and rejects a value that merely
    // starts with the expected text.
    return s && length == std::strlen(value) && std::memcmp(s, value, length) == 0;
}

// A reference: a UID node in binary archives, {"CF$UID": n} in XML ones (libplist does not
// convert those).
bool uidOf(plist_t node, quint64* uid) {
    // Accepting null lets callers pass the result of a key lookup directly; a missing key then
    // counts as "not a reference". On false, *uid is left unchanged.
    if (!node)
        return false;
    if (plist_get_node_type(node) == PLIST_UID) {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        *uid = v;
        return true;
    }
    // The dictionary must hold exactly this one key, so an object with further keys is not taken
    // for a reference.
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
        // The 64 bits are reinterpreted as signed: 2^64 - 1 is read as -1.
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
        // Both parts are joined into fractional seconds: 10 s and 500000 µs give 10.5.
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        *value = ArchiveValue(PropertyList::fromReferenceTime(double(sec) + double(usec) / 1e6));
        return true;
    }
    // References, arrays and dictionaries land here and leave *value unchanged; the caller decides
    // what they mean.
    default:
        return false;
    }
}

// None marks a name that is reserved but cannot be decoded; Set and OrderedSet share the array's
// decoding path.
enum class BuiltIn { None, Array, Set, OrderedSet, Dictionary, Date, String, Data, Null };

struct BuiltInClass {
    BuiltIn kind;
    bool isMutable;
};

// Built once and never changed afterwards, so classOf() can keep pointers to its values.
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
    // Built-in names are refused because classOf() consults the built-in table first, and a
    // factory under such a name would never run.
    if (!factory || className.isEmpty() || isBuiltInClassName(className))
        return false;
    factories.insert(className, std::move(factory));
    return true;
}

bool KeyedUnarchiver::isBuiltInClassName(const QString& className) {
    return builtInClasses().contains(className);
}

// State of one decoding run. `state` and `decoded` are indexed by UID and must have `count`
// elements before resolve() is called.
struct KeyedUnarchiver::Private {
    // Held by reference, so the registry must live as long as the unarchiver.
    const ClassRegistry& registry;
    KeyedUnarchiver* owner = nullptr;
    plist_t objects = nullptr; // the "$objects" array, owned by the parsed root
    quint64 count = 0;

    // An entry is Open while its contents are being decoded, and meeting it again in that state
    // reveals a cycle. Plain values go straight from Unseen to Done.
    enum : uchar { Unseen, Open, Done };
    std::vector<uchar> state;
    // An element is meaningful only once its state is Done. Further references to the same UID
    // then get this value without decoding it again.
    std::vector<ArchiveValue> decoded;
    // Each class entry of the archive resolved once: its name, and the built-in class or the
    // registered factory that decodes its objects (an archive names a handful of classes for
    // many objects).
    struct ResolvedClass {
        QString name;
        const BuiltInClass* builtIn = nullptr;
        Factory factory;
    };
    std::unordered_map<quint64, ResolvedClass> classes; // nodes stay where they are: pointers are kept

    // The bottom element is "$top"; decodeRegistered() pushes and pops the others.
    std::vector<plist_t> contexts; // dictionaries of the objects being decoded, innermost last
    QStringList contextClasses;
    int depth = 0;
    QString failure;

    explicit Private(const ClassRegistry& r) : registry(r) {}

    bool failed() const { return !failure.isEmpty(); }
    // Keeps the first reason, so errors that follow while unwinding do not hide the cause.
    void fail(const QString& reason) {
        if (failure.isEmpty())
            failure = reason;
    }

    plist_t lookup(const QString& key) const {
        // After a failure, a factory that carries on simply finds no keys.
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

    // Answers null exactly when it has recorded a failure. The pointer stays valid for the whole
    // run, even when decoding nested objects adds more classes.
    const ResolvedClass* classOf(plist_t entry, quint64 objectIndex) {
        quint64 classUID = 0;
        if (!uidOf(plist_dict_get_item(entry, "$class"), &classUID)) {
            fail(QStringLiteral("object %1 has no class").arg(objectIndex));
            return {};
        }
        // Only entries that passed the checks below are stored, so a hit needs no range test.
        if (auto it = classes.find(classUID); it != classes.end())
            return &it->second;
        // 0 is "$null" and can never be a class description.
        if (classUID == 0 || classUID >= count) {
            fail(QStringLiteral("object %1 refers to class %2, which is out of range")
                     .arg(objectIndex)
                     .arg(classUID));
            return {};
        }
        // The narrowing loses nothing: classUID is below `count`, which came from a 32-bit array
        // size.
        plist_t classEntry = plist_array_get_item(objects, uint32_t(classUID));
        plist_t name = plist_get_node_type(classEntry) == PLIST_DICT
                           ? plist_dict_get_item(classEntry, "$classname")
                           : nullptr;
        // Only "$classname" decides how an object is decoded; the ancestors listed in "$classes"
        // are not consulted.
        if (!name || plist_get_node_type(name) != PLIST_STRING || stringOf(name).isEmpty()) {
            fail(QStringLiteral("object %1 is not a class description").arg(classUID));
            return {};
        }
        ResolvedClass resolved;
        resolved.name = stringOf(name);
        // When neither table knows the name, both fields stay empty and resolve() reports the
        // failure.
        if (auto it = builtInClasses().constFind(resolved.name); it != builtInClasses().cend())
            resolved.builtIn = &it.value();
        else
            resolved.factory = registry.factory(resolved.name);
        return &classes.emplace(classUID, std::move(resolved)).first->second;
    }

    // The references of a collection's array, each must be a reference.
    bool references(plist_t entry, const char* key, std::vector<quint64>* uids, quint64 objectIndex) {
        // Collects the UIDs without following them; resolve() checks their range later.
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
        // Only arrays and dictionaries below make use of this.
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
                // A null result alone proves nothing, since a null element is legitimate; only
                // failed() tells the two apart.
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
            // Keys and values are paired by position, so lists of unequal length cannot be matched
            // up.
            if (keyUIDs.size() != valueUIDs.size()) {
                fail(QStringLiteral("dictionary %1 has %2 keys but %3 values")
                         .arg(index)
                         .arg(keyUIDs.size())
                         .arg(valueUIDs.size()));
                return {};
            }
            ArchiveDictionary entries;
            for (size_t i = 0; i < keyUIDs.size(); ++i) {
                // Keys are references too, and are resolved before their type can be checked.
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
            // The time may be stored as a real or as a whole number; integers are read as signed,
            // so dates before the reference date work in both forms.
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
                // The limit of 1e14 seconds is 1e17 milliseconds, still well within a signed
                // 64-bit count. NaN would pass the fabs() comparison, hence the separate finite
                // test.
                fail(QStringLiteral("date %1 is out of range").arg(index));
                return {};
            }
            return ArchiveValue(PropertyList::fromReferenceTime(seconds));
        }
        case BuiltIn::String: {
            // "NS.string" takes precedence. "NS.bytes" is the form the archiver writes for strings
            // containing U+0000.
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
            // Either key is accepted, "NS.data" first; one holding a node of another type is
            // passed over.
            for (const char* key : {"NS.data", "NS.bytes"}) {
                plist_t bytes = plist_dict_get_item(entry, key);
                if (bytes && plist_get_node_type(bytes) == PLIST_DATA)
                    return ArchiveValue(dataOf(bytes));
            }
            fail(QStringLiteral("data object %1 has no bytes").arg(index));
            return {};
        }
        // NSNull becomes a null value, the same answer that reference 0 gives.
        case BuiltIn::Null:
            return {};
        // Reserved names such as NSNumber leave the switch and fail below.
        case BuiltIn::None:
            break;
        }
        fail(QStringLiteral("cannot decode object of class (%1)").arg(name));
        return {};
    }

    ArchiveValue decodeRegistered(const Factory& factory, const QString& name, plist_t entry) {
        // Makes this entry the one the factory's decode calls read. No exception leaves the try
        // block below, so the pops run and the caller's context is restored.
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
        // The factory may return normally although a nested decode failed, so the recorded failure
        // decides rather than the object.
        return failed() ? ArchiveValue() : ArchiveValue(object);
    }

    // Follows one reference to its value, recursing through decodeBuiltIn() or decodeRegistered().
    // A null answer means reference 0, NSNull or a failure; check failed() to tell.
    ArchiveValue resolve(quint64 uid) {
        if (failed() || uid == 0)
            return {};
        // Must come before any indexing, since `state` and `decoded` hold `count` elements.
        if (uid >= count) {
            fail(QStringLiteral("reference %1 is out of range (%2 objects)").arg(uid).arg(count));
            return {};
        }
        if (state[uid] == Done)
            return decoded[uid];
        // If object 1 holds object 2 and that refers back to 1, entry 1 is still Open here and
        // decoding fails instead of recursing forever.
        if (state[uid] == Open) {
            fail(QStringLiteral("object %1 refers to itself").arg(uid));
            return {};
        }

        plist_t entry = plist_array_get_item(objects, uint32_t(uid));
        ArchiveValue value;
        // Plain values need no class and do not count towards the depth.
        if (scalarOf(entry, &value)) {
            state[uid] = Done;
            decoded[uid] = value;
            return value;
        }
        // A table entry that is itself a reference is refused, so references cannot form chains.
        if (plist_get_node_type(entry) != PLIST_DICT || plist_dict_get_item(entry, "CF$UID")) {
            fail(QStringLiteral("object %1 is neither a value nor an object").arg(uid));
            return {};
        }
        const ResolvedClass* resolved = classOf(entry, uid);
        if (failed() || !resolved)
            return {};
        const QString& name = resolved->name;
        // Bounds the recursion, including the part that runs through factories. The outermost
        // object enters with depth 0, so exactly kMaxNestingDepth levels are accepted.
        if (depth >= kMaxNestingDepth) {
            fail(QStringLiteral("objects are nested more than %1 levels deep").arg(kMaxNestingDepth));
            return {};
        }

        ++depth;
        // Must be set before the contents are decoded, or a cycle would not be noticed.
        state[uid] = Open;
        if (resolved->builtIn)
            value = decodeBuiltIn(*resolved->builtIn, name, entry, uid);
        else if (resolved->factory)
            value = decodeRegistered(resolved->factory, name, entry);
        else
            fail(QStringLiteral("cannot decode object of class (%1)").arg(name));
        --depth;
        // A failed entry stays Open and is not cached; that has no effect, as resolve() answers
        // nothing after a failure.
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

// The user sees one general message, while the specific reason goes under "NSDebugDescription".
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
    // `error` is optional. A null result can also be a valid archive of null, so only `error`
    // tells a caller which it was.
    auto failWith = [&](const QString& reason) {
        if (error)
            *error = corruptError(reason);
        return ArchiveValue();
    };
    // Cleared up front so that an error left from an earlier call is not mistaken for this one's.
    if (error)
        *error = Error();
    if (data.isEmpty())
        return failWith(QStringLiteral("no data"));
    // Keeps the size within the 32-bit length that plist_from_memory() takes below.
    if (quint64(data.size()) > quint64(std::numeric_limits<int32_t>::max()))
        return failWith(QStringLiteral("data too large"));

    QString why;
    // Runs on the raw bytes, before libplist builds a tree from them.
    if (!checkPropertyListStructure(data, &why))
        return failWith(why);

    // Declared before the unarchiver and therefore destroyed after it, as the unarchiver borrows
    // nodes from this tree.
    PlistHolder root;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root.node);
    if (!root.node)
        return failWith(QStringLiteral("not a property list"));
    if (plist_get_node_type(root.node) != PLIST_DICT)
        return failWith(QStringLiteral("not a keyed archive: the root is not a dictionary"));
    if (!isString(plist_dict_get_item(root.node, "$archiver"), "NSKeyedArchiver"))
        return failWith(QStringLiteral("not a keyed archive: no \"$archiver\""));
    plist_t version = plist_dict_get_item(root.node, "$version");
    // Stays 0 when the version is missing or not an integer, so those cases fail the same
    // comparison.
    uint64_t versionValue = 0;
    if (version && plist_get_node_type(version) == PLIST_UINT)
        plist_get_uint_val(version, &versionValue);
    if (versionValue != 100000)
        return failWith(QStringLiteral("unsupported keyed archive version"));
    plist_t objects = plist_dict_get_item(root.node, "$objects");
    // resolve() treats UID 0 as null without looking at the table, so slot 0 has to be "$null".
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || plist_array_get_size(objects) == 0 ||
        !isString(plist_array_get_item(objects, 0), "$null"))
        return failWith(QStringLiteral("keyed archive has no object table"));
    plist_t top = plist_dict_get_item(root.node, "$top");
    if (!top || plist_get_node_type(top) != PLIST_DICT)
        return failWith(QStringLiteral("keyed archive has no \"$top\""));
    quint64 rootUID = 0;
    // The root must be a reference; a value stored inline in "$top" is refused.
    if (!uidOf(plist_dict_get_item(top, "root"), &rootUID))
        return failWith(QStringLiteral("keyed archive has no root object"));

    KeyedUnarchiver unarchiver(registry);
    Private& p = *unarchiver.d;
    p.objects = objects;
    // The tables below are sized from this, and all of it must be in place before resolve()
    // starts.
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
    // True for a key that holds a null reference, although decodeObject() gives null for it. After
    // a failure it answers false.
    return d->lookup(key) != nullptr;
}

// A missing key gives a null value and records no failure.
ArchiveValue KeyedUnarchiver::decodeObject(const QString& key) {
    return d->valueOf(d->lookup(key));
}

// Like the typed functions below, leaves a missing key or a value of another type to
// ArchiveValue's conversion and reports no mismatch itself.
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

// Names the innermost object being decoded, so a factory registered under several names can tell
// which one it is serving. Empty outside any factory.
QString KeyedUnarchiver::decodingClassName() const {
    return d->contextClasses.isEmpty() ? QString() : d->contextClasses.last();
}

} // namespace platform
