/*
 * Checks keyed archiving in both directions: archives written elsewhere are decoded, graphs and
 * single values are written and read back, and the written bytes are handed to Python for an
 * outside look at their layout. Decoding mostly goes through unarchive, which supplies the
 * registry that maps QYTestNode to TestNode::decode; tests that need further classes or their own
 * factory fill a registry and call KeyedUnarchiver directly. sampleGraph feeds both the round trip
 * and the Python check, so its values and the literals expected there have to change together. The
 * later tests pin the edges: mismatched types, null factories, reserved class names, nesting depth
 * and object lifetime during encoding.
 */
#include "tests/platform/KeyedArchiveTestNode.h"

#include "platform/foundation/PropertyList.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using platform::ArchiveDictionary;
using platform::ArchiveValue;
using platform::KeyedArchiver;
using platform::KeyedUnarchiver;

namespace {

QByteArray readFixture(const QString& name) {
    QFile file(testsupport::fixturePath(QStringLiteral("archives/") + name));
    // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void. After a
    // failed open the test is already marked as failed, and readAll gives empty bytes to the
    // decoder.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

ArchiveValue unarchive(const QByteArray& data, platform::Error* error = nullptr) {
    return KeyedUnarchiver::unarchiveObjectWithData(data, TestNode::registry(), error);
}

// The Python side of the interop check: the dump of an archive as JSON, or an empty object when
// Python is not there.
QJsonObject pythonDump(const QByteArray& archive) {
    // Declared before the process, so it is destroyed after it: the directory with the archive
    // goes away only when Python no longer runs.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ours.archive"));
    QFile file(path);
    // A short write counts as a failure too. The empty object returned here records no failure by
    // itself; the callers notice it through their own expectations.
    if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size())
        return {};
    // Closing flushes QFile's buffer. Without it Python could open a truncated archive.
    file.close();
    QProcess python;
    // The macro has to expand to a string literal, as it is joined to the script path at compile
    // time.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(QUILLERY_SOURCE_DIR "/scripts/make-archive-fixtures.py"),
                  QStringLiteral("--dump"), path});
    // waitForFinished is false both on a timeout and when the process could not start; a script
    // that ran but failed shows up in the exit code.
    if (!python.waitForFinished(testsupport::longWaitMs) || python.exitCode() != 0) {
        ADD_FAILURE() << "python: " << python.readAllStandardError().toStdString();
        return {};
    }
    // Output that is not valid JSON gives a null document, whose object is empty, so callers see
    // the same result as for a failed run.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Builds a root with two children, the second of which is also the favourite. The first child
// keeps its defaults for favourite and hasMissingKey, which lets the round trip check absent keys
// next to present ones.
std::shared_ptr<TestNode> sampleGraph() {
    auto first = std::make_shared<TestNode>();
    first->title = QStringLiteral("first");
    first->count = 1;
    auto second = std::make_shared<TestNode>();
    second->title = QStringLiteral("second");
    second->count = 2;
    auto root = std::make_shared<TestNode>();
    root->title = QStringLiteral("Root node é🙂");
    root->count = -7;
    root->flag = true;
    // 2.5 has an exact binary form, so the tests can compare it with plain equality.
    root->ratio = 2.5;
    // 2 to the power of 40 is 1099511627776, too large for 32 bits. The cast comes before the
    // shift because shifting a 32-bit int by 40 is undefined.
    root->big = qint64(1) << 40;
    // The quarter second is 250 ms, which fits QDateTime's millisecond resolution and is exact as
    // a double, so no tolerance is needed when comparing.
    root->created = platform::PropertyList::fromReferenceTime(694224000.25);
    root->blob = QByteArray::fromHex("deadbeef");
    root->children = {first, second};
    // The same pointer as children[1], not an equal copy. The checks for shared identity in the
    // archive rest on this.
    root->favourite = second;
    root->hasMissingKey = true;
    root->dollar = QStringLiteral("escaped key");
    ArchiveDictionary info;
    info.insert(QStringLiteral("language"), QStringLiteral("python"));
    info.insert(QStringLiteral("size"), 42);
    // The null element has to keep its place in the list; dropping it would leave one element
    // where the tests expect two.
    info.insert(QStringLiteral("nested"),
                ArchiveValue(QList<ArchiveValue>{QStringLiteral("x"), ArchiveValue()}));
    root->info = info;
    return root;
}

} // namespace

// The fixtures come from Python's plistlib, laid out the way the platform's archiver does it, so
// this is our reader against an independent writer.
TEST(KeyedArchive, ReadsGraphsWrittenByAnotherWriter) {
    // Both fixtures must hold the same graph, as the whole body runs against each of them.
    for (const QString& name :
         {QStringLiteral("node-graph.archive"), QStringLiteral("node-graph-xml.archive")}) {
        SCOPED_TRACE(name.toStdString());
        platform::Error error;
        const auto root = unarchive(readFixture(name), &error).toObject<TestNode>();
        // toObject gives null when there is no TestNode to return. ASSERT leaves the whole test
        // here, so after a failure on the first fixture the second is not tried.
        ASSERT_TRUE(root)
            << error.userInfoValue(QStringLiteral("NSDebugDescription")).toString().toStdString();
        EXPECT_TRUE(error.isNull());

        EXPECT_EQ(root->title, QStringLiteral("Root node é🙂"));
        EXPECT_EQ(root->count, -7);
        EXPECT_TRUE(root->flag);
        EXPECT_EQ(root->ratio, 2.5);
        EXPECT_EQ(root->big, qint64(1) << 40);
        EXPECT_EQ(root->created, platform::PropertyList::fromReferenceTime(694224000.25));
        EXPECT_EQ(root->blob, QByteArray::fromHex("deadbeef"));
        EXPECT_EQ(root->dollar, QStringLiteral("escaped key"));
        EXPECT_TRUE(root->hasMissingKey);

        // The size is asserted first because the lines below index into the list.
        ASSERT_EQ(root->children.size(), 2);
        EXPECT_EQ(root->children[0]->title, QStringLiteral("first"));
        EXPECT_EQ(root->children[1]->count, 2);
        EXPECT_FALSE(root->children[1]->flag);
        // One object referenced twice decodes to one object.
        EXPECT_EQ(root->favourite, root->children[1]);

        // The dictionary holds more keys than the one in sampleGraph, among them ratio, on, tags
        // and the two legacy entries, so the two cannot be compared with each other.
        const ArchiveDictionary info = root->info.toDictionary();
        EXPECT_FALSE(root->info.isMutable());
        EXPECT_EQ(info.value(QStringLiteral("language")), ArchiveValue(QStringLiteral("python")));
        EXPECT_EQ(info.value(QStringLiteral("size")), ArchiveValue(42));
        EXPECT_EQ(info.value(QStringLiteral("ratio")), ArchiveValue(0.25));
        EXPECT_EQ(info.value(QStringLiteral("on")), ArchiveValue(true));
        EXPECT_EQ(info.value(QStringLiteral("nested")),
                  ArchiveValue(QList<ArchiveValue>{"x", ArchiveValue()}));
        EXPECT_EQ(info.value(QStringLiteral("legacyString")), ArchiveValue(QStringLiteral("mutable text")));
        // The length is given explicitly because the data starts with a zero byte; measured as a C
        // string it would be empty.
        EXPECT_EQ(info.value(QStringLiteral("legacyData")), ArchiveValue(QByteArray("\x00\x01\x02", 3)));
        // Sets come back as arrays in archive order.
        EXPECT_EQ(info.value(QStringLiteral("tags")).toStringList(), (QStringList{"b", "a"}));
    }
}

// Here the root is a plain string or a dictionary instead of a registered class, so the result is
// read directly, without toObject.
TEST(KeyedArchive, ReadsTheRootShapesOfTheLibraryFiles) {
    const ArchiveValue identifier = unarchive(readFixture(QStringLiteral("string-root.archive")));
    EXPECT_EQ(identifier.toString(), QStringLiteral("2B7C1D9E-0000-4000-8000-00000000ABCD"));
    const ArchiveValue version = unarchive(readFixture(QStringLiteral("dictionary-root.archive")));
    EXPECT_EQ(version.toDictionary().value(QStringLiteral("Quillery")).toString(), QStringLiteral("1.2"));
}

TEST(KeyedArchive, RoundTripsAGraph) {
    const auto root = sampleGraph();
    QString why;
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(root, &why);
    // Stops on a failed encode, which gives empty data and a reason in why. The prefix is the
    // signature of a binary property list.
    ASSERT_TRUE(data.startsWith("bplist00")) << why.toStdString();

    platform::Error error;
    const auto back = unarchive(data, &error).toObject<TestNode>();
    ASSERT_TRUE(back);
    // Compares the two pointers, not the contents: decoding has to build a new object.
    EXPECT_NE(back, root);
    EXPECT_EQ(back->title, root->title);
    EXPECT_EQ(back->count, -7);
    EXPECT_TRUE(back->flag);
    EXPECT_EQ(back->ratio, 2.5);
    EXPECT_EQ(back->big, root->big);
    EXPECT_EQ(back->created, root->created);
    EXPECT_EQ(back->blob, root->blob);
    EXPECT_EQ(back->dollar, root->dollar);
    EXPECT_TRUE(back->hasMissingKey);
    ASSERT_EQ(back->children.size(), 2);
    // Compares pointers again. Two separate nodes with equal fields would fail, so the shared
    // reference must survive writing and reading.
    EXPECT_EQ(back->favourite, back->children[1]);
    EXPECT_EQ(back->info, root->info);
    // The first child wrote neither key. Absent keys must read as false and null, while the root,
    // which wrote a null under the key missing, reads hasMissingKey as true.
    EXPECT_FALSE(back->children[0]->hasMissingKey);
    EXPECT_FALSE(back->children[0]->favourite);
}

TEST(KeyedArchive, RoundTripsEveryKindOfValueAsRoot) {
    // Each entry sits on an edge. A string starting with U+0000 would be lost if it were cut at
    // the first nul, and the two integers are the ends of the signed 64-bit range. The date lies
    // 1234.567 seconds before the epoch, at 23:39:25.433 on the last day of 1969. The key $odd
    // starts with the sign that needs escaping in coder keys, but here it belongs to a dictionary.
    const QList<ArchiveValue> values{
        ArchiveValue(),
        QStringLiteral(""), // empty is not absent
        QString(QChar(0)) + QStringLiteral("after nul"),
        std::numeric_limits<qint64>::min(),
        std::numeric_limits<qint64>::max(),
        -0.5,
        false,
        QByteArray(""),
        QDateTime::fromMSecsSinceEpoch(-1234567, Qt::UTC),
        ArchiveValue(QStringList{"same", "same", "other"}, ArchiveValue::Mutability::Mutable),
        ArchiveValue(ArchiveDictionary{{"k", ArchiveValue()}, {"$odd", 1}},
                     ArchiveValue::Mutability::Mutable),
        ArchiveValue(QList<ArchiveValue>{}),
    };
    for (const ArchiveValue& value : values) {
        SCOPED_TRACE(value.debugDescription().toStdString());
        // A new error for each value, so that one failure does not carry over to the next.
        platform::Error error;
        const ArchiveValue back = unarchive(KeyedArchiver::archivedDataWithRootObject(value), &error);
        // Needed beside the equality below: for the null root, a decode that gave nothing would
        // compare equal as well.
        EXPECT_TRUE(error.isNull());
        EXPECT_EQ(back, value) << back.debugDescription().toStdString();
    }
}

// Our archive read by Python's plistlib: the structure must be the platform's.
TEST(KeyedArchive, AnotherReaderSeesThePlatformLayout) {
    // Checked before anything is dumped, since pythonDump records a test failure when the
    // interpreter cannot be started.
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "no /usr/bin/python3";
    const QJsonObject dump = pythonDump(KeyedArchiver::archivedDataWithRootObject(sampleGraph()));
    ASSERT_FALSE(dump.isEmpty());
    EXPECT_EQ(dump[QStringLiteral("archiver")].toString(), QStringLiteral("NSKeyedArchiver"));
    EXPECT_EQ(dump[QStringLiteral("version")].toInt(), 100000);
    // The null marker takes slot 0 of the object table, which is why the root is expected at index
    // 1 further down.
    EXPECT_EQ(dump[QStringLiteral("null")].toString(), QStringLiteral("$null"));
    EXPECT_EQ(dump[QStringLiteral("topKeys")].toArray(), QJsonArray{QStringLiteral("root")});
    EXPECT_TRUE(dump[QStringLiteral("rootIsUID")].toBool());

    // Each class is described once.
    QStringList classNames;
    for (const auto& name : dump[QStringLiteral("classNames")].toArray())
        classNames.append(name.toString());
    // The set drops duplicates, so the sizes differ as soon as a class is described twice. The
    // graph has three QYTestNode objects that must share one description.
    EXPECT_EQ(classNames.size(), QSet<QString>(classNames.begin(), classNames.end()).size())
        << classNames.join(',').toStdString();

    const QJsonObject root = dump[QStringLiteral("root")].toObject();
    EXPECT_EQ(root[QStringLiteral("$uid")].toInt(), 1);
    EXPECT_EQ(root[QStringLiteral("$classname")].toString(), QStringLiteral("QYTestNode"));
    // The chain runs from the class itself to its ancestors.
    EXPECT_EQ(root[QStringLiteral("$classes")].toArray(), (QJsonArray{"QYTestNode", "NSObject"}));
    EXPECT_EQ(root[QStringLiteral("title")].toString(), QStringLiteral("Root node é🙂"));
    // Scalars are inline and integers signed.
    EXPECT_EQ(root[QStringLiteral("count")].toInt(), -7);
    EXPECT_EQ(root[QStringLiteral("flag")].toBool(), true);
    // The dump puts a real in an object under $real and bytes in one under $data as hex, which
    // keeps them apart from plain numbers and strings.
    EXPECT_EQ(root[QStringLiteral("ratio")].toObject()[QStringLiteral("$real")].toDouble(), 2.5);
    EXPECT_EQ(root[QStringLiteral("blob")].toObject()[QStringLiteral("$data")].toString(),
              QStringLiteral("deadbeef"));
    // An encoded null keeps its key. Leaving the key out would make containsValue false on
    // decoding and lose hasMissingKey.
    EXPECT_TRUE(root.contains(QStringLiteral("missing")));
    EXPECT_TRUE(root[QStringLiteral("missing")].isNull());
    // TestNode encodes this under $dollar. Names starting with a dollar sign belong to the format,
    // as $class does, so the archiver puts a second one in front and the decoder is still asked
    // for $dollar.
    EXPECT_EQ(root[QStringLiteral("$$dollar")].toString(), QStringLiteral("escaped key"));

    const QJsonObject created = root[QStringLiteral("created")].toObject();
    EXPECT_EQ(created[QStringLiteral("$classname")].toString(), QStringLiteral("NSDate"));
    // The same number that sampleGraph passed to fromReferenceTime, so the date is stored in
    // reference time with its fraction intact.
    EXPECT_EQ(created[QStringLiteral("NS.time")].toObject()[QStringLiteral("$real")].toDouble(),
              694224000.25);

    const QJsonObject children = root[QStringLiteral("children")].toObject();
    // TestNode asks for a mutable array, so the chain starts with the mutable class. The info
    // dictionary below was made without that request and starts with NSDictionary.
    EXPECT_EQ(children[QStringLiteral("$classes")].toArray(),
              (QJsonArray{"NSMutableArray", "NSArray", "NSObject"}));
    const QJsonArray elements = children[QStringLiteral("NS.objects")].toArray();
    ASSERT_EQ(elements.size(), 2);
    // The object referenced twice is stored once.
    EXPECT_EQ(root[QStringLiteral("favourite")].toObject()[QStringLiteral("$uid")],
              elements[1].toObject()[QStringLiteral("$uid")]);

    const QJsonObject info = root[QStringLiteral("info")].toObject();
    EXPECT_EQ(info[QStringLiteral("$classes")].toArray(), (QJsonArray{"NSDictionary", "NSObject"}));
    QStringList keys;
    for (const auto& key : info[QStringLiteral("NS.keys")].toArray())
        keys.append(key.toString());
    // The keys were inserted as language, size, nested but are expected in sorted order.
    EXPECT_EQ(keys, (QStringList{"language", "nested", "size"}));
    // NS.keys and NS.objects run in parallel, so index 1 is the value of the second key, nested. A
    // change in key order would make this index point at another value.
    const QJsonArray nested =
        info[QStringLiteral("NS.objects")].toArray()[1].toObject()[QStringLiteral("NS.objects")].toArray();
    ASSERT_EQ(nested.size(), 2);
    // Inside a collection a null is an object of its own class, unlike the null stored directly
    // under the key missing.
    EXPECT_EQ(nested[1].toObject()[QStringLiteral("$classname")].toString(), QStringLiteral("NSNull"));
}

TEST(KeyedArchive, StoresEqualStringsOnce) {
    // Three separate strings with equal text must be merged by content. Stored one by one they
    // would bring the table to six objects instead of four.
    const ArchiveValue value(QStringList{"same", "same", "same"});
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(value);
    // "$null", the array, one string and the class.
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "no /usr/bin/python3";
    // A failed dump has no objectCount and reads as 0, so it fails here as well.
    EXPECT_EQ(pythonDump(data)[QStringLiteral("objectCount")].toInt(), 4);
}

TEST(KeyedArchive, MismatchedTypesDecodeAsEmptyValues) {
    // Writes one value of each kind under a key named after it; the factory registered below then
    // asks for them with the wrong accessors.
    struct Probe : platform::KeyedCoding {
        QString archiveClassName() const override { return QStringLiteral("QYProbe"); }
        void encodeWithCoder(KeyedArchiver& coder) const override {
            coder.encodeInteger(5, QStringLiteral("int"));
            coder.encodeString(QStringLiteral("text"), QStringLiteral("string"));
            coder.encodeObject(ArchiveValue(QStringList{"a"}), QStringLiteral("array"));
            coder.encodeDouble(2.9, QStringLiteral("real"));
            coder.encodeObject(std::make_shared<TestNode>(), QStringLiteral("node"));
        }
    };
    // Is not encoded at all. It only serves as a wrong class to ask for when reading the node.
    struct Other : platform::KeyedCoding {
        QString archiveClassName() const override { return QStringLiteral("QYOther"); }
        void encodeWithCoder(KeyedArchiver&) const override {}
    };
    // Starts from the TestNode registry, because the probe contains a node that must decode as its
    // real class.
    KeyedUnarchiver::ClassRegistry registry = TestNode::registry();
    bool checked = false;
    // The expectations run inside the factory while the archive is being decoded. Were the factory
    // not called, they would be skipped silently, hence the checked flag.
    registry.registerClass(QStringLiteral("QYProbe"), [&](KeyedUnarchiver& coder) {
        EXPECT_EQ(coder.decodingClassName(), QStringLiteral("QYProbe"));
        // A null QString equals an empty one, so this accepts either.
        EXPECT_EQ(coder.decodeString(QStringLiteral("int")), QString());
        EXPECT_EQ(coder.decodeData(QStringLiteral("string")), QByteArray());
        EXPECT_EQ(coder.decodeInteger(QStringLiteral("string")), 0);
        EXPECT_EQ(coder.decodeDate(QStringLiteral("array")), QDateTime());
        EXPECT_EQ(coder.decodeBool(QStringLiteral("array")), false);
        // Numbers convert among themselves, as the platform's number class does.
        EXPECT_EQ(coder.decodeInteger(QStringLiteral("real")), 2);
        // The real 2.9 gave 2 above, so the fraction is dropped and not rounded to 3. The stored
        // integer 5 reads here as 5.0 and on the next line as true.
        EXPECT_EQ(coder.decodeDouble(QStringLiteral("int")), 5.0);
        EXPECT_TRUE(coder.decodeBool(QStringLiteral("int")));
        // Asking for the wrong class gives null, and must not spoil the key: the next line reads
        // the same node with its proper class.
        EXPECT_FALSE(coder.decodeObjectOfClass<Other>(QStringLiteral("node")));
        EXPECT_TRUE(coder.decodeObjectOfClass<TestNode>(QStringLiteral("node")));
        EXPECT_FALSE(coder.containsValue(QStringLiteral("absent")));
        EXPECT_TRUE(coder.decodeObject(QStringLiteral("absent")).isNull());
        checked = true;
        // The returned object only has to exist; its contents are not looked at.
        return std::make_shared<Probe>();
    });
    platform::Error error;
    const ArchiveValue value = KeyedUnarchiver::unarchiveObjectWithData(
        KeyedArchiver::archivedDataWithRootObject(std::make_shared<Probe>()), registry, &error);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(value.isObject());
    // Reading a value as the wrong type is no archive error, so the error stays null after all the
    // mismatches above.
    EXPECT_TRUE(error.isNull());
}

TEST(KeyedArchive, AFactoryAnsweringNullDecodesAsNull) {
    KeyedUnarchiver::ClassRegistry registry;
    registry.registerClass(QStringLiteral("QYTestNode"), [](KeyedUnarchiver&) { return nullptr; });
    platform::Error error;
    const ArchiveValue value =
        KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(ArchiveValue(
                                                     QList<ArchiveValue>{std::make_shared<TestNode>(), "x"})),
                                                 registry, &error);
    EXPECT_TRUE(error.isNull());
    // The null takes the node's place, so the list keeps two elements and "x" stays at index 1.
    EXPECT_EQ(value, ArchiveValue(QList<ArchiveValue>{ArchiveValue(), "x"}));
}

TEST(KeyedArchive, RegistryKeepsBuiltInClassNames) {
    KeyedUnarchiver::ClassRegistry registry;
    const auto factory = [](KeyedUnarchiver&) { return std::make_shared<TestNode>(); };
    EXPECT_FALSE(registry.registerClass(QStringLiteral("NSArray"), factory));
    EXPECT_FALSE(registry.registerClass(QStringLiteral("NSMutableDictionary"), factory));
    EXPECT_FALSE(registry.registerClass(QStringLiteral("QYTestNode"), nullptr));
    // The attempt with a null factory must not have claimed the name, or this registration would
    // fail.
    EXPECT_TRUE(registry.registerClass(QStringLiteral("QYTestNode"), factory));
    EXPECT_EQ(registry.classNames(), QStringList{"QYTestNode"});
}

TEST(KeyedArchive, NestingIsBoundedTheSameWayBothWays) {
    // Wraps the string in depth arrays: 0 gives the bare string, 2 gives [["bottom"]].
    auto nested = [](int depth) {
        ArchiveValue value(QStringLiteral("bottom"));
        for (int i = 0; i < depth; ++i)
            value = ArchiveValue(QList<ArchiveValue>{value});
        return value;
    };
    // The limit is inclusive: exactly kMaxNestingDepth arrays around the string must pass in both
    // directions.
    const ArchiveValue fits = nested(KeyedUnarchiver::kMaxNestingDepth);
    platform::Error error;
    EXPECT_EQ(unarchive(KeyedArchiver::archivedDataWithRootObject(fits), &error), fits);
    EXPECT_TRUE(error.isNull());

    QString why;
    // One array more is refused while writing, with empty data and a reason, so the archiver does
    // not hand out something deeper than the reader's own limit.
    EXPECT_TRUE(KeyedArchiver::archivedDataWithRootObject(nested(KeyedUnarchiver::kMaxNestingDepth + 1), &why)
                    .isEmpty());
    EXPECT_FALSE(why.isEmpty());
}

TEST(KeyedArchive, ConvertsPropertyListValues) {
    const QVariantMap map{{"title", QStringLiteral("Folder")},
                          {"type", 3u},
                          {"children", QVariantList{QVariantMap{{"type", 4}}}},
                          {"when", platform::PropertyList::fromReferenceTime(10)}};
    const ArchiveValue value = ArchiveValue::fromVariant(map);
    // The unsigned 3u from the map must equal a signed 3 after conversion.
    EXPECT_EQ(value.toDictionary().value(QStringLiteral("type")), ArchiveValue(3));
    const ArchiveValue back = unarchive(KeyedArchiver::archivedDataWithRootObject(value));
    EXPECT_EQ(back.toVariant()
                  .toMap()
                  .value(QStringLiteral("children"))
                  .toList()
                  .value(0)
                  .toMap()
                  .value(QStringLiteral("type"))
                  .toLongLong(),
              4);
    // Compared with the variant form of value and not with the original map, since number types
    // may change on the way in, as with 3u.
    EXPECT_EQ(back.toVariant(), value.toVariant());
}

// An object made on the fly while encoding must stay alive until the archive is done: were it freed,
// the next object could get its address and be stored as a second reference to it.
TEST(KeyedArchive, KeepsTemporaryObjectsAliveWhileEncoding) {
    struct Maker : platform::KeyedCoding {
        // Mutable because encodeWithCoder is const. The pointers are weak so that this record does
        // not itself keep the nodes alive and hide what is tested.
        mutable std::vector<std::weak_ptr<TestNode>> made;
        QString archiveClassName() const override { return QStringLiteral("QYMaker"); }
        void encodeWithCoder(KeyedArchiver& coder) const override {
            for (const QString& name : {QStringLiteral("one"), QStringLiteral("two")}) {
                // The only strong reference on this side ends with each loop turn, so afterwards a
                // node lives only if the archiver holds on to it.
                auto node = std::make_shared<TestNode>();
                node->title = name;
                coder.encodeObject(node, name);
                made.push_back(node);
            }
            for (const auto& node : made)
                EXPECT_FALSE(node.expired());
        }
    };
    const auto maker = std::make_shared<Maker>();
    KeyedUnarchiver::ClassRegistry registry = TestNode::registry();
    QStringList titles;
    registry.registerClass(QStringLiteral("QYMaker"), [&](KeyedUnarchiver& coder) {
        for (const QString& name : {QStringLiteral("one"), QStringLiteral("two")}) {
            const auto node = coder.decodeObjectOfClass<TestNode>(name);
            // If the second node had been taken for the first, the titles would read one, one. A
            // null node adds an empty title and fails the comparison as well.
            titles.append(node ? node->title : QString());
        }
        return std::make_shared<Maker>();
    });
    KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(maker), registry);
    EXPECT_EQ(titles, (QStringList{"one", "two"}));
    // This is the object that was encoded. The decoded Maker is a different one, made by the
    // factory with an empty list.
    ASSERT_EQ(maker->made.size(), 2u);
    EXPECT_TRUE(maker->made[0].expired()); // and released afterwards
}
