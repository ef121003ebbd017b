/*
 * Flattens a graph of values into a numbered object table and writes it as a binary property list.
 * encodeObject() asks uidFor() for a table index, which recurses through collections and through
 * encodeWithCoder(), and set() stores the resulting reference in the innermost open dictionary.
 * Repeated strings, numbers, classes and objects are found again through hash tables. The first
 * call to encodedData() ends encoding and moves the collected nodes into the final tree, so it
 * must come after the encode calls.
 */
#include "platform/foundation/KeyedArchiver.h"

#include "platform/foundation/PropertyList.h"

#include <QHash>

#include <plist/plist.h>

#include <cstring>
#include <exception>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Deeper graphs are refused; the unarchiver accepts the same depth, so whatever we write we can
// read back.
constexpr int kMaxNestingDepth = 256;

const QString kNSObject = QStringLiteral("NSObject");

// Sole owner of a plist tree, freed at scope end. Copying is deleted because two owners would free
// the same tree twice.
struct PlistNode {
    plist_t node = nullptr;
    PlistNode() = default;
    explicit PlistNode(plist_t n) : node(n) {}
    PlistNode(const PlistNode&) = delete;
    PlistNode& operator=(const PlistNode&) = delete;
    ~PlistNode() {
        if (node)
            plist_free(node);
    }
    plist_t release() { return std::exchange(node, nullptr); }
};

// Keys the archive itself uses start with "$"; a coder key that does too gets one more "$" so
// the two can never meet.
QByteArray escapedKey(const QString& key) {
    // For example "name" stays "name", "$class" becomes "$$class" and "$$x" becomes "$$$x", so
    // distinct keys stay distinct.
    QByteArray utf8 = key.toUtf8();
    if (utf8.startsWith('$'))
        utf8.prepend('$');
    return utf8;
}

// The node is built from a NUL-terminated string, so text after an embedded U+0000 would be lost;
// stringUID() handles such strings separately.
plist_t newString(const QString& string) {
    return plist_new_string(string.toUtf8().constData());
}

} // namespace

struct KeyedArchiver::Private {
    // The position in this vector is the UID, so entries must never be removed or reordered.
    std::vector<plist_t> objects; // owned; index 0 is "$null"; a slot stays null while reserved
    // Owned here until encodedData() moves it into the final tree.
    plist_t top = plist_new_dict();
    // These pointers are borrowed: each dictionary belongs to `top` or ends up in `objects`.
    std::vector<plist_t> contexts; // the dictionaries being filled, innermost last

    // Keyed by address, so two equal but separate objects get separate entries.
    QHash<const KeyedCoding*, quint64> objectUIDs;
    // Keeps every archived object alive until the archive is done, so that an object made on the
    // fly inside encodeWithCoder cannot free its address for the next one, which would then be
    // mistaken for it.
    std::vector<std::shared_ptr<KeyedCoding>> retained;
    QHash<QString, quint64> stringUIDs;
    // The key pairs a kind with the value's bits. Integer 1 is (0, 1) and true is (2, 1), so they
    // do not share an entry although their bits agree.
    QHash<QPair<int, quint64>, quint64> numberUIDs;
    QHash<QString, quint64> classUIDs;
    // 0 means not created yet; it can serve as the marker because slot 0 is taken by "$null".
    quint64 nullObjectUID = 0;

    int depth = 0;
    bool finished = false;
    // Non-empty means encoding has failed; accepting() then refuses further values.
    QString failure;

    Private() {
        objects.push_back(plist_new_string("$null"));
        // The bottom context is never popped, so encode calls made outside any object write to
        // "$top".
        contexts.push_back(top);
    }
    ~Private() {
        // Nodes already moved out by encodedData() are null here, which prevents a second free.
        for (plist_t node : objects) {
            if (node)
                plist_free(node);
        }
        if (top)
            plist_free(top);
    }

    bool accepting() const { return !finished && failure.isEmpty(); }

    // Takes ownership of the node. The constructor has filled slot 0, so the first call answers 1.
    quint64 append(plist_t node) {
        objects.push_back(node);
        return quint64(objects.size() - 1);
    }
    quint64 reserve() { return append(nullptr); }
    void fill(quint64 uid, plist_t node) { objects[size_t(uid)] = node; }

    // Looks up by name alone, so the chain passed at the first use of a name is the one stored.
    // The dictionary takes over the nodes given to it.
    quint64 classUID(const QString& name, const QStringList& chain) {
        if (auto it = classUIDs.constFind(name); it != classUIDs.cend())
            return it.value();
        plist_t entry = plist_new_dict();
        plist_t classes = plist_new_array();
        for (const QString& c : chain)
            plist_array_append_item(classes, newString(c));
        plist_dict_set_item(entry, "$classes", classes);
        plist_dict_set_item(entry, "$classname", newString(name));
        const quint64 uid = append(entry);
        classUIDs.insert(name, uid);
        return uid;
    }

    // `name` must start with a two-letter prefix, which mid(2) cuts off: "NSArray" becomes
    // "NSMutableArray" with the chain NSMutableArray, NSArray, NSObject.
    quint64 builtInClassUID(const QString& name, bool isMutable = false) {
        if (!isMutable)
            return classUID(name, {name, kNSObject});
        const QString mutableName = QStringLiteral("NSMutable") + name.mid(2);
        return classUID(mutableName, {mutableName, name, kNSObject});
    }

    quint64 nullUID() {
        // NSArray and NSDictionary cannot hold a null reference; the platform stores NSNull.
        if (!nullObjectUID) {
            // Reserving first places NSNull before its class entry, which builtInClassUID() may
            // append.
            const quint64 uid = reserve();
            plist_t entry = plist_new_dict();
            plist_dict_set_item(entry, "$class", plist_new_uid(builtInClassUID(QStringLiteral("NSNull"))));
            fill(uid, entry);
            nullObjectUID = uid;
        }
        return nullObjectUID;
    }

    // `make` runs only when the pair is new, so no node is created for a number already stored.
    quint64 numberUID(int kind, quint64 bits, plist_t (*make)(quint64)) {
        const QPair<int, quint64> key(kind, bits);
        if (auto it = numberUIDs.constFind(key); it != numberUIDs.cend())
            return it.value();
        const quint64 uid = append(make(bits));
        numberUIDs.insert(key, uid);
        return uid;
    }

    quint64 stringUID(const QString& string) {
        if (auto it = stringUIDs.constFind(string); it != stringUIDs.cend())
            return it.value();
        quint64 uid = 0;
        if (string.contains(QChar(0))) {
            // A property-list string node cannot carry U+0000 through libplist, so such a string is
            // stored the way an NSString object archives its bytes.
            uid = reserve();
            // The byte array carries its length, so "a", U+0000, "b" is kept as three bytes.
            const QByteArray utf8 = string.toUtf8();
            plist_t entry = plist_new_dict();
            plist_dict_set_item(entry, "NS.bytes", plist_new_data(utf8.constData(), quint64(utf8.size())));
            plist_dict_set_item(entry, "$class", plist_new_uid(builtInClassUID(QStringLiteral("NSString"))));
            fill(uid, entry);
        } else {
            uid = append(newString(string));
        }
        stringUIDs.insert(string, uid);
        return uid;
    }

    // The reference under which `value` is stored, archiving it first when needed. Answers 0 (the
    // null reference) once encoding has failed.
    quint64 uidFor(const ArchiveValue& value) {
        // Containers already in progress still run to their end after a failure; their remaining
        // elements get 0, and encodedData() discards the result.
        if (!failure.isEmpty())
            return 0;
        // Leaf values are settled in this first switch without using up depth; the types that
        // break out need a dictionary entry and go on below.
        switch (value.type()) {
        case ArchiveValue::Type::Null:
            return 0;
        case ArchiveValue::Type::String:
            return stringUID(value.toString());
        case ArchiveValue::Type::Integer:
            return numberUID(0, quint64(value.toInteger()),
                             [](quint64 bits) { return plist_new_uint(bits); });
        case ArchiveValue::Type::Real: {
            const double real = value.toDouble();
            quint64 bits = 0;
            // Comparing bits instead of doubles keeps 0.0 and -0.0 apart and lets a NaN match an
            // identical NaN, which a comparison by value would never do.
            std::memcpy(&bits, &real, sizeof bits);
            return numberUID(1, bits, [](quint64 b) {
                double r = 0;
                std::memcpy(&r, &b, sizeof r);
                return plist_new_real(r);
            });
        }
        case ArchiveValue::Type::Bool:
            return numberUID(2, value.toBool() ? 1 : 0,
                             [](quint64 bits) { return plist_new_bool(bits ? 1 : 0); });
        // Bytes get a new entry at each use; there is no lookup table as for strings and numbers.
        case ArchiveValue::Type::Data: {
            const QByteArray bytes = value.toData();
            return append(plist_new_data(bytes.constData(), quint64(bytes.size())));
        }
        case ArchiveValue::Type::Date:
        case ArchiveValue::Type::Array:
        case ArchiveValue::Type::Dictionary:
        case ArchiveValue::Type::Object:
            break;
        }

        // Comes before the depth test, so a reference to an object already stored succeeds even at
        // the limit.
        if (value.isObject()) {
            if (auto it = objectUIDs.constFind(value.toObject().get()); it != objectUIDs.cend())
                return it.value();
        }
        // The outermost container enters with depth 0 and the 256th nested one with 255; the 257th
        // is refused.
        if (depth >= kMaxNestingDepth) {
            failure =
                QStringLiteral("the object graph is nested more than %1 levels deep").arg(kMaxNestingDepth);
            return 0;
        }
        ++depth;
        // The slot is taken before the contents so that the container precedes what it holds,
        // and an object that refers back to itself finds its own reference.
        const quint64 uid = reserve();
        // Filled in only at the end through fill(), by index, because nested appends may
        // reallocate `objects`.
        plist_t entry = nullptr;
        switch (value.type()) {
        case ArchiveValue::Type::Date:
            entry = plist_new_dict();
            plist_dict_set_item(entry, "NS.time",
                                plist_new_real(PropertyList::toReferenceTime(value.toDate())));
            plist_dict_set_item(entry, "$class", plist_new_uid(builtInClassUID(QStringLiteral("NSDate"))));
            break;
        case ArchiveValue::Type::Array: {
            std::vector<quint64> uids;
            // Archiving ["a", null] as the root gives the array UID 1, "a" 2, NSNull 3 and its
            // class 4. The references are therefore 2 and 3, and the NSArray class, added last,
            // gets 5.
            for (const ArchiveValue& element : value.toArray())
                uids.push_back(element.isNull() ? nullUID() : uidFor(element));
            plist_t refs = plist_new_array();
            for (quint64 ref : uids)
                plist_array_append_item(refs, plist_new_uid(ref));
            entry = plist_new_dict();
            plist_dict_set_item(entry, "NS.objects", refs);
            plist_dict_set_item(entry, "$class",
                                plist_new_uid(builtInClassUID(QStringLiteral("NSArray"), value.isMutable())));
            break;
        }
        case ArchiveValue::Type::Dictionary: {
            // The two lists run in parallel: the key at position i belongs to the value at
            // position i, and readers depend on that.
            std::vector<quint64> keyUIDs, valueUIDs;
            const ArchiveDictionary entries = value.toDictionary();
            for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
                keyUIDs.push_back(stringUID(it.key()));
                valueUIDs.push_back(it.value().isNull() ? nullUID() : uidFor(it.value()));
            }
            plist_t keys = plist_new_array();
            plist_t values = plist_new_array();
            for (size_t i = 0; i < keyUIDs.size(); ++i) {
                plist_array_append_item(keys, plist_new_uid(keyUIDs[i]));
                plist_array_append_item(values, plist_new_uid(valueUIDs[i]));
            }
            entry = plist_new_dict();
            plist_dict_set_item(entry, "NS.keys", keys);
            plist_dict_set_item(entry, "NS.objects", values);
            plist_dict_set_item(
                entry, "$class",
                plist_new_uid(builtInClassUID(QStringLiteral("NSDictionary"), value.isMutable())));
            break;
        }
        case ArchiveValue::Type::Object: {
            const auto object = value.toObject();
            // Recorded before encodeWithCoder() runs, since that call may reach the same object
            // again.
            objectUIDs.insert(object.get(), uid);
            retained.push_back(object);
            entry = plist_new_dict();
            // From here until pop_back(), the encode functions called on the archiver write into
            // this entry.
            contexts.push_back(entry);
            // Catching here keeps `contexts` and `depth` balanced and lets the reserved slot be
            // filled with a node that the destructor can free.
            try {
                object->encodeWithCoder(*owner);
            } catch (const std::exception& e) {
                failure = QStringLiteral("encoding %1 failed: %2")
                              .arg(object->archiveClassName(), QString::fromLocal8Bit(e.what()));
            } catch (...) {
                failure = QStringLiteral("encoding %1 failed").arg(object->archiveClassName());
            }
            contexts.pop_back();
            QStringList chain = object->archiveClassChain();
            if (chain.isEmpty())
                chain = QStringList{object->archiveClassName(), kNSObject};
            // Cannot overwrite a coder's key, because escapedKey() has turned a coder's own
            // "$class" into "$$class".
            plist_dict_set_item(entry, "$class", plist_new_uid(classUID(object->archiveClassName(), chain)));
            break;
        }
        default:
            break;
        }
        fill(uid, entry);
        --depth;
        return uid;
    }

    // Takes ownership of `node` in both cases: it goes into the current dictionary, or is freed
    // when values are no longer accepted.
    void set(const QString& key, plist_t node) {
        if (!accepting()) {
            plist_free(node);
            return;
        }
        plist_dict_set_item(contexts.back(), escapedKey(key).constData(), node);
    }

    KeyedArchiver* owner = nullptr;
};

KeyedArchiver::KeyedArchiver() : d(std::make_unique<Private>()) {
    // uidFor() passes this pointer to encodeWithCoder(), so it must be set before anything is
    // encoded.
    d->owner = this;
}
KeyedArchiver::~KeyedArchiver() = default;

QByteArray KeyedArchiver::archivedDataWithRootObject(const ArchiveValue& root, QString* error) {
    KeyedArchiver archiver;
    archiver.encodeObject(root, QStringLiteral("root"));
    return archiver.encodedData(error);
}

void KeyedArchiver::encodeObject(const ArchiveValue& value, const QString& key) {
    if (!d->accepting())
        return;
    // May fail while walking the graph; set() checks again and then frees the reference instead of
    // storing it.
    const quint64 uid = d->uidFor(value);
    d->set(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeBool(bool value, const QString& key) {
    d->set(key, plist_new_bool(value ? 1 : 0));
}

void KeyedArchiver::encodeInteger(qint64 value, const QString& key) {
    // Property-list integers are signed 64-bit; libplist takes the same bits unsigned.
    d->set(key, plist_new_uint(quint64(value)));
}

void KeyedArchiver::encodeDouble(double value, const QString& key) {
    d->set(key, plist_new_real(value));
}

QByteArray KeyedArchiver::encodedData(QString* error) {
    // A second call cannot succeed, because the first one may have moved the nodes away.
    if (d->finished) {
        if (error)
            *error = QStringLiteral("encoding has already finished");
        return {};
    }
    // Set before the failure check, so a failed call ends encoding as well.
    d->finished = true;
    if (!d->failure.isEmpty()) {
        if (error)
            *error = d->failure;
        return {};
    }

    // Owns the whole tree from here on, including what is moved in below, and frees it on return.
    PlistNode root(plist_new_dict());
    plist_dict_set_item(root.node, "$version", plist_new_uint(100000));
    plist_dict_set_item(root.node, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(root.node, "$top", std::exchange(d->top, nullptr));
    plist_t objects = plist_new_array();
    // Appending in vector order makes the array positions equal the UIDs already handed out.
    // Clearing each slot tells the destructor that the node has a new owner.
    for (plist_t& node : d->objects)
        plist_array_append_item(objects, std::exchange(node, nullptr));
    plist_dict_set_item(root.node, "$objects", objects);

    // If the conversion yields nothing, the initial null and 0 make an empty result, which is what
    // triggers the error below.
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.node, &out, &length);
    QByteArray result(out, qsizetype(length));
    plist_to_bin_free(out);
    if (result.isEmpty() && error)
        *error = QStringLiteral("could not write the property list");
    return result;
}

} // namespace platform
