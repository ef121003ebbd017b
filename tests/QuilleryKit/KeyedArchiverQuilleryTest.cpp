/*
 * Archives an object and reads it back through a registry of permitted classes. The same bytes are
 * decoded before and after the class is registered, so the order of the steps is the point of the
 * test. The registration outlasts the calls that use it, hence a class name made for tests alone.
 */
#include "QuilleryKit/Categories/KeyedArchiverQuillery.h"

#include "platform/foundation/KeyedArchiver.h"

#include <gtest/gtest.h>

namespace {

class ArchivedThing : public platform::KeyedCoding {
public:
    QString name;
    // The reader finds its decoder by this name, so it must equal the name registered below.
    QString archiveClassName() const override { return QStringLiteral("QYArchivedThingForTests"); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override {
        // The decoder must read with this same key, or the name is not found again.
        coder.encodeString(name, QStringLiteral("com.halvorn.Quillery.Key.TestName"));
    }
};

} // namespace

TEST(KeyedArchiverQuillery, ReadsOnlyRegisteredClasses) {
    auto thing = std::make_shared<ArchivedThing>();
    thing->name = QStringLiteral("kept");
    const QByteArray data =
        temp_archivedDataWithRootObject(platform::ArchiveValue(QList<platform::ArchiveValue>{thing}));
    ASSERT_FALSE(data.isEmpty());

    // Not registered yet: refused with the corrupt-data error, not decoded blindly.
    platform::Error error;
    EXPECT_TRUE(temp_unarchiveObjectWithData(data, &error).isNull());
    EXPECT_EQ(error.code(), 4864);

    EXPECT_TRUE(
        registerArchiveClass(QStringLiteral("QYArchivedThingForTests"), [](platform::KeyedUnarchiver& coder) {
            auto decoded = std::make_shared<ArchivedThing>();
            decoded->name = coder.decodeString(QStringLiteral("com.halvorn.Quillery.Key.TestName"));
            return decoded;
        }));
    // The name NSDictionary is refused, so its decoding cannot be replaced by a caller.
    EXPECT_FALSE(registerArchiveClass(QStringLiteral("NSDictionary"), [](platform::KeyedUnarchiver&) {
        return std::make_shared<ArchivedThing>();
    }));
    EXPECT_TRUE(archiveClassRegistry().contains(QStringLiteral("QYArchivedThingForTests")));

    const auto things = temp_unarchiveObjectWithData(data, &error).toObjectList<ArchivedThing>();
    ASSERT_EQ(things.size(), 1);
    EXPECT_EQ(things[0]->name, QStringLiteral("kept"));
    // The variable still held the refusal from the first read, so null here shows that a
    // successful read clears it.
    EXPECT_TRUE(error.isNull());

    EXPECT_TRUE(temp_unarchiveObjectWithData(QByteArray("plain text"), &error).isNull());
    EXPECT_EQ(error.domain(), QStringLiteral("NSCocoaErrorDomain"));
}
