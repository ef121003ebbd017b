/*
 * Feeds damaged, hostile or unsuitable archives to KeyedUnarchiver and checks that each ends in an
 * error and not in a crash or part of a graph. Input comes from fixture files, from XML put
 * together here, and from binaryPlistOfArrays, which writes binary property lists of a chosen
 * shape. Each decode goes through unarchiveObjectWithData with a class registry and a fresh error,
 * and the debug description tells one refusal from another. The last test damages good archives at
 * random and checks that a value and an error do not come together.
 */
#include "tests/platform/KeyedArchiveTestNode.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

using platform::ArchiveValue;
using platform::KeyedArchiver;
using platform::KeyedUnarchiver;

namespace {

// EXPECT is used because ASSERT cannot stand in a function that returns a value. A fixture that
// fails to open is recorded as a failure and gives empty data.
QByteArray readFixture(const QString& name) {
    QFile file(testsupport::fixturePath(QStringLiteral("archives/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// The localized description is the same for each malformed case below, so this text is what shows
// that an input was refused for the intended reason.
QString debugDescription(const platform::Error& error) {
    return error.userInfoValue(QStringLiteral("NSDebugDescription")).toString();
}

// A binary property list written byte by byte: `count` arrays, array i holding the objects
// `children(i)`. Used for shapes no well-behaved writer produces.
QByteArray binaryPlistOfArrays(quint32 count, const std::function<QList<quint32>(quint32)>& children) {
    // Appends the lowest `size` bytes of the value, highest first: 300 in 4 bytes becomes 00 00 01
    // 2C.
    auto bigEndian = [](QByteArray& out, quint64 value, int size) {
        for (int i = size - 1; i >= 0; --i)
            out.append(char((value >> (8 * i)) & 0xFF));
    };
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (quint32 i = 0; i < count; ++i) {
        offsets.append(quint64(out.size()));
        const QList<quint32> refs = children(i);
        // The low four bits of an array's marker hold its length up to 14. From 15 on they are all
        // set and the length follows as an integer object, whose marker 0x12 announces four bytes.
        if (refs.size() < 15) {
            out.append(char(0xA0 | refs.size()));
        } else {
            out.append(char(0xAF));
            out.append(char(0x12));
            bigEndian(out, quint64(refs.size()), 4);
        }
        // References are written without a check, so `children` may name the array itself, an
        // earlier one or an index past the end.
        for (quint32 ref : refs)
            bigEndian(out, ref, 4);
    }
    const quint64 table = quint64(out.size());
    for (quint64 offset : offsets)
        bigEndian(out, offset, 4);
    // The trailer takes 32 bytes: 6 zeros, the two sizes, then three 8-byte numbers for the object
    // count, the root's index (0, so array 0 is the top) and the place of the offset table.
    out.append(QByteArray(6, '\0'));
    out.append(char(4)); // offset size
    out.append(char(4)); // reference size
    bigEndian(out, count, 8);
    bigEndian(out, 0, 8);
    bigEndian(out, table, 8);
    return out;
}

} // namespace

// Every malformed input is refused with the platform's corrupt-data error; none crashes and none
// hands out part of a graph.
TEST(KeyedArchiveSafety, RefusesMalformedArchives) {
    // A row names a fixture or, with that left empty, carries its bytes inline.
    struct Case {
        QString fixture;
        QByteArray data; // when there is no fixture
        QString reason;  // part of the error's debug description
    };
    // The tags are balanced, so depth is the problem and not a syntax error. The last rows reuse
    // the text inside other XML constructs.
    const QByteArray deepXml =
        QByteArray("<array>").repeated(100000) + QByteArray("</array>").repeated(100000);
    const QList<Case> cases{
        {"bad/unknown-class.archive", {}, "cannot decode object of class (QYSomethingElse)"},
        {"bad/reference-out-of-range.archive", {}, "out of range"},
        {"bad/root-out-of-range.archive", {}, "out of range"},
        {"bad/cycle.archive", {}, "refers to itself"},
        {"bad/object-cycle.archive", {}, "refers to itself"},
        {"bad/class-not-a-class.archive", {}, "not a class description"},
        {"bad/no-class.archive", {}, "has no class"},
        {"bad/element-not-a-reference.archive", {}, "not a reference"},
        {"bad/dictionary-key-not-a-string.archive", {}, "key that is not a string"},
        {"bad/dictionary-counts-differ.archive", {}, "1 keys but 0 values"},
        {"bad/date-not-finite.archive", {}, "out of range"},
        {"bad/missing-root.archive", {}, "no root object"},
        {"bad/wrong-archiver.archive", {}, "$archiver"},
        {"bad/wrong-version.archive", {}, "version"},
        {"bad/deep-references.archive", {}, "nested more than"},
        {"bad/plain-plist.archive", {}, "not a keyed archive"},
        {"bad/text.archive", {}, "not a property list"},
        {{}, QByteArray(), "no data"},
        {{}, QByteArray("bplist00"), "truncated"},
        {{}, readFixture("node-graph.archive").left(600), "trailer"},
        // Property-list nesting that would run libplist's recursive parser off the stack.
        {{},
         binaryPlistOfArrays(
             100000, [](quint32 i) { return i + 1 < 100000 ? QList<quint32>{i + 1} : QList<quint32>{}; }),
         "nested too deeply"},
        {{},
         QByteArray("<plist version=\"1.0\">") + QByteArray("<array>").repeated(100000) +
             QByteArray("</array>").repeated(100000) + "</plist>",
         "nested too deeply"},
        // Each array holds the next one twice: 64 levels expand to 2^64 nodes.
        {{},
         binaryPlistOfArrays(64,
                             [](quint32 i) {
                                 // With 3 arrays this would give 1 + 2 + 4 = 7 nodes from 3
                                 // objects, so the expanded size doubles per level while the data
                                 // stays small. The last array is empty, so there is no cycle and
                                 // the refusal must come from the size.
                                 return i + 1 < 64 ? QList<quint32>{i + 1, i + 1} : QList<quint32>{};
                             }),
         "expands too much"},
        {{},
         binaryPlistOfArrays(2, [](quint32 i) { return QList<quint32>{i == 0 ? 1u : 0u}; }),
         "contains itself"},
        {{}, binaryPlistOfArrays(1, [](quint32) { return QList<quint32>{7}; }), "missing object"},
        {{}, QByteArray("<plist><array><dict></array></dict></plist>"), "malformed"},
        // Nesting tucked into the parts of XML the structure check skips.
        {{}, QByteArray("<!DOCTYPE ") + deepXml + "><plist></plist>", "nested too deeply"},
        {{}, QByteArray("<plist><![CDATA[") + deepXml + "]]></plist>", ""},
        {{}, QByteArray("<plist><!-- ") + deepXml + " --></plist>", ""},
        {{}, QByteArray("<?xml ") + deepXml + "?><plist><string>a</string></plist>", "not a keyed archive"},
    };
    for (const Case& c : cases) {
        // Rows with inline data have no fixture name, so their reason labels a failure instead.
        SCOPED_TRACE((c.fixture.isEmpty() ? c.reason : c.fixture).toStdString());
        const QByteArray data = c.fixture.isEmpty() ? c.data : readFixture(c.fixture);
        platform::Error error;
        // The registry knows the test node's class, so apart from the unknown-class row a refusal
        // stems from the data and not from a missing registration.
        const ArchiveValue value =
            KeyedUnarchiver::unarchiveObjectWithData(data, TestNode::registry(), &error);
        EXPECT_TRUE(value.isNull());
        EXPECT_EQ(error.domain(), QStringLiteral("NSCocoaErrorDomain"));
        EXPECT_EQ(error.code(), 4864);
        EXPECT_EQ(error.localizedDescription(),
                  QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
        EXPECT_TRUE(debugDescription(error).contains(c.reason)) << debugDescription(error).toStdString();
    }
}

TEST(KeyedArchiveSafety, RefusesClassesThatAreNotRegistered) {
    platform::Error error;
    // The fixture is a good archive. With an empty registry its class has no factory, so the class
    // name in the data must not be enough to build an object.
    const ArchiveValue value =
        KeyedUnarchiver::unarchiveObjectWithData(readFixture("node-graph.archive"), {}, &error);
    EXPECT_TRUE(value.isNull());
    EXPECT_EQ(debugDescription(error), QStringLiteral("cannot decode object of class (QYTestNode)"));
}

TEST(KeyedArchiveSafety, AFactoryThatThrowsFailsTheArchive) {
    KeyedUnarchiver::ClassRegistry registry;
    // The return type is spelled out because a body that only throws would be deduced as void.
    registry.registerClass(QStringLiteral("QYTestNode"), [](KeyedUnarchiver&) -> std::shared_ptr<TestNode> {
        throw std::runtime_error("boom");
    });
    platform::Error error;
    // The exception must be caught inside the call and its text passed on in the error. If it
    // escaped, the test itself would fail.
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(readFixture("node-graph.archive"), registry, &error)
                    .isNull());
    EXPECT_TRUE(debugDescription(error).contains(QStringLiteral("boom")));
}

// Damaged copies of good archives: each either decodes or fails with an error, never crashes
// (this test earns its keep under the sanitizers).
TEST(KeyedArchiveSafety, SurvivesTruncationsAndFlippedBytes) {
    const auto registry = TestNode::registry();
    for (const QString& name :
         {QStringLiteral("node-graph.archive"), QStringLiteral("node-graph-xml.archive")}) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray good = readFixture(name);
        // An empty fixture would leave the first loop with nothing to do and the second with no
        // byte to change.
        ASSERT_FALSE(good.isEmpty());
        // Small archives are cut at each length from 0 up, larger ones at each seventh, to limit
        // the number of decodes: 7000 bytes take 1000.
        const int step = good.size() > 2000 ? 7 : 1;
        for (qsizetype length = 0; length < good.size(); length += step) {
            platform::Error error;
            const ArchiveValue value =
                KeyedUnarchiver::unarchiveObjectWithData(good.left(length), registry, &error);
            // A value next to an error would mean that part of a graph was handed out.
            EXPECT_TRUE(value.isNull() || error.isNull());
        }
        QRandomGenerator random(20240611); // fixed, so a failure can be replayed
        // Counts the rounds that end without an error. Without it, an unarchiver that refused
        // everything would pass.
        int decoded = 0;
        for (int round = 0; round < 3000; ++round) {
            QByteArray damaged = good;
            const int flips = 1 + int(random.bounded(4));
            // One to four bytes are overwritten. A position may be drawn twice or get the value it
            // had, so a round can do less damage than `flips` says.
            for (int i = 0; i < flips; ++i)
                damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
            platform::Error error;
            const ArchiveValue value = KeyedUnarchiver::unarchiveObjectWithData(damaged, registry, &error);
            EXPECT_TRUE(value.isNull() || error.isNull());
            if (error.isNull())
                ++decoded;
        }
        // Most flips hit string bytes or padding and leave a readable archive; the rest fail cleanly.
        EXPECT_GT(decoded, 0);
    }
}
