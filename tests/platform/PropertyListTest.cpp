/*
 * Exercises PropertyList from both ends: values written by toData or writeFile are read back by
 * fromData, readFile or an independent XML reader, and hand-made or damaged bytes go straight to
 * fromData. The tests fix where the two forms differ: binary keeps milliseconds and NUL characters
 * in strings, while XML keeps whole seconds and refuses text it cannot hold. A failure shows as an
 * empty byte array from toData, an invalid QVariant from fromData or false from writeFile, with
 * the reason in the error string where one is passed.
 */
#include "platform/foundation/PropertyList.h"

#include "tests/common/TestSupport.h"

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
    // The length is given because the bytes start with NUL; without it the array would end there
    // and be empty.
    map.insert(QStringLiteral("data"), QByteArray("\x00\x01\xff", 3));
    // 694224000 seconds are the 8035 days from 2001-01-01 to 2023-01-01, a whole second, so the
    // XML form can return it as exactly as the binary one.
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
        // Checks the type, since toBool would also accept the number 1 and hide a boolean that
        // came back as an integer.
        EXPECT_EQ(back.value(QStringLiteral("bool")).typeId(), QMetaType::Bool);
        EXPECT_EQ(back.value(QStringLiteral("data")).toByteArray(), QByteArray("\x00\x01\xff", 3));
        EXPECT_EQ(back.value(QStringLiteral("date")).toDateTime(),
                  PropertyList::fromReferenceTime(694224000));
        EXPECT_EQ(back.value(QStringLiteral("array")).toList().size(), 2);
    }
}

TEST(PropertyList, BinaryDatesKeepMillisecondsXmlDatesTheWholeSecond) {
    // Before and after the reference date, with and without a fraction.
    // A string that looks like a date element does not take a date's place.
    const QVariantList dates = {
        QStringLiteral("<date>2001-01-01T00:00:00Z</date>"), PropertyList::fromReferenceTime(694224000.5),
        PropertyList::fromReferenceTime(694224000.123), PropertyList::fromReferenceTime(-86400.001),
        PropertyList::fromReferenceTime(12)};
    // Entries must match to the millisecond, and the first one must come back as a string although
    // it looks like a date element.
    const QVariantList binary =
        PropertyList::fromData(PropertyList::toData(dates, PropertyList::Format::Binary)).toList();
    ASSERT_EQ(binary.size(), dates.size());
    for (qsizetype i = 0; i < dates.size(); ++i)
        EXPECT_EQ(binary[i], dates[i]) << i;

    // The XML form has the format's own dates: the whole second that holds the instant, also
    // before 2001, and they read back as that second.
    const QByteArray xml = PropertyList::toData(dates, PropertyList::Format::Xml);
    EXPECT_TRUE(xml.contains("<date>2023-01-01T00:00:00Z</date>")) << xml.constData();
    // One day and one millisecond before 2001 is 2000-12-30T23:59:59.999. Dropping the fraction
    // must give :59, not round up to midnight of the 31st.
    EXPECT_TRUE(xml.contains("<date>2000-12-30T23:59:59Z</date>")) << xml.constData();
    EXPECT_TRUE(xml.contains("<date>2001-01-01T00:00:12Z</date>")) << xml.constData();
    EXPECT_FALSE(xml.contains(".123Z") || xml.contains(".500Z") || xml.contains(".999Z")) << xml.constData();
    const QVariantList back = PropertyList::fromData(xml).toList();
    ASSERT_EQ(back.size(), dates.size());
    EXPECT_EQ(back[0], dates[0]);
    for (qsizetype i = 1; i < dates.size(); ++i) {
        const qint64 ms = dates[i].toDateTime().toMSecsSinceEpoch();
        // Rounds down to the second that holds the instant. Plain division cuts towards zero, so a
        // negative ms needs the second branch: -1 gives -((1 + 999) / 1000) = -1, where -1 / 1000
        // would give 0, and -1000 stays -1.
        const qint64 second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        EXPECT_EQ(back[i].toDateTime(), QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::UTC)) << i;
    }

    // A fraction written by another program is read.
    const QByteArray other = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
                             "<date>2023-01-01T00:00:00.123Z</date><date>2000-12-31T23:59:59.5Z</date>"
                             "</array></plist>";
    // The digits are a decimal fraction: .5 is half a second, not 5 milliseconds, so 23:59:59.5 on
    // the last day of 2000 is -0.5 from the reference date.
    EXPECT_EQ(PropertyList::fromData(other).toList(),
              QVariantList(
                  {PropertyList::fromReferenceTime(694224000.123), PropertyList::fromReferenceTime(-0.5)}));
}

TEST(PropertyList, XmlFilesOpenInAnIndependentReader) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("written.plist"));
    const QVariantMap value{
        {QStringLiteral("date"), PropertyList::fromReferenceTime(787593029.055)},
        {QStringLiteral("early"), PropertyList::fromReferenceTime(-86400.001)},
        {QStringLiteral("list"),
         QVariantList{PropertyList::fromReferenceTime(12.75), QStringLiteral("text")}},
        {QStringLiteral("data"), QByteArray("\x00\x01", 2)},
    };
    ASSERT_TRUE(PropertyList::writeFile(path, value));
    QString error;
    // A second reader catches a mistake that PropertyList's own writer and reader share and that a
    // round trip would miss.
    const QJsonValue read = testsupport::readXmlPropertyListIndependently(path, &error);
    ASSERT_FALSE(read.isUndefined()) << qPrintable(error);
    EXPECT_EQ(read[QStringLiteral("date")][QStringLiteral("$date")].toString(),
              QStringLiteral("2025-12-16T15:50:29"));
    EXPECT_EQ(read[QStringLiteral("early")][QStringLiteral("$date")].toString(),
              QStringLiteral("2000-12-30T23:59:59"));
    EXPECT_EQ(read[QStringLiteral("list")][0][QStringLiteral("$date")].toString(),
              QStringLiteral("2001-01-01T00:00:12"));
    // This reader tags dates with $date and data with $data, the bytes as hex digits, so a value
    // written as a plain string fails the comparison.
    EXPECT_EQ(read[QStringLiteral("data")][QStringLiteral("$data")].toString(), QStringLiteral("0001"));
}

TEST(PropertyList, TextXmlCannotCarryIsRefusedByTheXmlFormAndKeptByTheBinaryOne) {
    // The explicit length 3 keeps the NUL and the b; a search for the terminator would stop after
    // the a.
    const QString withNul = QString::fromUtf16(u"a\0b", 3);
    struct Case {
        const char* what;
        QVariant value;
        const char* named; // in the refusal
    };
    // Where the text sits under a key, the error names that key, even when the text is inside a
    // list. U+FFFF and an unpaired surrogate are not characters XML 1.0 allows, not even as
    // character references.
    const Case refused[] = {
        {"NUL in a string", QVariantMap{{QStringLiteral("s"), withNul}}, "the value of “s” holds the character U+0000"},
        {"form feed in a list", QVariantMap{{QStringLiteral("list"), QVariantList{QStringLiteral("page\fbreak")}}},
         "the value of “list” holds the character U+000C"},
        {"NUL in a key", QVariantMap{{withNul, 1}}, "a dictionary key holds the character U+0000"},
        {"U+FFFF", QVariantList{QString(QChar(0xFFFF))}, "U+FFFF"},
        {"a lone surrogate", QVariant(QString(QChar(0xD800)) + QStringLiteral("x")), "U+D800"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        QString error;
        EXPECT_TRUE(PropertyList::toData(c.value, PropertyList::Format::Xml, &error).isEmpty());
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.named))) << qPrintable(error);
        // Binary is the answer for the NUL key too, although toData refuses that key in the binary
        // form further down. The answer is therefore no promise that the binary form can be
        // written.
        EXPECT_EQ(PropertyList::formatThatCarries(c.value), PropertyList::Format::Binary);
    }
    // Tab, line feed, carriage return and characters beyond the basic plane are text XML carries,
    // and another reader takes the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("text.plist"));
    const QString fine = QStringLiteral("tab\tline\nreturn\r emoji 🎉 \u00e9");
    const QVariantMap value{{QStringLiteral("s"), fine}};
    EXPECT_EQ(PropertyList::formatThatCarries(value), PropertyList::Format::Xml);
    ASSERT_TRUE(PropertyList::writeFile(path, value));
    QString error;
    const QJsonValue independent = testsupport::readXmlPropertyListIndependently(path, &error);
    ASSERT_FALSE(independent.isUndefined()) << qPrintable(error);
    // (A raw carriage return reads as a line feed in XML.)
    EXPECT_EQ(independent[QStringLiteral("s")].toString().replace(u'\r', u'\n'), QString(fine).replace(u'\r', u'\n'));

    // The binary form keeps NUL in strings; a NUL key neither form writes.
    const QVariantMap nulValues{{QStringLiteral("s"), withNul}, {QStringLiteral("list"), QVariantList{withNul}}};
    const QByteArray binary = PropertyList::toData(nulValues, PropertyList::Format::Binary, &error);
    ASSERT_FALSE(binary.isEmpty()) << qPrintable(error);
    const QVariantMap back = PropertyList::fromData(binary, &error).toMap();
    EXPECT_EQ(back.value(QStringLiteral("s")).toString(), withNul) << qPrintable(error);
    EXPECT_EQ(back.value(QStringLiteral("list")).toList().value(0).toString(), withNul);
    EXPECT_TRUE(PropertyList::toData(QVariantMap{{withNul, 1}}, PropertyList::Format::Binary, &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("a dictionary key holds a NUL character"));

    // Files from elsewhere: a binary key holding NUL is refused with an error; the rest read.
    const QDir fixtures(QStringLiteral(QUILLERY_FIXTURES_DIR "/fuzz/propertylist"));
    // EXPECT_TRUE is used because ASSERT_TRUE returns without a value, which a lambda returning a
    // QVariant cannot do. A file that does not open is read on as empty bytes.
    const auto read = [&](const char* name, QString* why) {
        QFile file(fixtures.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        return PropertyList::fromData(file.readAll(), why);
    };
    for (const char* name : {"nul-in-utf16-key.bplist", "nul-in-ascii-key.bplist"}) {
        QString why;
        EXPECT_FALSE(read(name, &why).isValid()) << name;
        EXPECT_EQ(why, QStringLiteral("property list has a dictionary key holding a NUL character")) << name;
    }
    EXPECT_EQ(read("nul-in-utf16-string.bplist", nullptr).toList().value(1).toString(), withNul);
    EXPECT_EQ(read("nul-in-xml-string.plist", nullptr).toMap().value(QStringLiteral("k")).toString(),
              withNul);
    // An XML key may hold NUL on reading, unlike a binary one, so a value read from such a file
    // can have a key that toData will not write back.
    EXPECT_EQ(read("nul-in-xml-key.plist", nullptr).toMap().firstKey(), QString::fromUtf16(u"k\0z", 3));
    // A NUL in the markup of an XML list is not a property list.
    QString why;
    EXPECT_FALSE(PropertyList::fromData(QByteArray("<plist><arr\0ay></array></plist>", 32), &why).isValid());
    EXPECT_FALSE(why.isEmpty());
}

TEST(PropertyList, ReferenceDateIsTheStartOf2001) {
    EXPECT_EQ(PropertyList::fromReferenceTime(0).toString(Qt::ISODate),
              QStringLiteral("2001-01-01T00:00:00Z"));
}

TEST(PropertyList, BadInputGivesAnErrorNotACrash) {
    // No bytes, text of neither form, a binary header alone, a header with nine stray bytes, and
    // XML that stops inside an element.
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
    // The empty prefix is already among the inputs above, so the cuts start at 1.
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
    // A single file means no temporary file stays beside the target, neither after the successful
    // write nor after the refused one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(PropertyList, DatesOutsideTheWritableRangeAreClampedNotWrapped) {
    const QDateTime distantPast = QDateTime::fromString(QStringLiteral("0001-01-01T00:00:00Z"), Qt::ISODate);
    const QByteArray data = PropertyList::toData(QVariantList{distantPast}, PropertyList::Format::Binary);
    const QDateTime back = PropertyList::fromData(data).toList().value(0).toDateTime();
    // Year 1 lies about 63 billion seconds before 2001. The lower bound is -2147483648 seconds, in
    // December 1932; a wrapped value would land on some unrelated date.
    EXPECT_EQ(back, PropertyList::fromReferenceTime(double(std::numeric_limits<int32_t>::min())));
}

TEST(PropertyList, DeepNestingIsRejectedBeforeParsing) {
    QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // The tags are balanced, so the depth is what gets refused. A parser that recurses once per
    // level could exhaust its stack on 100000 of them.
    for (int i = 0; i < 100000; ++i)
        xml += "<array>";
    for (int i = 0; i < 100000; ++i)
        xml += "</array>";
    xml += "</plist>";
    QString error;
    EXPECT_FALSE(PropertyList::fromData(xml, &error).isValid());
    EXPECT_FALSE(error.isEmpty());
}
