#include "library/PackedUUID.h"
#include "library/LibrarySupport.h"
#include "library/QYSnippetPart.h"

#include <gtest/gtest.h>

// Every text comes back exactly as it went in (usual UUIDs packed, anything else as given), and
// two hold equal exactly when their texts compare equal.
TEST(PackedUUID, GivesBackEveryTextAndComparesAsItsText) {
    const QString texts[] = {
        QString(),
        QString(QLatin1String("")),
        QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"),
        QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
        QStringLiteral("00000000-0000-0000-0000-000000000000"),
        QStringLiteral("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"),
        QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950e"),      // mixed case
        QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}"),    // braces
        QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950"),       // short
        QStringLiteral("0F8FAD5BD-9CB-469F-A165-70867728950E"),      // hyphen misplaced
        QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950G"),      // not hexadecimal
        QStringLiteral("0F8FAD5B-D9CB-469F-A165-7086772895\u00c9E"), // beyond ASCII
        QStringLiteral("U1"),
        librarysupport::newUUIDString(),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(qPrintable(text));
        const PackedUUID packed(text);
        EXPECT_EQ(packed.toString(), text);
        EXPECT_EQ(packed.toString().isNull(), text.isNull());
        PackedUUID copy = packed;
        EXPECT_EQ(copy.toString(), text);
        PackedUUID moved = std::move(copy);
        copy = moved;
        EXPECT_EQ(moved.toString(), text);
        EXPECT_EQ(copy.toString(), text);
        for (const QString& other : texts) {
            const bool equal = text == other;
            EXPECT_EQ(PackedUUID(other) == packed, equal) << qPrintable(other);
            if (equal)
                EXPECT_EQ(PackedUUID(other).hash(7), packed.hash(7)) << qPrintable(other);
        }
    }
}

// A fragment's UUID reads back as given and fragments compare by it.
TEST(PackedUUID, FragmentsCompareByTheirUUIDs) {
    const QString uuid = librarysupport::newUUIDString();
    const auto make = [](const QString& id) {
        return QYSnippetPart(QStringLiteral("t"), id, nullptr, QString(), {}, QString(), QDateTime(),
                             QDateTime(), QStringLiteral("S"));
    };
    const QYSnippetPart a = make(uuid);
    EXPECT_EQ(a.UUID(), uuid);
    EXPECT_TRUE(a.isEqual(make(uuid)));
    EXPECT_FALSE(a.isEqual(make(uuid.toLower())));
    EXPECT_TRUE(make(QString()).isEqual(make(QString(QLatin1String("")))));
    EXPECT_EQ(make(QStringLiteral("odd")).UUID(), QStringLiteral("odd"));
}
