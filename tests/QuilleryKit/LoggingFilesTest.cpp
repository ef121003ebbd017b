/*
 * Exercises a manager that keeps log lines in memory and stores them as a property list, with one
 * file per identifier. Each test gets a fresh temporary folder from the fixture. Lines go in
 * through append, which changes memory at once; the disk follows when save is called or the delay
 * runs out, and the write takes place on the manager's own queue. A test that reads the file
 * therefore saves, drains that queue and only then looks at the disk. The default delay of one
 * hour keeps the timer out of tests that do not ask for a shorter one.
 */
#include "QuilleryKit/Logging/LogFileManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

QStringList numbered(int count, int first = 0) {
    QStringList lines;
    for (int i = first; i < first + count; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    return lines;
}

QVariant onDisk(const QString& path) {
    return platform::PropertyList::readFile(path);
}

// A failed open marks the test as failed but returns from this helper alone, so the caller carries
// on. The bytes are flushed by the time it returns, because the QFile destructor closes the file.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Changes one environment variable for the length of a scope and then puts the earlier state back.
// A null value unsets the variable.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray* value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass a literal.
    const char* m_name;
    QByteArray m_old;
    // qgetenv gives an empty array both for an unset variable and for an empty one, so this flag
    // decides whether the destructor sets or unsets.
    bool m_had;
};

} // namespace

class LogFileManagerTest : public ::testing::Test {
protected:
    // Removed with its contents when the fixture goes, which is after the managers local to a test
    // body are destroyed.
    QTemporaryDir dir;

    // Passes no purge limit, so the manager derives one from the 1000 lines. An empty directory
    // argument stands for the temporary folder.
    std::unique_ptr<LogFileManager> makeManager(LogFileIdentifier identifier = LogFileIdentifier::info,
                                                std::chrono::milliseconds delay = std::chrono::hours(1),
                                                const QString& directory = QString()) {
        return std::make_unique<LogFileManager>(identifier, 1000, std::nullopt,
                                                directory.isEmpty() ? dir.path() : directory, delay);
    }
    // The empty synchronous block returns only after the writes queued before it. It does not
    // cause a save: unsaved lines stay in memory until save is called or the timer fires.
    static void drain(LogFileManager& manager) {
        manager.writeQueue().sync([] {});
    }
    QString infoPath() const { return dir.filePath(QStringLiteral("Quillery-info.log")); }
};

TEST_F(LogFileManagerTest, IdentifiersNameTheFilesAndQueues) {
    EXPECT_EQ(logFileIdentifierFromRawValue(0), LogFileIdentifier::info);
    EXPECT_EQ(logFileIdentifierFromRawValue(1), LogFileIdentifier::error);
    EXPECT_EQ(logFileIdentifierFromRawValue(2), std::nullopt);
    EXPECT_EQ(logFileIdentifierFromRawValue(-1), std::nullopt);

    auto info = makeManager(LogFileIdentifier::info);
    auto error = makeManager(LogFileIdentifier::error);
    EXPECT_EQ(info->path(), infoPath());
    EXPECT_EQ(error->path(), dir.filePath(QStringLiteral("Quillery-error.log")));
    EXPECT_EQ(info->writeQueue().label(), QStringLiteral("com.Quillery.log-file.info"));
    EXPECT_EQ(error->writeQueue().label(), QStringLiteral("com.Quillery.log-file.error"));
    EXPECT_EQ(info->maxLogs(), 1000);
    // Both derived limits fit a fifth above the line limit, rounded down: 1000 gives 1200, and 7
    // gives 8 from 8.4. An explicit limit, such as 15 for 10 lines, is taken as it stands.
    EXPECT_EQ(info->purgeLimit(), 1200);
    EXPECT_EQ(LogFileManager(LogFileIdentifier::info, 10, 15, dir.path(), 1h).purgeLimit(), 15);
    EXPECT_EQ(LogFileManager(LogFileIdentifier::info, 7, std::nullopt, dir.path(), 1h).purgeLimit(), 8);
}

TEST_F(LogFileManagerTest, DefaultFolderFollowsTheStateHome) {
    const QString home = testsupport::temporaryHome();
    EXPECT_EQ(LogFileManager::defaultDirectory(), home + QStringLiteral("/.local/state/Quillery/Logs"));
    const QByteArray custom = QFile::encodeName(dir.path());
    {
        ScopedEnv env("XDG_STATE_HOME", &custom);
        EXPECT_EQ(LogFileManager::defaultDirectory(), dir.path() + QStringLiteral("/Quillery/Logs"));
    }
    const QByteArray relative("relative/state");
    // Null makes ScopedEnv unset the variable; a relative path must be ignored just the same, so
    // both cases end in the folder under the home directory. The cast gives both list items one
    // type, which the loop needs to deduce its list.
    for (const QByteArray* value : {static_cast<const QByteArray*>(nullptr), &relative}) {
        ScopedEnv env("XDG_STATE_HOME", value);
        EXPECT_EQ(LogFileManager::defaultDirectory(),
                  QDir::homePath() + QStringLiteral("/.local/state/Quillery/Logs"));
    }
}

TEST_F(LogFileManagerTest, LoadsOnlyAnArrayOfStrings) {
    struct Case {
        const char* name;
        QByteArray bytes; // empty: no file
        qsizetype expected;
    };
    // The second string holds a line break, so a count of two shows that entries come from the
    // array and not from splitting at newlines.
    const QByteArray twoLines = platform::PropertyList::toData(
        QVariantList{QStringLiteral("a"), QStringLiteral("b\nc")}, platform::PropertyList::Format::Xml);
    const QByteArray binary = platform::PropertyList::toData(QVariantList{QStringLiteral("only")},
                                                             platform::PropertyList::Format::Binary);
    // One element of the wrong type rejects the whole array: a string followed by a number loads
    // as 0 lines, not 1. The garbage bytes need their explicit length of 9, since they start with
    // a zero byte and would otherwise become an empty array, which the loop takes as no file.
    const Case cases[] = {
        {"missing", QByteArray(), 0},
        {"xml array of strings", twoLines, 2},
        {"binary array of strings", binary, 1},
        {"not a property list", QByteArray("\x00\x01garbage", 9), 0},
        {"a dictionary",
         platform::PropertyList::toData(QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}},
                                        platform::PropertyList::Format::Xml),
         0},
        {"a number among the strings",
         platform::PropertyList::toData(QVariantList{QStringLiteral("a"), qint64(3)},
                                        platform::PropertyList::Format::Xml),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path and each ends by saving there, so the leftover goes first.
        QFile::remove(infoPath());
        if (!c.bytes.isEmpty())
            writeBytes(infoPath(), c.bytes);
        // The constructor loads the file and prints the message, so the capture has to be in place
        // before the manager is made.
        testing::internal::CaptureStdout();
        auto manager = makeManager();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(QString::fromStdString(printed),
                  QStringLiteral("[Console] Log file %1 loaded with %2 messages.\n")
                      .arg(QUrl::fromLocalFile(infoPath()).toString())
                      .arg(c.expected));
        EXPECT_EQ(manager->logs().size(), c.expected);
        if (c.expected == 2) {
            EXPECT_EQ(manager->logs()[1], QStringLiteral("b\nc"));
        }
        // Whatever was there, the next write leaves an array of strings.
        manager->append(QStringLiteral("new"));
        manager->save();
        drain(*manager);
        const QVariant written = onDisk(infoPath());
        EXPECT_EQ(written.typeId(), QMetaType::QVariantList);
        // The new line joins those that were loaded: the dictionary case ends with 1 string, the
        // two-line case with 3.
        EXPECT_EQ(written.toStringList().size(), c.expected + 1);
        EXPECT_EQ(written.toStringList().last(), QStringLiteral("new"));
    }
}

TEST_F(LogFileManagerTest, WritesAnXmlPropertyList) {
    auto manager = makeManager();
    manager->append(QStringLiteral("one"));
    manager->append(QStringLiteral("two\nlines <&>"));
    manager->save();
    drain(*manager);
    QFile file(infoPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("<?xml"));
    EXPECT_EQ(onDisk(infoPath()).toStringList(),
              QStringList({QStringLiteral("one"), QStringLiteral("two\nlines <&>")}));
    QString error;
    // Reading back through PropertyList alone would miss a mistake shared by its writer and its
    // reader, so a reader from the test support code checks the escaped characters too.
    const QJsonValue read = testsupport::readXmlPropertyListIndependently(infoPath(), &error);
    ASSERT_FALSE(read.isUndefined()) << qPrintable(error);
    EXPECT_EQ(read[1].toString(), QStringLiteral("two\nlines <&>"));
}

TEST_F(LogFileManagerTest, TrimsWhenTheCountPassesThePurgeLimit) {
    auto manager = makeManager();
    for (const QString& line : numbered(1200))
        manager->append(line);
    // A count equal to the purge limit is still kept whole; trimming starts only above it.
    EXPECT_EQ(manager->logs().size(), 1200);
    manager->append(QStringLiteral("line 1200"));
    const QStringList kept = manager->logs();
    EXPECT_EQ(kept, numbered(1000, 201));
}

TEST_F(LogFileManagerTest, LongFileLoadsWholeAndTheNextWriteKeepsTheNewest) {
    const QStringList stored = numbered(1100);
    ASSERT_TRUE(platform::PropertyList::writeFile(infoPath(), QVariant(stored)));
    auto manager = makeManager();
    // Loading does not trim, though 1100 is over the line limit of 1000.
    EXPECT_EQ(manager->logs(), stored);
    manager->append(QStringLiteral("line 1100"));
    EXPECT_EQ(manager->logs().size(), 1101); // below the purge limit: nothing trimmed yet
    manager->save();
    drain(*manager);
    EXPECT_EQ(onDisk(infoPath()).toStringList(), numbered(1000, 101));
    EXPECT_EQ(manager->logs(), numbered(1000, 101));
}

TEST_F(LogFileManagerTest, SaveWritesOnlyWhenSomethingChanged) {
    auto manager = makeManager();
    // Nothing was appended, so this save must not create even an empty file.
    manager->save();
    drain(*manager);
    EXPECT_FALSE(QFile::exists(infoPath()));

    manager->append(QStringLiteral("a"));
    drain(*manager);
    EXPECT_FALSE(QFile::exists(infoPath())) << "written before the delay";
    manager->save();
    drain(*manager);
    EXPECT_EQ(onDisk(infoPath()).toStringList(), QStringList{QStringLiteral("a")});

    // Clean again: a second save must not write the file back.
    ASSERT_TRUE(QFile::remove(infoPath()));
    manager->save();
    drain(*manager);
    EXPECT_FALSE(QFile::exists(infoPath()));
}

TEST_F(LogFileManagerTest, SavesByItselfAfterTheDelay) {
    auto manager = makeManager(LogFileIdentifier::error, 100ms);
    manager->append(QStringLiteral("first"));
    // Polls because the timer starts this write at a time the test does not control, so there is
    // no save to drain behind.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return onDisk(dir.filePath(QStringLiteral("Quillery-error.log"))).toStringList().size() == 1;
    }));
    // The timer is re-armed by the next unsaved line.
    manager->append(QStringLiteral("second"));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return onDisk(dir.filePath(QStringLiteral("Quillery-error.log"))).toStringList().size() == 2;
    }));
    EXPECT_FALSE(QFile::exists(infoPath()));
}

TEST_F(LogFileManagerTest, CreatesAMissingLogsFolder) {
    // None of the three nested folders exists yet.
    const QString folder = dir.filePath(QStringLiteral("state/Quillery/Logs"));
    auto manager = makeManager(LogFileIdentifier::info, 1h, folder);
    manager->append(QStringLiteral("x"));
    manager->save();
    drain(*manager);
    EXPECT_EQ(onDisk(folder + QStringLiteral("/Quillery-info.log")).toStringList(),
              QStringList{QStringLiteral("x")});
}

TEST_F(LogFileManagerTest, FailedWriteKeepsTheLinesInMemory) {
    // A file where the folder should be: the folder can be neither created nor written to.
    const QString blocker = dir.filePath(QStringLiteral("blocked"));
    writeBytes(blocker, "not a folder");
    const QString folder = blocker + QStringLiteral("/Logs");
    auto manager = makeManager(LogFileIdentifier::info, 1h, folder);
    manager->append(QStringLiteral("kept"));
    manager->save();
    drain(*manager);
    EXPECT_EQ(manager->logs(), QStringList{QStringLiteral("kept")});

    // Once the folder can be made, the next change writes everything held in memory.
    ASSERT_TRUE(QFile::remove(blocker));
    manager->append(QStringLiteral("next"));
    manager->save();
    drain(*manager);
    // Both lines arrive though only one was added after the failure, because a write stores the
    // whole list and not just the new lines.
    EXPECT_EQ(onDisk(folder + QStringLiteral("/Quillery-info.log")).toStringList(),
              QStringList({QStringLiteral("kept"), QStringLiteral("next")}));
}

TEST_F(LogFileManagerTest, DestroyingWithAPendingSaveIsSafe) {
    auto manager = makeManager(LogFileIdentifier::info, 30ms);
    for (int i = 0; i < 50; ++i)
        manager->append(QStringLiteral("line %1").arg(i));
    // Destroys the manager without a save or a drain first. There is no result to compare
    // afterwards: the test passes by getting through the wait without a crash.
    manager.reset();
    // Well past the delay: a timer that outlived its manager would fire into freed memory.
    testsupport::processEvents(150ms);
    SUCCEED();
}
