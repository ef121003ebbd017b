/*
 * Checks a key-value store backed by one property list file. The tests write through one
 * UserDefaults, then look at the same object, at the file on disk, or at a second instance opened
 * on the same path, which shows what really went through the file. Values live in memory first and
 * reach the disk on synchronize, or by themselves a little later. Change signals and observers are
 * delivered later still, from the main event loop, so those tests have to process events before
 * they look at the outcome.
 */
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/PropertyList.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>
#include <QThread>

#include <thread>

using platform::PropertyList;
using platform::UserDefaults;

namespace {

// gtest builds a new fixture object for each test, so every test starts with its own empty
// temporary folder and no file from an earlier one.
class UserDefaultsTest : public ::testing::Test {
protected:
    // The config folder does not exist at first. Tests that put a file there by hand create it
    // themselves; the others leave that to the store.
    QString path() const { return m_dir.path() + QStringLiteral("/config/Quillery.plist"); }
    // Reads the disk directly and so bypasses the store's memory. A file that is missing, or whose
    // top is not a dictionary, gives an empty map.
    QVariantMap fileContents() const { return PropertyList::readFile(path()).toMap(); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(UserDefaultsTest, StandardStoreLivesInTheConfigFolder) {
    EXPECT_EQ(UserDefaults::standardFilePath(),
              testsupport::temporaryHome() + QStringLiteral("/.config/Quillery/Quillery.plist"));
    // Compares addresses: both calls must return the same object, not two stores over one file.
    EXPECT_EQ(&UserDefaults::standardUserDefaults(), &UserDefaults::standardUserDefaults());
}

TEST_F(UserDefaultsTest, TypedReadsConvertStoredValuesByThePlatformRules) {
    // One stored value and what each typed read makes of it. In asString, nullopt means there is
    // no text form at all, which differs from a text that is empty.
    struct Case {
        const char* name;
        QVariant stored;
        bool asBool;
        qint64 asInteger;
        double asDouble;
        std::optional<QString> asString;
    };
    // Numbers read from text take the longest valid start and ignore the rest. "3.5e2x" gives the
    // integer 3, because the dot ends an integer, but the double 350. Integers too large for 64
    // bits stop at the maximum, and doubles are cut toward zero, so -3.75 becomes -3. A text of
    // zeros is false, while "007" is true. Data and containers read as false, 0 and no string,
    // even when the bytes spell "1".
    const Case cases[] = {
        {"unset", QVariant(), false, 0, 0, std::nullopt},
        {"true", true, true, 1, 1, QStringLiteral("1")},
        {"false", false, false, 0, 0, QStringLiteral("0")},
        {"integer", qint64(42), true, 42, 42, QStringLiteral("42")},
        {"zero", qint64(0), false, 0, 0, QStringLiteral("0")},
        {"negative double", -3.75, true, -3, -3.75, QStringLiteral("-3.75")},
        {"fraction", 0.25, true, 0, 0.25, QStringLiteral("0.25")},
        {"YES", QStringLiteral("YES"), true, 0, 0, QStringLiteral("YES")},
        {"no", QStringLiteral("no"), false, 0, 0, QStringLiteral("no")},
        {"true text", QStringLiteral("true"), true, 0, 0, QStringLiteral("true")},
        {"number text", QStringLiteral("  -12abc"), true, -12, -12, QStringLiteral("  -12abc")},
        {"zeros then digit", QStringLiteral("007"), true, 7, 7, QStringLiteral("007")},
        {"only zeros", QStringLiteral("000"), false, 0, 0, QStringLiteral("000")},
        {"decimal text", QStringLiteral("3.5e2x"), true, 3, 350, QStringLiteral("3.5e2x")},
        {"huge text", QStringLiteral("99999999999999999999"), true, std::numeric_limits<qint64>::max(), 1e20,
         QStringLiteral("99999999999999999999")},
        {"empty text", QString(), false, 0, 0, QString()},
        {"data", QByteArray("1"), false, 0, 0, std::nullopt},
        {"array", QVariantList{qint64(1)}, false, 0, 0, std::nullopt},
        {"dictionary", QVariantMap{{QStringLiteral("a"), true}}, false, 0, 0, std::nullopt},
    };
    UserDefaults defaults(path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one key, so each value has to replace the one before it, whatever its
        // type was.
        defaults.setObject(c.stored, QStringLiteral("key"));
        EXPECT_EQ(defaults.boolForKey(QStringLiteral("key")), c.asBool);
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("key")), c.asInteger);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(QStringLiteral("key")), c.asDouble);
        // Compares optionals, so an empty string in place of nullopt would fail here.
        EXPECT_EQ(defaults.stringForKey(QStringLiteral("key")), c.asString);
    }
}

TEST_F(UserDefaultsTest, ContainerReadsRequireTheirType) {
    UserDefaults defaults(path());
    defaults.setObject(QStringList{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("strings"));
    defaults.setObject(QVariantList{QStringLiteral("a"), qint64(2)}, QStringLiteral("mixed"));
    defaults.setObject(QByteArray("xy"), QStringLiteral("data"));

    // The QStringList went in as its own Qt type but comes out as a plain QVariantList: the store
    // converts values to property list types when they are set.
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("strings")).typeId(), QMetaType::QVariantList);
    EXPECT_EQ(defaults.stringArrayForKey(QStringLiteral("strings")), QStringList({"a", "b"}));
    EXPECT_EQ(defaults.arrayForKey(QStringLiteral("mixed"))->size(), 2);
    // A single element that is not a string, here the 2, makes the whole read fail; the strings in
    // the list are not returned on their own.
    EXPECT_EQ(defaults.stringArrayForKey(QStringLiteral("mixed")), std::nullopt);
    EXPECT_EQ(defaults.dataForKey(QStringLiteral("data")), QByteArray("xy"));
    // The container, data and date reads do not convert. Asking for the wrong type gives nullopt
    // instead of an empty container, so a caller can tell the two apart.
    EXPECT_EQ(defaults.arrayForKey(QStringLiteral("data")), std::nullopt);
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("data")), std::nullopt);
    EXPECT_EQ(defaults.dateForKey(QStringLiteral("data")), std::nullopt);
    EXPECT_EQ(defaults.dataForKey(QStringLiteral("strings")), std::nullopt);
}

TEST_F(UserDefaultsTest, RegisteredValuesFillUnsetKeysAndAreNeverWritten) {
    {
        // The inner block ends the store's life before the file is read and opened again, so
        // nothing below can come from its memory.
        UserDefaults defaults(path());
        defaults.registerDefaults(
            {{QStringLiteral("size"), 4}, {QStringLiteral("name"), QStringLiteral("Spaces")}});
        // The registered 4 was a plain int. Registered values are converted as stored ones are, so
        // it reads back as a 64-bit integer.
        EXPECT_EQ(defaults.objectForKey(QStringLiteral("size")).typeId(), QMetaType::LongLong);
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("size")), 4);

        // A stored value hides the registered one, and removing it uncovers the registered one
        // again: the reads go 4, 8, 4.
        defaults.setInteger(8, QStringLiteral("size"));
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("size")), 8);
        defaults.removeObjectForKey(QStringLiteral("size"));
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("size")), 4);

        defaults.setBool(true, QStringLiteral("stored"));
        ASSERT_TRUE(defaults.synchronize());
    }
    // Compares the whole file, so a registered "size" or "name" that leaked into it would show up
    // as an extra entry.
    EXPECT_EQ(fileContents(), QVariantMap({{QStringLiteral("stored"), true}}));
    UserDefaults reopened(path());
    // Registered values belong to the instance they were given to. A new one knows nothing of them
    // until it registers its own.
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("size")), QVariant());
    EXPECT_TRUE(reopened.boolForKey(QStringLiteral("stored")));
}

TEST_F(UserDefaultsTest, ValuesSurviveAFreshInstanceWithTheirTypes) {
    // A date comes back to the whole second, the form of the XML file.
    const QDateTime date = PropertyList::fromReferenceTime(700000000.321);
    // One value of each property list type. The byte array is given its length because its first
    // byte is NUL, which would otherwise end it at once.
    const QVariantMap values{
        {QStringLiteral("bool"), true},
        {QStringLiteral("integer"), qint64(-7)},
        {QStringLiteral("double"), 1.15},
        {QStringLiteral("string"), QStringLiteral("Bootstrap 3")},
        {QStringLiteral("data"), QByteArray("\x00\x01", 2)},
        {QStringLiteral("date"), date},
        {QStringLiteral("array"), QVariantList{QStringLiteral("TextLexer"), QStringLiteral("PhpLexer")}},
        {QStringLiteral("dictionary"), QVariantMap{{QStringLiteral("keyCode"), qint64(49)}}},
    };
    {
        UserDefaults defaults(path());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ASSERT_TRUE(defaults.setObject(it.value(), it.key()));
        EXPECT_EQ(defaults.persistentValues(), values); // the in-memory form is the file's form
        ASSERT_TRUE(defaults.synchronize());
    }
    // In memory the date still has its .321 s, as the comparison with the original values shows.
    // Only the trip through the file drops it, so the expected date is the whole second 700000000.
    QVariantMap expected = values;
    expected.insert(QStringLiteral("date"), PropertyList::fromReferenceTime(700000000));
    UserDefaults reopened(path());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(qPrintable(it.key()));
        // The type is checked apart from the value because QVariant's equality converts between
        // numeric types: a bool true that came back as the integer 1 would still compare equal.
        EXPECT_EQ(reopened.objectForKey(it.key()).typeId(), it.value().typeId());
        EXPECT_EQ(reopened.objectForKey(it.key()), it.value());
    }
}

TEST_F(UserDefaultsTest, TheFileOpensInAnIndependentReader) {
    {
        // Covers the types whose written form is easiest to get wrong: a date with a fraction,
        // nested containers, raw bytes and a double.
        UserDefaults defaults(path());
        defaults.setObject(PropertyList::fromReferenceTime(700000000.321), QStringLiteral("date"));
        defaults.setObject(QVariantList{QStringLiteral("TextLexer"), QStringLiteral("PhpLexer")},
                           QStringLiteral("array"));
        defaults.setObject(QVariantMap{{QStringLiteral("keyCode"), qint64(49)}},
                           QStringLiteral("dictionary"));
        defaults.setObject(QByteArray("\x00\x01", 2), QStringLiteral("data"));
        defaults.setObject(1.15, QStringLiteral("double"));
        ASSERT_TRUE(defaults.synchronize());
    }
    QString error;
    // Uses a reader other than PropertyList. A mistake made in the same way by its reader and its
    // writer would cancel out in a round trip and stay unseen.
    const QJsonValue read = testsupport::readXmlPropertyListIndependently(path(), &error);
    ASSERT_FALSE(read.isUndefined()) << qPrintable(error);
    // Reference time counts seconds from 1 January 2001 UTC, so 700000000 falls on 8 March 2023 at
    // 20:26:40, with the fraction gone.
    EXPECT_EQ(read[QStringLiteral("date")][QStringLiteral("$date")].toString(),
              QStringLiteral("2023-03-08T20:26:40"));
    EXPECT_EQ(read[QStringLiteral("array")][1].toString(), QStringLiteral("PhpLexer"));
    EXPECT_EQ(read[QStringLiteral("dictionary")][QStringLiteral("keyCode")].toInt(), 49);
    // This reader shows data as hexadecimal text: the two bytes 0 and 1 become "0001".
    EXPECT_EQ(read[QStringLiteral("data")][QStringLiteral("$data")].toString(), QStringLiteral("0001"));
    EXPECT_DOUBLE_EQ(read[QStringLiteral("double")].toDouble(), 1.15);
}

// XML cannot carry a control character: a value holding one is kept in the binary form of the
// file, which readers of property lists take as well; a key holding NUL no form can carry.
TEST_F(UserDefaultsTest, TextXmlCannotCarryIsKeptInTheBinaryForm) {
    // The length of 3 is passed because the text holds a NUL in its middle; a length found by
    // searching for the end would stop after "a".
    const QString nul = QString::fromUtf16(u"a\0b", 3);
    const QString feed = QStringLiteral("page\fbreak");
    // Gives an empty array when the file cannot be opened, so the checks on its first bytes then
    // fail cleanly.
    const auto fileBytes = [&] {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    {
        UserDefaults defaults(path());
        ASSERT_TRUE(defaults.setObject(nul, QStringLiteral("nul")));
        defaults.setString(feed, QStringLiteral("feed"));
        // The bad key is refused at the time of the call, so the rest of the store can still be
        // written, and two entries are found after reopening.
        EXPECT_FALSE(defaults.setObject(1, QString::fromUtf16(u"k\0", 2)));
        ASSERT_TRUE(defaults.synchronize());
        // The form is chosen for the file as a whole: one such value is enough to make all of it
        // binary.
        EXPECT_TRUE(fileBytes().startsWith("bplist00"));
    }
    {
        // Nothing tells the new instance which form the file has; it must recognise the binary one
        // by itself.
        UserDefaults reopened(path());
        EXPECT_EQ(reopened.objectForKey(QStringLiteral("nul")).toString(), nul);
        EXPECT_EQ(reopened.objectForKey(QStringLiteral("feed")).toString(), feed);
        EXPECT_EQ(reopened.persistentValues().size(), 2);
        // Once no such text is left, the file is XML again.
        reopened.removeObjectForKey(QStringLiteral("nul"));
        reopened.removeObjectForKey(QStringLiteral("feed"));
        reopened.setBool(true, QStringLiteral("plain"));
        ASSERT_TRUE(reopened.synchronize());
    }
    // The form is chosen anew at each write, so a store that was loaded from a binary file is not
    // bound to stay binary.
    EXPECT_TRUE(fileBytes().startsWith("<?xml"));
}

TEST_F(UserDefaultsTest, ChangesAreWrittenWithoutSynchronizeOnceTheBurstIsOver) {
    // Synchronize is not called here, so only the store's own delayed write can bring the value to
    // disk.
    UserDefaults defaults(path());
    for (int i = 1; i <= 100; ++i)
        defaults.setInteger(i, QStringLiteral("count"));
    // Waits for the last value, 100. An earlier number written in the middle of the burst does not
    // satisfy the condition, so the final change must not be lost.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return fileContents().value(QStringLiteral("count")) == QVariant(qint64(100)); }));
}

TEST_F(UserDefaultsTest, UnreadableFileStartsEmptyAndIsReplacedByTheNextWrite) {
    // An empty file, broken XML, and the binary header followed by bytes that are no property
    // list.
    for (const QByteArray& content :
         {QByteArray(), QByteArray("<?xml garbage"), QByteArray("bplist00\xff\xff")}) {
        // QFile creates a file but not its folders, and no store has run yet to make them.
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile file(path());
        // Opening for writing empties the file, so the second and third rounds start from bad
        // content and not from the valid file the round before left behind.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        UserDefaults defaults(path());
        // A load that fails must leave an empty store that still works, with nothing half read in
        // it.
        EXPECT_TRUE(defaults.persistentValues().isEmpty());
        defaults.setString(QStringLiteral("after"), QStringLiteral("key"));
        ASSERT_TRUE(defaults.synchronize());
        // A second instance reads the file while the first is still alive, which proves the new
        // content is on disk and well formed.
        EXPECT_EQ(UserDefaults(path()).stringForKey(QStringLiteral("key")), QStringLiteral("after"));
    }
}

TEST_F(UserDefaultsTest, ArrayAtTheTopOfTheFileCountsAsUnreadable) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    // The file is well formed, but the store needs a dictionary at the top, since its entries are
    // keys and values.
    ASSERT_TRUE(PropertyList::writeFile(path(), QVariantList{qint64(1)}));
    UserDefaults defaults(path());
    EXPECT_TRUE(defaults.persistentValues().isEmpty());
}

TEST_F(UserDefaultsTest, RefusesValuesWithoutAPropertyListForm) {
    UserDefaults defaults(path());
    EXPECT_FALSE(defaults.setObject(QPoint(1, 2), QStringLiteral("point")));
    // The check reaches into containers: one element without a property list form refuses the
    // whole list.
    EXPECT_FALSE(defaults.setObject(QVariantList{QPoint(1, 2)}, QStringLiteral("list")));
    // A refused call leaves the key unset; no placeholder or partial value is stored.
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("point")), QVariant());
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("list")), QVariant());
}

TEST_F(UserDefaultsTest, DatesBeyondTheFileRangeDoNotBreakLaterWrites) {
    UserDefaults defaults(path());
    // Year 1 lies far outside the range the file can hold. Setting it must not leave the store
    // unable to write, which would also cost every other key.
    defaults.setObject(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC), QStringLiteral("distant"));
    defaults.setString(QStringLiteral("kept"), QStringLiteral("other"));
    ASSERT_TRUE(defaults.synchronize());
    const QVariantMap file = fileContents();
    EXPECT_EQ(file.value(QStringLiteral("other")), QStringLiteral("kept"));
    // Only an upper bound is checked: the date may come back changed, as long as it does not turn
    // into a recent one.
    EXPECT_LT(file.value(QStringLiteral("distant")).toDateTime().date().year(), 1950);
}

TEST_F(UserDefaultsTest, SignalsEachChangedKeyOnTheMainThreadLater) {
    UserDefaults defaults(path());
    defaults.registerDefaults({{QStringLiteral("flag"), true}});
    testsupport::processEvents(); // registering announced "flag" too
    QStringList keys;
    // Connected only after the events from registering were processed, so the list starts with
    // this test's own changes.
    QObject::connect(&defaults, &UserDefaults::valueChanged, [&](const QString& key) { keys.append(key); });

    defaults.setBool(false, QStringLiteral("flag"));
    defaults.setBool(false, QStringLiteral("flag")); // unchanged: no second signal
    defaults.setInteger(3, QStringLiteral("count"));
    defaults.setBool(true, QStringLiteral("flag2"));
    // The key is set and removed before anything is delivered, yet both changes are announced:
    // signals are not merged by key, and they keep the order of the calls.
    defaults.removeObjectForKey(QStringLiteral("flag2"));
    EXPECT_TRUE(keys.isEmpty()) << "delivery is asynchronous";

    testsupport::processEvents();
    EXPECT_EQ(keys, QStringList({"flag", "count", "flag2", "flag2"}));

    // Storing the registered value changes what is stored but not what is read: only the removal
    // signals.
    keys.clear();
    // Removing the stored false uncovers the registered true, so the value read changes. Setting
    // true afterwards leaves it at true and stays silent.
    defaults.removeObjectForKey(QStringLiteral("flag"));
    defaults.setBool(true, QStringLiteral("flag"));
    testsupport::processEvents();
    EXPECT_EQ(keys, QStringList({"flag"}));
}

TEST_F(UserDefaultsTest, ObserversHearTheirKeyOnTheMainThreadUntilTheTokenGoes) {
    UserDefaults defaults(path());
    QStringList heard;
    bool offMainThread = false;
    // The token stands for the subscription and has to be kept: the callback is heard only as long
    // as the token is active.
    auto token = defaults.addObserver(QStringLiteral("watched"), [&](const QString& key) {
        heard.append(key);
        // Or-ing keeps a single delivery on the wrong thread on record, even if later ones are on
        // the right one.
        offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
    });
    EXPECT_TRUE(token.isActive());

    // The change comes from a second thread, but the callback must still run on the main one. The
    // join orders this write before the next and keeps the captured references valid.
    std::thread writer([&] { defaults.setInteger(1, QStringLiteral("watched")); });
    writer.join();
    defaults.setInteger(1, QStringLiteral("other"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !heard.isEmpty(); }));
    // Processes what is left after the first delivery, so a wrong call for "other" or a second one
    // for "watched" would have arrived before the check.
    testsupport::processEvents();
    EXPECT_EQ(heard, QStringList({"watched"}));
    EXPECT_FALSE(offMainThread);

    // A change already announced but not yet delivered does not reach a token that went meanwhile.
    defaults.setInteger(2, QStringLiteral("watched"));
    // Moving hands the subscription over: the old token becomes inactive, and only the new one can
    // end it.
    UserDefaults::Observation moved = std::move(token);
    EXPECT_FALSE(token.isActive());
    // The change to 2 is already waiting in the event queue. Resetting before events run has to
    // cancel it, which leaves the count at 1.
    moved.reset();
    testsupport::processEvents();
    EXPECT_EQ(heard.size(), 1);
}

TEST_F(UserDefaultsTest, TokenMayOutliveTheStore) {
    // Declared outside the block so that it is destroyed after the store.
    UserDefaults::Observation token;
    {
        UserDefaults defaults(path());
        token = defaults.addObserver(QStringLiteral("k"), [](const QString&) {});
        // Leaves an announcement pending when the store is destroyed; the event processing after
        // the block must cope with that.
        defaults.setInteger(1, QStringLiteral("k"));
    }
    testsupport::processEvents();
    EXPECT_FALSE(token.isActive());
    // Ending a subscription whose store is gone must do nothing, as must the token's destructor
    // after it.
    token.reset();
}
