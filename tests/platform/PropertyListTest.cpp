#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using platform::PropertyList;

TEST(PropertyList, RoundTripsEveryValueKindInBothForms) {
    QVariantMap map;
    map.insert(QStringLiteral("string"), QStringLiteral("héllo 🙂"));
    map.insert(QStringLiteral("int"), qint64(-42));
    map.insert(QStringLiteral("big"), qint64(1) << 40);
    map.insert(QStringLiteral("real"), 3.25);
    map.insert(QStringLiteral("bool"), true);
    map.insert(QStringLiteral("data"), QByteArray("\x00\x01\xff", 3));
    map.insert(QStringLiteral("date"), PropertyList::fromReferenceTime(694224000));
    map.insert(QStringLiteral("array"), QVariantList{QStringLiteral("a"), qint64(1)});
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        QString error;
        const QByteArray data = PropertyList::toData(map, format, &error);
        ASSERT_FALSE(data.isEmpty()) << qPrintable(error);
        const QVariantMap back = PropertyList::fromData(data, &error).toMap();
        EXPECT_EQ(back.value(QStringLiteral("string")).toString(), QStringLiteral("héllo 🙂"));
        EXPECT_EQ(back.value(QStringLiteral("int")).toLongLong(), -42);
        EXPECT_EQ(back.value(QStringLiteral("big")).toLongLong(), qint64(1) << 40);
        EXPECT_DOUBLE_EQ(back.value(QStringLiteral("real")).toDouble(), 3.25);
        EXPECT_EQ(back.value(QStringLiteral("bool")).typeId(), QMetaType::Bool);
        EXPECT_EQ(back.value(QStringLiteral("data")).toByteArray(), QByteArray("\x00\x01\xff", 3));
        EXPECT_EQ(back.value(QStringLiteral("date")).toDateTime(),
                  PropertyList::fromReferenceTime(694224000));
        EXPECT_EQ(back.value(QStringLiteral("array")).toList().size(), 2);
    }
}

TEST(PropertyList, BinaryDatesKeepFractionsOfSeconds) {
    // XML dates carry whole seconds only; binary ones keep the fraction.
    const QDateTime date = PropertyList::fromReferenceTime(694224000.5);
    const QByteArray data = PropertyList::toData(QVariantList{date}, PropertyList::Format::Binary);
    EXPECT_EQ(PropertyList::fromData(data).toList().value(0).toDateTime(), date);
}

TEST(PropertyList, ReferenceDateIsTheStartOf2001) {
    EXPECT_EQ(PropertyList::fromReferenceTime(0).toString(Qt::ISODate),
              QStringLiteral("2001-01-01T00:00:00Z"));
}

TEST(PropertyList, BadInputGivesAnErrorNotACrash) {
    const QList<QByteArray> inputs = {
        QByteArray(),
        QByteArray("not a plist at all"),
        QByteArray("bplist00"),
        QByteArray("bplist00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 17),
        QByteArray("<?xml version=\"1.0\"?><plist><array><string>unterminated"),
    };
    for (const QByteArray& input : inputs) {
        QString error;
        EXPECT_FALSE(PropertyList::fromData(input, &error).isValid()) << input.toHex().constData();
    }
    // A truncated binary list of a real document.
    const QByteArray good = PropertyList::toData(QVariantList{QStringLiteral("a"), QStringLiteral("b")},
                                                 PropertyList::Format::Binary);
    for (qsizetype cut = 1; cut < good.size(); ++cut)
        PropertyList::fromData(good.left(cut)); // must not crash
}

TEST(PropertyList, WritesFilesAtomically) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.plist"));
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantList{QStringLiteral("one")}));
    EXPECT_EQ(PropertyList::readFile(path).toList().value(0).toString(), QStringLiteral("one"));
    // A value that cannot be written leaves the old file untouched.
    EXPECT_FALSE(PropertyList::writeFile(path, QVariant::fromValue(QDir())));
    EXPECT_EQ(PropertyList::readFile(path).toList().value(0).toString(), QStringLiteral("one"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(PropertyList, DatesOutsideTheWritableRangeAreClampedNotWrapped) {
    const QDateTime distantPast = QDateTime::fromString(QStringLiteral("0001-01-01T00:00:00Z"), Qt::ISODate);
    const QByteArray data = PropertyList::toData(QVariantList{distantPast}, PropertyList::Format::Binary);
    const QDateTime back = PropertyList::fromData(data).toList().value(0).toDateTime();
    EXPECT_EQ(back, PropertyList::fromReferenceTime(double(std::numeric_limits<int32_t>::min())));
}

TEST(PropertyList, DeepNestingIsRejectedBeforeParsing) {
    QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 100000; ++i)
        xml += "<array>";
    for (int i = 0; i < 100000; ++i)
        xml += "</array>";
    xml += "</plist>";
    QString error;
    EXPECT_FALSE(PropertyList::fromData(xml, &error).isValid());
    EXPECT_FALSE(error.isEmpty());
}
