/*
 * Checks the logger from its level and domain names, line format and filter up to the files it
 * writes, and then the printf-style message and timer functions built on it. A line passes the
 * filter, is formatted, goes to the info or the error log by its level, and reaches disk on a save
 * or synchronize. The file tests use a logger of their own in a temporary folder. The message and
 * timer tests write to the shared logger, whose lines stay for the whole run, so they search for
 * unique names and synchronize before reading.
 */
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Logging/LogFileManager.h"
#include "QuilleryKit/Logging/SignpostLogger.h"
#include "platform/foundation/PropertyList.h"
#include "tests/common/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

#include <climits>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Building emoji from code points keeps the invisible variation selector U+FE0F in plain view.
QString codePoints(std::initializer_list<char32_t> points) {
    return QString::fromUcs4(std::data(points), qsizetype(points.size()));
}

// The log file is a property list holding an array of strings, so a message with a line break
// stays one entry.
QStringList linesOnDisk(const QString& path) {
    return platform::PropertyList::readFile(path).toStringList();
}

// Everything after the 23-character timestamp.
QString withoutDate(const QString& line) {
    // The form yyyy-MM-dd HH:mm:ss.zzz takes 10 characters for the date, 1 for the space and 12
    // for the time, which makes 23.
    return line.mid(23);
}

// The shared logger keeps its lines for the whole run: each use names its own lines.
QString unique(const char* base) {
    // The counter is shared by all bases, so two calls never give the same text. The dash after
    // the number keeps 1 from matching 10.
    static int counter = 0;
    return QStringLiteral("%1-%2-").arg(QLatin1String(base)).arg(++counter);
}

QStringList matching(const QStringList& lines, const QString& needle) {
    return lines.filter(needle);
}

} // namespace

TEST(LoggingLevelTest, SharedLevelsHaveTheirNameColumnAndEmoji) {
    struct Case {
        // A reference, so that the row holds the shared level itself and not another object of the
        // same name.
        const LoggingLevel& level;
        const char* column;
        QString emoji;
    };
    const Case cases[] = {
        {LoggingLevel::debug(), "DEBUG  ", codePoints({0x2692, 0xFE0F})},
        {LoggingLevel::console(), "CONSOLE", codePoints({0x2692, 0xFE0F})},
        {LoggingLevel::verbose(), "VERBOSE", codePoints({0x1F4AC})},
        {LoggingLevel::info(), "INFO   ", codePoints({0x2139, 0xFE0F})},
        {LoggingLevel::warning(), "WARNING", codePoints({0x26A0, 0xFE0F})},
        {LoggingLevel::error(), "ERROR  ", codePoints({0x274C})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(c.level.stringValue(), QString::fromLatin1(c.column));
        EXPECT_EQ(c.level.emoji(), c.emoji);
        // The column is the raw name padded to seven characters, so trimming gives the name back.
        EXPECT_EQ(c.level.rawValue(), QString::fromLatin1(c.column).trimmed());
    }
    // Identity, not the name, makes a shared level.
    const LoggingLevel custom(QStringLiteral("INFO"));
    EXPECT_EQ(custom.emoji(), QString());
    // Longer names are cut to seven characters, so that the columns of the log stay aligned.
    EXPECT_EQ(LoggingLevel(QStringLiteral("CRITICALLY")).stringValue(), QStringLiteral("CRITICA"));
}

TEST(LoggingDomainTest, NamesArePaddedOrCutToNineCharacters) {
    EXPECT_EQ(LoggingDomain::analytics().stringValue(), QStringLiteral("Analytics"));
    EXPECT_EQ(LoggingDomain::core().stringValue(), QStringLiteral("Core     "));
    EXPECT_EQ(LoggingDomain::coreUI().stringValue(), QStringLiteral("Core UI  "));
    EXPECT_EQ(LoggingDomain::github().rawValue(), QStringLiteral("GitHub"));
    EXPECT_EQ(LoggingDomain::signpost().stringValue(), QStringLiteral("Signpost "));
    // Diagnostics has eleven characters and loses the last two, while Analytics above has exactly
    // nine and stays whole.
    EXPECT_EQ(LoggingDomain(QStringLiteral("Diagnostics")).stringValue(), QStringLiteral("Diagnosti"));
}

TEST(LoggerFormatTest, LineHasTheFixedShape) {
    const LoggingLevel customInfo(QStringLiteral("INFO"));
    struct Case {
        const LoggingLevel& level;
        const LoggingDomain& domain;
        QString message;
        QString file;
        unsigned line;
        QString expected;
    };
    // The expected text starts after the timestamp, which differs from run to run. The path is cut
    // to its last part, a line break in the message is kept, and an empty file name leaves just
    // the colon and the number.
    const Case cases[] = {
        {LoggingLevel::error(), LoggingDomain::library(), QStringLiteral("Could not save"),
         QStringLiteral("/Users/dev/src/library/QYDataCenter.m"), 120,
         QStringLiteral(" | ") + codePoints({0x274C}) +
             QStringLiteral(" ERROR   | Library   | Could not save [QYDataCenter.m:120] (MAS)")},
        {LoggingLevel::info(), LoggingDomain::core(), QStringLiteral("Hello"), QStringLiteral("Plain.swift"),
         7,
         QStringLiteral(" | ") + codePoints({0x2139, 0xFE0F}) +
             QStringLiteral(" INFO    | Core      | Hello [Plain.swift:7] (MAS)")},
        {LoggingLevel::warning(), LoggingDomain::analytics(), QStringLiteral("two\nlines"),
         QStringLiteral("a/b/c.cpp"), 0,
         QStringLiteral(" | ") + codePoints({0x26A0, 0xFE0F}) +
             QStringLiteral(" WARNING | Analytics | two\nlines [c.cpp:0] (MAS)")},
        // A level of the caller's own making shows no emoji: two spaces before its name.
        {customInfo, LoggingDomain::coreUI(), QStringLiteral("x"), QString(), 3,
         QStringLiteral(" |  INFO    | Core UI   | x [:3] (MAS)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const QString line = Logger::formatLine(c.level, c.domain, c.message, c.file, c.line);
        EXPECT_EQ(withoutDate(line), c.expected);
    }
}

TEST(LoggerFormatTest, TimestampIsPacificTime) {
    QTimeZone pacific(QByteArrayLiteral("America/Los_Angeles"));
    ASSERT_TRUE(pacific.isValid()) << "the zone database lacks Pacific time";
    // On a machine whose own zone is Pacific the local time would pass too: the process runs in a
    // zone 16 or 17 hours away for the test.
    const QByteArray savedZone = qgetenv("TZ");
    qputenv("TZ", "Asia/Tokyo");
    // Makes the C library read TZ again; changing the variable alone need not affect local time.
    tzset();
    // Puts the zone back on any way out of the test, so that later tests do not run in Tokyo time.
    // A null array means TZ was not set before, so it is unset again and not left as an empty
    // value.
    struct RestoreZone {
        QByteArray zone;
        ~RestoreZone() {
            if (zone.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", zone);
            tzset();
        }
    } restore{savedZone};
    const QString localHour = QDateTime::currentDateTime().toString(u"HH");
    const auto pacificNow = [&] {
        return QDateTime::currentDateTimeUtc().toTimeZone(pacific).toString(u"yyyy-MM-dd HH:mm:ss.zzz");
    };
    // Taken just before and after the line is made, so that its time must lie between the two.
    const QString before = pacificNow();
    const QString line = Logger::formatLine(LoggingLevel::info(), LoggingDomain::core(), QStringLiteral("m"),
                                            QStringLiteral("f"), 1);
    const QString after = pacificNow();
    const QString date = line.left(23);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                    .match(date)
                    .hasMatch())
        << date.toStdString();
    // Comparing as text works because each field has a fixed width and the largest unit comes
    // first.
    EXPECT_LE(before, date);
    EXPECT_LE(date, after);
    // With 16 or 17 hours between the zones the two hours differ, even if the hour turns between
    // the readings.
    EXPECT_NE(date.mid(11, 2), localHour) << "the line carries the machine's own time";
}

TEST(LoggerFilterTest, DevelopmentLevelsAndTheDebugDomainNeverBuildTheirMessage) {
    const LoggingLevel custom(QStringLiteral("INFO"));
    struct Case {
        const LoggingLevel& level;
        const LoggingDomain& domain;
        bool passes;
    };
    // Level and domain can each block a line: error passes in the general domain but not in the
    // debug domain. A custom level passes, although it is none of the shared ones.
    const Case cases[] = {
        {LoggingLevel::debug(), LoggingDomain::core(), false},
        {LoggingLevel::console(), LoggingDomain::core(), false},
        {LoggingLevel::verbose(), LoggingDomain::core(), false},
        {LoggingLevel::info(), LoggingDomain::debug(), false},
        {LoggingLevel::error(), LoggingDomain::debug(), false},
        {LoggingLevel::info(), LoggingDomain::testing(), true},
        {LoggingLevel::warning(), LoggingDomain::testing(), true},
        {LoggingLevel::error(), LoggingDomain::general(), true},
        {custom, LoggingDomain::testing(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level.rawValue().toStdString() + " " + c.domain.rawValue().toStdString());
        EXPECT_EQ(Logger::passesFilter(c.level, c.domain), c.passes);
        // The message comes from a callable, so a dropped line costs no formatting; a count of 0
        // proves that the callable was not run, and 1 that it was not run twice.
        int evaluations = 0;
        Logger::log(c.level, c.domain, __FILE__, __func__, __LINE__, [&] {
            ++evaluations;
            return QStringLiteral("filter test message");
        });
        EXPECT_EQ(evaluations, c.passes ? 1 : 0);
        int functionEvaluations = 0;
        // A std::function must be as lazy as the bare lambda above.
        const std::function<QString()> producer = [&] {
            ++functionEvaluations;
            return QStringLiteral("filter test message");
        };
        Logger::log(c.level, c.domain, __FILE__, __func__, __LINE__, producer);
        EXPECT_EQ(functionEvaluations, c.passes ? 1 : 0);
    }
    int macroEvaluations = 0;
    const auto count = [&] {
        ++macroEvaluations;
        return QStringLiteral("macro");
    };
    // The argument is written as a call, yet the macro must not evaluate it when the line is
    // dropped: first because of the level, then because of the domain.
    QY_LOG(verbose, core, count());
    QY_LOG(info, debug, count());
    EXPECT_EQ(macroEvaluations, 0);
    QY_LOG(info, testing, count());
    EXPECT_EQ(macroEvaluations, 1);
}

// Gives each test a logger and a folder of its own, so that no lines carry over. The member order
// matters: dir comes before logger, so the folder exists when the logger is built and is removed
// only after the logger is destroyed.
class LoggerFilesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // No automatic save within a test: only save() and synchronize() write.
    Logger logger{dir.path(), std::chrono::hours(1)};
    QString infoPath() const { return dir.filePath(QStringLiteral("Quillery-info.log")); }
    QString errorPath() const { return dir.filePath(QStringLiteral("Quillery-error.log")); }
};

TEST_F(LoggerFilesTest, LinesAreRoutedByLevel) {
    const LoggingLevel customInfo(QStringLiteral("INFO"));
    const auto log = [&](const LoggingLevel& level, const LoggingDomain& domain, const QString& message) {
        logger.log(level, message, domain, QStringLiteral("/src/Router.cpp"), QStringLiteral("route"), 9);
    };
    log(LoggingLevel::info(), LoggingDomain::library(), QStringLiteral("info line"));
    log(LoggingLevel::warning(), LoggingDomain::testing(), QStringLiteral("warning line"));
    log(LoggingLevel::error(), LoggingDomain::network(), QStringLiteral("error line"));
    log(LoggingLevel::info(), LoggingDomain::debug(), QStringLiteral("debug domain"));
    log(LoggingLevel::verbose(), LoggingDomain::core(), QStringLiteral("verbose"));
    // Passes the filter but reaches neither file, as the counts below show.
    log(customInfo, LoggingDomain::core(), QStringLiteral("custom level"));
    logger.synchronize();
    // The routing itself also knows the levels the filter drops.
    logger.write(QStringLiteral("routed verbose"), LoggingLevel::verbose());
    logger.write(QStringLiteral("routed debug"), LoggingLevel::debug());
    logger.write(QStringLiteral("routed console"), LoggingLevel::console());
    logger.write(QStringLiteral("routed custom"), customInfo);
    logger.synchronize();

    const QStringList info = logger.infoLog().logs();
    // One line came through log(), and the verbose and debug lines through write(). Console and
    // custom lines are in neither file, which is why the total is 3 and not 5.
    ASSERT_EQ(info.size(), 3) << info.join(u'\n').toStdString();
    EXPECT_TRUE(info[0].endsWith(QStringLiteral(" INFO    | Library   | info line [Router.cpp:9] (MAS)")));
    EXPECT_EQ(info.mid(1), QStringList({QStringLiteral("routed verbose"), QStringLiteral("routed debug")}));
    const QStringList errors = logger.errorLog().logs();
    // Warnings and errors share the second file, in the order in which they were logged.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("WARNING | Testing   | warning line")));
    EXPECT_TRUE(errors[1].contains(QStringLiteral("ERROR   | Network   | error line")));
    // synchronize() returns with both files on disk.
    EXPECT_EQ(linesOnDisk(infoPath()), info);
    EXPECT_EQ(linesOnDisk(errorPath()), errors);
}

TEST_F(LoggerFilesTest, SynchronizePutsALineJustLoggedOnDisk) {
    logger.log(LoggingLevel::warning(), QStringLiteral("first\nsecond"), LoggingDomain::editor(),
               QStringLiteral("E.cpp"), QString(), 1);
    logger.synchronize();
    const QStringList onDisk = linesOnDisk(errorPath());
    // The line break does not split the message into two entries.
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_TRUE(onDisk[0].contains(QStringLiteral("| first\nsecond [E.cpp:1]")));
    // The info file stayed clean, so it was never written.
    EXPECT_FALSE(QFile::exists(infoPath()));
}

TEST_F(LoggerFilesTest, LogsStringMergesBothFilesInTimeOrder) {
    EXPECT_EQ(logger.logsString(), QString());
    // Appended directly with fixed timestamps, and out of time order across the two logs, so that
    // the merge has something to reorder.
    logger.errorLog().append(QStringLiteral("2024-03-01 10:00:00.500 | error"));
    logger.infoLog().append(QStringLiteral("2024-03-01 10:00:00.200 | info"));
    logger.infoLog().append(QStringLiteral("2024-03-01 10:00:01.000 | later info"));
    // The leading timestamps decide: 00.200 from the info log, 00.500 from the error log, then
    // 01.000 from the info log again.
    EXPECT_EQ(logger.logsString(), QStringLiteral("2024-03-01 10:00:00.200 | info\n"
                                                  "2024-03-01 10:00:00.500 | error\n"
                                                  "2024-03-01 10:00:01.000 | later info"));
    // Counted before any save.
    EXPECT_EQ(logger.numberOfLogs(), 3);
    EXPECT_FALSE(QFile::exists(infoPath()));
    EXPECT_FALSE(QFile::exists(errorPath()));
    logger.save();
    // An empty block run with sync() on each write queue waits for the writes that save() put
    // there; without it the files might not be on disk yet.
    logger.infoLog().writeQueue().sync([] {});
    logger.errorLog().writeQueue().sync([] {});
    EXPECT_EQ(linesOnDisk(infoPath()).size(), 2);
    EXPECT_EQ(linesOnDisk(errorPath()).size(), 1);
}

// Lines of different threads may mix in any way, so the order is checked for each thread on its
// own.
TEST_F(LoggerFilesTest, LinesOfOneThreadKeepTheirOrder) {
    constexpr int kThreads = 4;
    constexpr int kLines = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop variable changes while the
        // threads run.
        threads.emplace_back([this, t] {
            for (int i = 0; i < kLines; ++i)
                logger.log(LoggingLevel::info(), QStringLiteral("thread %1 line %2").arg(t).arg(i),
                           LoggingDomain::testing(), QStringLiteral("T.cpp"), QString(), 1);
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Called after the threads are joined, so that it covers every line they logged.
    logger.synchronize();
    const QStringList lines = logger.infoLog().logs();
    // Four threads with 150 lines each make 600, so no line was lost or doubled.
    ASSERT_EQ(lines.size(), kThreads * kLines);
    for (int t = 0; t < kThreads; ++t) {
        const QStringList own = matching(lines, QStringLiteral("thread %1 line ").arg(t));
        ASSERT_EQ(own.size(), kLines);
        for (int i = 0; i < kLines; ++i)
            ASSERT_TRUE(own[i].contains(QStringLiteral("thread %1 line %2 [").arg(t).arg(i)));
    }
}

TEST(LogMessageTest, FormatsPrintfAndObjectPlaceholders) {
    const QString name = QStringLiteral("Snippets");
    const QString* none = nullptr;
    int untouched = 7;
    // The placeholder %@ takes a pointer to a QString, not the string itself.
    EXPECT_EQ(formatLogMessage("Loaded %d of %@", 3, &name), QStringLiteral("Loaded 3 of Snippets"));
    // Width and precision apply to objects too: the eight letters of Snippets get two spaces after
    // or before them to fill ten, and a precision of 3 leaves Sni.
    EXPECT_EQ(formatLogMessage("[%-10@|%10@|%.3@]", &name, &name, &name),
              QStringLiteral("[Snippets  |  Snippets|Sni]"));
    // A null object pointer is printed as a word and not dereferenced.
    EXPECT_EQ(formatLogMessage("%@", none), QStringLiteral("(null)"));
    // The extreme values show that the length modifiers read the full 64 bits.
    EXPECT_EQ(formatLogMessage("%lld %llu %ld", LLONG_MIN, ULLONG_MAX, -5L),
              QStringLiteral("-9223372036854775808 18446744073709551615 -5"));
    // The short modifiers narrow the value: 300 becomes 300 - 256 = 44, and 70000 becomes 70000 -
    // 65536 = 4464.
    EXPECT_EQ(formatLogMessage("%hhd %hu %zu %x %X %o %#x", 300, 70000, size_t(12), 255u, 255u, 8u, 16u),
              QStringLiteral("44 4464 12 ff FF 10 0x10"));
    // A star takes the width from the arguments: 5 and 42 give 42 right-aligned in five columns, 4
    // and 7 give 7 left-aligned in four.
    EXPECT_EQ(formatLogMessage("%*d|%-*d|%05.1f|%.2e", 5, 42, 4, 7, 2.5, 1234.5),
              QStringLiteral("   42|7   |002.5|1.23e+03"));
    // Bytes are read as UTF-8, so the two bytes of é become one character, and a null pointer
    // prints as (null).
    EXPECT_EQ(
        formatLogMessage("%s %.3s %c %s", "caf\xc3\xa9", "abcdef", 'Z', static_cast<const char*>(nullptr)),
        QStringLiteral("café abc Z (null)"));
    EXPECT_EQ(formatLogMessage("%S %C", u"h\u00e9llo", int(u'\u03bb')), QStringLiteral("héllo λ"));
    // The %n takes its pointer argument but prints nothing and writes nothing through it. The
    // unknown %y is copied as it stands and takes no argument, so %d still gets the 5.
    EXPECT_EQ(formatLogMessage("100%% done%n, %y then %d", &untouched, 5),
              QStringLiteral("100% done, %y then 5"));
    EXPECT_EQ(untouched, 7);
    EXPECT_EQ(formatLogMessage("trailing %"), QStringLiteral("trailing %"));
}

TEST(LogMessageTest, ReachesTheSharedLoggerWithItsSourceLocation) {
    const QString what = unique("library");
    // The function name is passed along but does not appear in the finished line, and the path is
    // cut to its last part.
    logMessage(LoggingLevel::warning(), LoggingDomain::library(), "/src/old/QYDataCenter.m",
               "-[QYDataCenter load]", 42, "Reloaded %@ after %d tries", &what, 3);
    Logger::shared().synchronize();
    const QStringList lines =
        matching(Logger::shared().errorLog().logs(), what + QStringLiteral(" after 3 tries"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(
        QStringLiteral(" WARNING | Library   | Reloaded %1 after 3 tries [QYDataCenter.m:42] (MAS)")
            .arg(what)));
    // The shared logger keeps its files in the user's Logs folder (here inside the test home).
    EXPECT_EQ(Logger::shared().errorLog().path(),
              QDir(testsupport::temporaryHome())
                  .filePath(QStringLiteral(".local/state/Quillery/Logs/Quillery-error.log")));
    // Checked by membership, because the shared file may also hold lines from other tests.
    EXPECT_TRUE(linesOnDisk(Logger::shared().errorLog().path()).contains(lines[0]));
}

TEST(SignpostLoggerTest, UnknownTimerIsReported) {
    const QString name = unique("never-reset");
    // The timer was never reset, so a report about the missing timer takes the place of the given
    // text.
    SignpostLogger::shared().logTimeElapsedForIdentifier(name, LoggingLevel::warning(),
                                                         QStringLiteral("took %@"));
    Logger::shared().synchronize();
    const QStringList lines = matching(Logger::shared().errorLog().logs(), name);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(withoutDate(lines[0]).startsWith(
        QStringLiteral(" | ") + codePoints({0x26A0, 0xFE0F}) + QStringLiteral(" WARNING | Signpost  | ") +
        codePoints({0x23F1, 0xFE0F}) + QStringLiteral(" Timer for %1 not found! [").arg(name)))
        << lines[0].toStdString();
    // The location names the source of the signpost logger, not this test.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("[SignpostLogger.cpp:")));
}

TEST(SignpostLoggerTest, ReportsGrowingIntervalsFromOneStart) {
    const QString name = unique("growing");
    // The name is part of the text so that the lines can be found again. The elapsed time replaces
    // %@, and %% becomes a single percent sign.
    const QString format = name + QStringLiteral(" took %@ (100%%)");
    SignpostLogger& signposts = SignpostLogger::shared();
    signposts.resetTimerForIdentifier(name);
    signposts.logTimeElapsed(name, LoggingLevel::info(), format);
    QThread::msleep(20);
    signposts.logTimeElapsed(name, LoggingLevel::info(), format);
    // Without a format the line gets the default text that the last check looks for.
    signposts.logTimeElapsed(name, LoggingLevel::info());
    // Dropped by the filter like any verbose line.
    signposts.logTimeElapsed(name, LoggingLevel::verbose());
    Logger::shared().synchronize();

    const QStringList lines = matching(Logger::shared().infoLog().logs(), name);
    // Four calls were made and the verbose one was dropped, which leaves three.
    ASSERT_EQ(lines.size(), 3);
    // The name can go into the pattern unescaped, since it holds only letters, digits and dashes.
    const QRegularExpression took(QStringLiteral("\\| ") + codePoints({0x23F1, 0xFE0F}) +
                                  QStringLiteral(" %1 took (\\d+\\.\\d{4})ms \\(100%\\) \\[").arg(name));
    const auto first = took.match(lines[0]);
    const auto second = took.match(lines[1]);
    ASSERT_TRUE(first.hasMatch()) << lines[0].toStdString();
    ASSERT_TRUE(second.hasMatch()) << lines[1].toStdString();
    EXPECT_GE(first.captured(1).toDouble(), 0.0);
    // Both readings count from the one reset, so they differ by at least the sleep of 20 ms; the
    // bound of 19 leaves a small tolerance.
    EXPECT_GE(second.captured(1).toDouble() - first.captured(1).toDouble(), 19.0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("Time elapsed for %1: \\d+\\.\\d{4}ms \\[").arg(name))
                    .match(lines[2])
                    .hasMatch())
        << lines[2].toStdString();
}
