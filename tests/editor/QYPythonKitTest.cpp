// The tests look at the interpreter's exception state themselves, on the bridge's queue.
#define PY_SSIZE_T_CLEAN
#pragma push_macro("slots")
#undef slots
#include <Python.h>
#pragma pop_macro("slots")

#include "editor/Cache/SourceEditorSharedCache.h"
#include "editor/Python/QYPythonKit.h"
#include "platform/foundation/DispatchQueue.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <future>
#include <limits>
#include <mutex>

namespace {

// One call of a kit's error reporter, kept so that a test can compare its parts afterwards.
struct Report {
    QString type;
    QString description;
    QMap<QString, QString> properties;
};

// Collects what a kit reports. The reporter holds a bare pointer to this log, so the log must
// outlive the kits that were given it: tests declare it before the kit, and the suite deletes it
// last. The mutex covers a report from one thread while the test thread takes the list.
class ReportLog {
public:
    QYPythonKit::ErrorReporter reporter() {
        return [this](const QString& type, const QString& description,
                      const QMap<QString, QString>& properties) {
            std::lock_guard lock(m_mutex);
            m_reports.append(Report{type, description, properties});
        };
    }
    // Hands over the reports so far and leaves the list empty, so the next take() shows only what
    // came after this one. Tests rely on this to count the reports of a single call.
    QList<Report> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_reports, {});
    }

private:
    std::mutex m_mutex;
    QList<Report> m_reports;
};

QString fixtureModules() {
    return testsupport::fixturePath(QStringLiteral("python"));
}

// Options for a kit that loads the given module and reports into log. The fixture folder and the
// default support folder are both listed, so probe modules and the program's own module can be
// loaded with the same options.
QYPythonKit::Options options(const QString& module, ReportLog& log, bool debugLogging = false) {
    QYPythonKit::Options options;
    options.supportDirectories = {fixtureModules(), QYPythonKit::defaultSupportDirectory()};
    options.moduleName = module;
    options.errorReporter = log.reporter();
    options.debugLogging = [debugLogging] { return debugLogging; };
    return options;
}

// PyErr_Occurred needs the interpreter lock and looks at the calling thread's state, so the
// question is put on the kit's queue. pending starts as true: if the block did not run, the check
// would fail instead of passing. sync() returns after the block, which keeps the capture by
// reference valid.
bool exceptionPending(QYPythonKit& kit) {
    bool pending = true;
    kit.operationQueue().sync([&] { pending = PyErr_Occurred() != nullptr; });
    return pending;
}

// Waits for the kit's start-up, which is queued first.
void waitForStartUp(QYPythonKit& kit) {
    kit.operationQueue().sync([] {});
}

using Tokens = QList<HighlightToken>;

HighlightToken token(qint32 location, qint32 length, const char* type) {
    return HighlightToken{location, length, QString::fromUtf8(type)};
}

// Two kits are built once for the suite and both report into s_log. SetUp() throws away what an
// earlier test left there, so a test that counts reports starts from an empty log.
class QYPythonKitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_log = new ReportLog;
        s_probe = new QYPythonKit(options(QStringLiteral("QYBridgeProbe"), *s_log));
        s_support = new QYPythonKit(options(QStringLiteral("QYPythonSupport"), *s_log));
    }
    static void TearDownTestSuite() {
        delete s_probe;
        delete s_support;
        delete s_log;
    }
    void SetUp() override { s_log->take(); }

    static ReportLog* s_log;
    static QYPythonKit* s_probe;   // answers the lexer argument as its result
    static QYPythonKit* s_support; // the program's own support module
};

ReportLog* QYPythonKitTest::s_log = nullptr;
QYPythonKit* QYPythonKitTest::s_probe = nullptr;
QYPythonKit* QYPythonKitTest::s_support = nullptr;

// Ends of the 32-bit range for the overflow rows, where an offset plus a location, or a location
// plus a length, no longer fits in qint32.
constexpr qint32 kMax = std::numeric_limits<qint32>::max();
constexpr qint32 kMin = std::numeric_limits<qint32>::min();

} // namespace

// Runs known answers through highlight(). A probe row writes the answer out as triples of
// location, length and type, while a support row takes real lexer output. The rows pin down these
// rules: the offset is added to the location, the upper bound applies to the moved token, an end
// one unit past the bound is cut back, and an end further out drops the token.
TEST_F(QYPythonKitTest, TokensFollowTheBoundsRulesInUtf16Units) {
    enum class Module { Probe, Support };
    struct Row {
        const char* what;
        Module module;
        QString text;
        QString lexer; // for the probe: the result it answers
        qint32 offset;
        // In the same coordinates as the moved locations and not tied to the row's text: with five
        // units of text and kMax here, a token at 2147483646 is still kept.
        qint32 upperbound;
        Tokens expected;
    };
    const QString five = QStringLiteral("xxxxx");
    // With a bound of 5, 0,6 ends one unit too far and becomes 0,5; 0,7 ends two too far and is
    // dropped; 5,1 ends one too far but would be left without length, so it is dropped too.
    // 2147483646 + 2 is one past kMax, a sum 32 signed bits cannot hold, and is cut to length 1.
    // In "int x;" moved by 40, the added line break lands at 46 and stays, because the bound is
    // 100 and not the end of the piece.
    const Row rows[] = {
        {"a token past the upper bound is dropped",
         Module::Probe,
         five,
         QStringLiteral("0,5,Keyword,5,1,Text"),
         0,
         5,
         {token(0, 5, "Keyword")}},
        {"one unit past the end is cut back",
         Module::Probe,
         five,
         QStringLiteral("0,6,Text"),
         0,
         5,
         {token(0, 5, "Text")}},
        {"two units past the end are dropped", Module::Probe, five, QStringLiteral("0,7,Text"), 0, 5, {}},
        {"a one-unit token past the end is dropped",
         Module::Probe,
         five,
         QStringLiteral("5,1,Text"),
         0,
         5,
         {}},
        {"the offset moves locations",
         Module::Probe,
         five,
         QStringLiteral("0,3,Name"),
         100,
         200,
         {token(100, 3, "Name")}},
        {"zero length, negative location and a trailing pair add nothing",
         Module::Probe,
         five,
         QStringLiteral("0,0,Name,-1,2,Name,1,2"),
         0,
         10,
         {}},
        {"repeated commas are one separator",
         Module::Probe,
         five,
         QStringLiteral("0,,3,Name"),
         0,
         5,
         {token(0, 3, "Name")}},
        {"leading and trailing commas yield no field",
         Module::Probe,
         five,
         QStringLiteral(",,0,2,Name.Builtin.Pseudo,,,2,1,Text,,"),
         0,
         5,
         {token(0, 2, "Name.Builtin.Pseudo"), token(2, 1, "Text")}},
        {"a field without digits counts as 0",
         Module::Probe,
         five,
         QStringLiteral("x,2,Name"),
         1,
         5,
         {token(1, 2, "Name")}},
        {"the last unit of the 32-bit range is reachable",
         Module::Probe,
         five,
         QStringLiteral("2147483646,2,Name"),
         0,
         kMax,
         {token(2147483646, 1, "Name")}},
        {"an offset at the top of the range cannot overflow",
         Module::Probe,
         five,
         QStringLiteral("2147483647,2147483647,Name"),
         kMax,
         kMax,
         {}},
        {"locations far below the range cannot overflow",
         Module::Probe,
         five,
         QStringLiteral("-2147483648,5,Name"),
         kMin,
         kMax,
         {}},
        {"a number longer than any integer saturates",
         Module::Probe,
         five,
         QStringLiteral("99999999999999999999999,1,Name,1,99999999999999999999999,Name"),
         0,
         kMax,
         {}},
        {"the support module counts UTF-16 units of non-BMP characters",
         Module::Support,
         QStringLiteral(u"x = \"\U0001F600\"\ny"),
         QStringLiteral("PythonLexer"),
         0,
         10,
         {token(0, 1, "Name"), token(1, 1, "Text"), token(2, 1, "Operator"), token(3, 1, "Text"),
          token(4, 1, "Literal.String.Double"), token(5, 2, "Literal.String.Double"),
          token(7, 1, "Literal.String.Double"), token(8, 1, "Text.Whitespace"), token(9, 1, "Name")}},
        {"the support module's added line break is trimmed off a whole-text token",
         Module::Support,
         QStringLiteral(u"a\U0001F600b"),
         QStringLiteral("TextLexer"),
         0,
         4,
         {token(0, 4, "Text")}},
        {"an unpaired surrogate keeps its one unit",
         Module::Support,
         QStringLiteral(u"a") + QChar(0xD800) + u'b',
         QStringLiteral("TextLexer"),
         0,
         3,
         {token(0, 3, "Text")}},
        {"Debian's Pygments 2.14 names Python's tokens thus",
         Module::Support,
         QStringLiteral("def f():\n    return 1"),
         QStringLiteral("PythonLexer"),
         0,
         21,
         {token(0, 3, "Keyword"), token(3, 1, "Text"), token(4, 1, "Name.Function"),
          token(5, 1, "Punctuation"), token(6, 1, "Punctuation"), token(7, 1, "Punctuation"),
          token(8, 1, "Text.Whitespace"), token(9, 4, "Text"), token(13, 6, "Keyword"), token(19, 1, "Text"),
          token(20, 1, "Literal.Number.Integer")}},
        {"an incremental piece is moved into place",
         Module::Support,
         QStringLiteral("int x;"),
         QStringLiteral("CLexer"),
         40,
         100,
         {token(40, 3, "Keyword.Type"), token(43, 1, "Text.Whitespace"), token(44, 1, "Name"),
          token(45, 1, "Punctuation"), token(46, 1, "Text.Whitespace")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QYPythonKit& kit = row.module == Module::Probe ? *s_probe : *s_support;
        const std::optional<TokenCollector> collector =
            kit.highlight(row.text, row.lexer, row.offset, row.upperbound);
        // A value must be there even where no token is expected: dropped tokens give an empty
        // list, whereas a failure gives no value.
        ASSERT_TRUE(collector.has_value());
        EXPECT_EQ(collector->tokens(), row.expected);
    }
    EXPECT_TRUE(s_log->take().isEmpty());
}

TEST_F(QYPythonKitTest, TextReachesPythonWithItsUtf16Length) {
    // The emoji takes two UTF-16 units, then come a space and four letters: 7 units but 6 code
    // points. The probe answers both numbers, so a length passed in the wrong unit would show.
    const QString text = QStringLiteral(u"\U0001F600 caf\u00E9");
    const std::optional<TokenCollector> collector = s_probe->highlight(text, QStringLiteral("units"), 0, 100);
    ASSERT_TRUE(collector.has_value());
    EXPECT_EQ(collector->tokens(), (Tokens{token(0, 7, "Units"), token(0, 6, "CodePoints")}));
    // The short form bounds tokens by the text itself.
    const std::optional<TokenCollector> whole =
        s_probe->highlight(QStringLiteral("abc"), QStringLiteral("0,4,T"));
    ASSERT_TRUE(whole.has_value());
    // The bound is 3, the length of "abc". The token ends at 4, one past it, and is cut to 3.
    EXPECT_EQ(whole->tokens(), (Tokens{token(0, 3, "T")}));
}

// A part does not continue the part before it but begins at the start of the HTML, so each must be
// a prefix of the whole. The line feed added in the check makes sure that a part stops at the end
// of a line and not in the middle of one.
TEST_F(QYPythonKitTest, ALongMarkdownTextIsHandedOutInPartsThatBeginTheWhole) {
    QString text = QStringLiteral(u"# \U0001F600 Notes\n\n");
    for (int n = 1; text.size() < 40000; ++n)
        text += QStringLiteral(u"Paragraph %1 \U0001F600 with *some* words.\n\n").arg(n);
    QStringList parts;
    const std::optional<QString> whole =
        s_support->parseMarkdownInParts(text, [&](const QString& html) { parts.append(html); });
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole, s_support->parseMarkdown(text));
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(parts.isEmpty());
    for (const QString& part : parts)
        EXPECT_TRUE(whole->startsWith(part + QLatin1Char('\n')));
    // A short text comes at once; a module without the function renders at once.
    parts.clear();
    EXPECT_EQ(s_support->parseMarkdownInParts(QStringLiteral("*a*"), [&](const QString& html) { parts.append(html); }),
              QStringLiteral("<p><em>a</em></p>"));
    EXPECT_EQ(s_probe->parseMarkdownInParts(QStringLiteral("text"), [&](const QString& html) { parts.append(html); }),
              QStringLiteral("<p>text</p>"));
    EXPECT_TRUE(parts.isEmpty());
    EXPECT_TRUE(s_log->take().isEmpty());
}

TEST_F(QYPythonKitTest, EmptyTextIsAnsweredWithoutTheQueue) {
    waitForStartUp(*s_probe);
    // Hold the queue: anything that went through it now would not come back.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The block holds its own copy of the shared future, so it does not depend on the locals of
    // this test. Until the release it keeps the queue busy, and work queued behind it has to wait.
    s_probe->operationQueue().async([released] { released.wait(); });

    // Asked from a second thread, so that a call stuck on the queue shows as a timeout instead of
    // hanging the test thread. Null and empty strings are both tried, in the short and the long
    // form.
    auto calls = std::async(std::launch::async, [] {
        return !s_probe->highlight(QString(), QStringLiteral("0,1,Name")) &&
               !s_probe->highlight(QStringLiteral(""), QStringLiteral("0,1,Name"), 0, 10) &&
               !s_probe->parseMarkdown(QString()) && !s_probe->parseMarkdown(QStringLiteral(""), false) &&
               !s_probe->parseMarkdownWithSourceMap(QString());
    });
    const bool answered = calls.wait_for(testsupport::longWait) == std::future_status::ready;
    // The release has to come before the check: ASSERT_TRUE leaves the function on failure, and
    // the destructor of a std::async future waits for its thread, which could not end while the
    // queue is still held.
    release.set_value();
    ASSERT_TRUE(answered) << "an empty text waited for the interpreter";
    EXPECT_TRUE(calls.get());
}

TEST_F(QYPythonKitTest, PythonRunsOnOneThreadWhoeverCalls) {
    std::vector<std::future<void>> callers;
    for (int i = 0; i < 4; ++i)
        callers.push_back(std::async(std::launch::async, [] {
            for (int j = 0; j < 10; ++j)
                s_probe->highlight(QStringLiteral("x"), QStringLiteral("0,1,Name"));
        }));
    // get() waits for the caller and passes on an exception from it, so the 40 calls are done
    // before the probe is asked about threads.
    for (auto& caller : callers)
        caller.get();
    // The bound of 9 is wider than the one-unit text. With a bound of 1, an answer of length 2
    // would be cut back to 1, and the test would pass where it should fail.
    const std::optional<TokenCollector> threads =
        s_probe->highlight(QStringLiteral("x"), QStringLiteral("threads"), 0, 9);
    ASSERT_TRUE(threads.has_value());
    EXPECT_EQ(threads->tokens(), (Tokens{token(0, 1, "Threads")}));
}

// Each row runs on two kits, one with the debug switch off and one with it on. The description is
// the same for both; only the properties differ. A failing call must give no value, exactly one
// report and a clean exception state, because a pending exception could be taken for an error of
// the next Python call.
TEST_F(QYPythonKitTest, FailuresReportTheirTextOnceAndLeaveNoExceptionPending) {
    struct Row {
        const char* what;
        std::function<bool(QYPythonKit&)> call; // true when the call answered nothing
        QString description;
        // True where Python code raised. A result that only fails to convert has no Python frames
        // behind it.
        bool hasTraceback;
        QString details; // with the debug switch on
    };
    // An answer of None fails at the conversion and not in the call, hence another description
    // than for a function that raises.
    const Row rows[] = {
        {"the lexer raises",
         [](QYPythonKit& kit) { return !kit.highlight(QStringLiteral("x"), QStringLiteral("raise")); },
         QStringLiteral("_highlight:withLexer: returns nil"), true, QStringLiteral("lexer exploded")},
        {"the result is no string",
         [](QYPythonKit& kit) { return !kit.highlight(QStringLiteral("x"), QStringLiteral("not-a-string")); },
         QStringLiteral("_highlight:withLexer: failed to convert pValue to UTF8 bytes"), false,
         QStringLiteral("bad argument type for built-in operation")},
        {"the result has no UTF-8 form",
         [](QYPythonKit& kit) { return !kit.highlight(QStringLiteral("x"), QStringLiteral("unencodable")); },
         QStringLiteral("_highlight:withLexer: failed to convert pValue to UTF8 bytes"), false, QString()},
        {"Markdown raises", [](QYPythonKit& kit) { return !kit.parseMarkdown(QStringLiteral("raise")); },
         QStringLiteral("_parseMarkdown: returns nil"), true, QStringLiteral("markdown exploded")},
        {"Markdown answers None", [](QYPythonKit& kit) { return !kit.parseMarkdown(QStringLiteral("none")); },
         QStringLiteral("_parseMarkdown: failed to convert pValue to NSString"), false, QString()},
        {"the source map answers None",
         [](QYPythonKit& kit) { return !kit.parseMarkdownWithSourceMap(QStringLiteral("none")); },
         QStringLiteral("_generateMarkdownSourceMap: failed to convert value to NSString"), false, QString()},
    };

    // A log and a kit of their own keep the two reports of a row apart. The log is declared first
    // because the kit, destroyed before it, reports into it.
    ReportLog debugLog;
    QYPythonKit debugKit(options(QStringLiteral("QYBridgeProbe"), debugLog, true));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Without the debug switch the report carries no details, but the exception goes all
        // the same: the next call must not start with it.
        EXPECT_TRUE(row.call(*s_probe));
        EXPECT_FALSE(exceptionPending(*s_probe));
        QList<Report> reports = s_log->take();
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(reports[0].type, QStringLiteral("Python"));
        EXPECT_EQ(reports[0].description, row.description);
        EXPECT_EQ(reports[0].properties,
                  (QMap<QString, QString>{
                      {QStringLiteral("Details"), QStringLiteral("Unavailable - debug switch required!")}}));
        EXPECT_TRUE(s_probe->highlight(QStringLiteral("x"), QStringLiteral("0,1,Name")).has_value());

        // With the switch the exception's text and traceback go along.
        EXPECT_TRUE(row.call(debugKit));
        EXPECT_FALSE(exceptionPending(debugKit));
        reports = debugLog.take();
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(reports[0].description, row.description);
        const QString details = reports[0].properties.value(QStringLiteral("Details"));
        const QString backtrace = reports[0].properties.value(QStringLiteral("Backtrace"));
        EXPECT_TRUE(details.contains(row.details)) << details.toStdString();
        if (row.hasTraceback) {
            EXPECT_TRUE(backtrace.startsWith(QStringLiteral("['Traceback (most recent call last):\n")))
                << backtrace.toStdString();
            EXPECT_TRUE(backtrace.contains(QStringLiteral("QYBridgeProbe.py"))) << backtrace.toStdString();
        } else {
            // A missing traceback is spelled out as text, so the property is present even then.
            EXPECT_EQ(backtrace, QStringLiteral("(null)"));
        }
    }
}

// The two bad names differ in what they report: an unknown one makes the Python call fail and is
// reported once, while a null one is turned down before the call and stays silent.
TEST_F(QYPythonKitTest, AnUnknownLexerGivesNothing) {
    EXPECT_FALSE(s_support->highlight(QStringLiteral("x"), QStringLiteral("NoSuchLexer")).has_value());
    const QList<Report> reports = s_log->take();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].description, QStringLiteral("_highlight:withLexer: returns nil"));
    EXPECT_FALSE(exceptionPending(*s_support));
    // A lexer name that is no string at all never reaches Python.
    EXPECT_FALSE(s_support->highlight(QStringLiteral("x"), QString()).has_value());
    EXPECT_TRUE(s_log->take().isEmpty());
}

// The probe module cannot serve the form with guessing turned off. That must not count as a failed
// start, and it must not stop the default form, which still renders.
TEST_F(QYPythonKitTest, AMissingOptionalFunctionStartsQuietlyAndGivesNothing) {
    // Without the wait, a start-up report could arrive after the log is read and be missed by this
    // check.
    waitForStartUp(*s_probe);
    EXPECT_TRUE(s_log->take().isEmpty());
    EXPECT_FALSE(s_probe->parseMarkdown(QStringLiteral("text"), false).has_value());
    EXPECT_EQ(s_probe->parseMarkdown(QStringLiteral("text")), QStringLiteral("<p>text</p>"));
    EXPECT_TRUE(s_log->take().isEmpty());
}

// The one report is about the failed load; the five calls give no value and add none of their own.
// Both debug settings run because the import's exception has to be gone at the end whether or not
// its text was wanted for the report.
TEST(QYPythonKitStartUp, AMissingModuleIsReportedOnceAndEverythingGivesNothing) {
    for (const bool debugLogging : {false, true}) {
        ReportLog log;
        QYPythonKit kit(options(QStringLiteral("QYNoSuchSupportModule"), log, debugLogging));
        EXPECT_FALSE(kit.highlight(QStringLiteral("x = 1"), QStringLiteral("PythonLexer")).has_value());
        EXPECT_FALSE(kit.parseMarkdown(QStringLiteral("# x")).has_value());
        EXPECT_FALSE(kit.parseMarkdown(QStringLiteral("# x"), false).has_value());
        EXPECT_FALSE(kit.parseMarkdownWithSourceMap(QStringLiteral("# x")).has_value());
        EXPECT_FALSE(kit.highlight(QStringLiteral("x = 1"), QStringLiteral("PythonLexer")).has_value());
        const QList<Report> reports = log.take();
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(reports[0].description, QStringLiteral("Failed to load QYNoSuchSupportModule"));
        if (debugLogging) {
            EXPECT_EQ(reports[0].properties.value(QStringLiteral("Details")),
                      QStringLiteral("No module named 'QYNoSuchSupportModule'"));
        }
        EXPECT_FALSE(exceptionPending(kit));
    }
}

// A gap in the module costs only its own feature: highlight() works, and the source map gives no
// value without a second report for the call. The one message names three functions, even though
// highlighting is there.
TEST(QYPythonKitStartUp, AModuleWithoutARequiredFunctionIsReportedOnce) {
    ReportLog log;
    QYPythonKit kit(options(QStringLiteral("QYBridgeIncomplete"), log));
    // What is there still works.
    const std::optional<TokenCollector> tokens =
        kit.highlight(QStringLiteral("abc"), QStringLiteral("TextLexer"));
    ASSERT_TRUE(tokens.has_value());
    EXPECT_EQ(tokens->tokens(), (Tokens{token(0, 3, "Text")}));
    EXPECT_FALSE(kit.parseMarkdownWithSourceMap(QStringLiteral("abc")).has_value());
    const QList<Report> reports = log.take();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(
        reports[0].description,
        QStringLiteral("Failed to load _fnHighlight, _fnMarkdownParse, or _fnMarkdownParseWithSourceMap!"));
}

TEST(QYPythonKitStartUp, TheInterpreterIgnoresTheEnvironment) {
    // Only matters when this process starts the interpreter here, as it does under CTest.
    qputenv("PYTHONPATH", testsupport::fixturePath(QStringLiteral("python/isolation")).toUtf8());
    qputenv("PYTHONHOME", "/nonexistent");
    ReportLog log;
    QYPythonKit kit(options(QStringLiteral("QYIsolationProbe"), log));
    // Start-up runs on the queue, so the variables have to stay until it is done. Unset earlier,
    // they might be gone before the interpreter could have looked at them, and the test would
    // prove nothing.
    waitForStartUp(kit);
    qunsetenv("PYTHONPATH");
    qunsetenv("PYTHONHOME");
    const QList<Report> reports = log.take();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].description, QStringLiteral("Failed to load QYIsolationProbe"));

    QStringList path;
    bool noUserSite = false;
    // On the queue because it uses the Python C API. PySys_GetObject and PyList_GetItem lend their
    // references, whereas PyObject_GetAttrString returns one that is owned, hence the single
    // Py_XDECREF, which also accepts null. PyObject_IsTrue answers -1 for an error, so its result
    // is compared with 1.
    kit.operationQueue().sync([&] {
        PyObject* list = PySys_GetObject("path");
        for (Py_ssize_t i = 0; list && i < PyList_Size(list); ++i)
            path << QString::fromUtf8(PyUnicode_AsUTF8(PyList_GetItem(list, i)));
        PyObject* flags = PySys_GetObject("flags");
        PyObject* noUser = flags ? PyObject_GetAttrString(flags, "no_user_site") : nullptr;
        noUserSite = noUser && PyObject_IsTrue(noUser) == 1;
        Py_XDECREF(noUser);
    });
    EXPECT_TRUE(noUserSite);
    EXPECT_TRUE(path.contains(QStringLiteral("/usr/lib/python3/dist-packages")))
        << path.join(u' ').toStdString();
    EXPECT_TRUE(path.contains(fixtureModules()));
    // Neither the PYTHONPATH folder nor anything under /usr/local may be searched, so a package
    // installed there cannot take the place of the system's.
    for (const QString& entry : path) {
        EXPECT_FALSE(entry.contains(QStringLiteral("isolation"))) << entry.toStdString();
        EXPECT_FALSE(entry.startsWith(QStringLiteral("/usr/local"))) << entry.toStdString();
    }
}

TEST(QYPythonKitStartUp, ASupportFolderWithQuotesIsTakenLiterally) {
    // The path goes into the module path as data; a quote or backslash in it changes nothing.
    QTemporaryDir dir;
    // The name has both kinds of quote, a blank and a final backslash. Pasted into Python source,
    // a quote could end the string early and the backslash could escape the closing quote.
    const QString folder = dir.path() + QStringLiteral("/it's \"odd\"\\");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile module(folder + QStringLiteral("/QYOddFolderProbe.py"));
    ASSERT_TRUE(module.open(QIODevice::WriteOnly));
    // Defines the functions for highlighting, Markdown and the source map, whose absence would be
    // reported at start-up, so that the log can be expected to stay empty.
    module.write("def QYHighlight(text, lexer):\n    return '0,1,Odd'\n"
                 "def QYMarkdownParse(text):\n    return text\n"
                 "def QYMarkdownParseWithSourceMap(text):\n    return text\n");
    // Closing writes out what QFile still buffers, so the kit finds the full module when it
    // starts.
    module.close();
    ReportLog log;
    QYPythonKit::Options kitOptions = options(QStringLiteral("QYOddFolderProbe"), log);
    kitOptions.supportDirectories = {folder};
    QYPythonKit kit(kitOptions);
    const std::optional<TokenCollector> tokens = kit.highlight(QStringLiteral("x"), QStringLiteral("any"));
    ASSERT_TRUE(tokens.has_value());
    EXPECT_EQ(tokens->tokens(), (Tokens{token(0, 1, "Odd")}));
    EXPECT_TRUE(log.take().isEmpty());
}

TEST_F(QYPythonKitTest, MarkdownRendersTheClassesThePreviewReliesOn) {
    const QString text =
        QStringLiteral("# Title\n\n```python\nprint(1)\n```\n\n$$\na^2\n$$\n\n```diagram\npie\n```\n");
    const std::optional<QString> html = s_support->parseMarkdown(text);
    ASSERT_TRUE(html.has_value());
    EXPECT_TRUE(html->contains(QStringLiteral("<h1 id=\"title\">Title</h1>"))) << html->toStdString();
    EXPECT_TRUE(html->contains(
        QStringLiteral("<div class=\"codehilite\"><pre><span></span><code><span class=\"nb\">print</span>")))
        << html->toStdString();
    EXPECT_TRUE(html->contains(QStringLiteral("class=\"arithmatex\""))) << html->toStdString();
    EXPECT_TRUE(html->contains(QStringLiteral("<div class=\"mermaid\">pie</div>"))) << html->toStdString();

    // Unlabelled code is coloured only when guessing.
    const QString unlabelled = QStringLiteral("```\ndef f(x):\n    return x + 1\n```\n");
    // The text is the same in both calls and only the flag differs, so the coloured spans can be
    // put down to guessing.
    EXPECT_TRUE(s_support->parseMarkdown(unlabelled, true)->contains(QStringLiteral("<span class=")));
    EXPECT_FALSE(s_support->parseMarkdown(unlabelled, false)->contains(QStringLiteral("<span class=")));

    const std::optional<QString> mapped = s_support->parseMarkdownWithSourceMap(text);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_TRUE(mapped->contains(QStringLiteral("<body>"))) << mapped->toStdString();
    // The source map adds the line in the source, 1 for this heading, and keeps the id that the
    // plain rendering gives.
    EXPECT_TRUE(mapped->contains(QStringLiteral("<h1 data-sourcepos=\"1\" id=\"title\">")))
        << mapped->toStdString();
    EXPECT_TRUE(s_log->take().isEmpty());
}

// ---- The token stream: the tokens read through the C API instead of from a string ----

TEST(QYPythonKitTokenStream, TheReaderCountsUtf16UnitsAndKeepsTheBoundsRules) {
    ReportLog log;
    QYPythonKit kit(options(QStringLiteral("QYStreamProbe"), log));
    struct Row {
        const char* what;
        QString stream;
        qint32 offset;
        qint32 upperbound;
        Tokens expected;
    };
    // Tokens keep the order of the stream and are not sorted: location 5 stays ahead of 0. In the
    // first row the lengths add up to 1 + 3 + 2 = 6, the upper bound. In the last, 2 units and 1
    // unit moved by 100 end at 103, again the bound.
    const Row rows[] = {
        {"astral characters move positions; an empty value is skipped; the added break is cut back",
         QStringLiteral("astral"),
         0,
         6,
         {token(0, 1, "Name"), token(1, 3, "Literal.String"), token(4, 2, "Keyword")}},
        {"positions out of order are counted all the same; a one-unit token past the end is dropped",
         QStringLiteral("unordered"),
         0,
         6,
         {token(5, 1, "Name"), token(0, 3, "Text")}},
        {"the offset moves locations and the type is named by the module",
         QStringLiteral("plain"),
         100,
         103,
         {token(100, 2, "Name.Builtin.Pseudo"), token(102, 1, "Token")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Twice: the second call takes the type names it already knows.
        for (int call = 0; call < 2; ++call) {
            const std::optional<TokenCollector> collector =
                kit.highlight(QStringLiteral("text"), row.stream, row.offset, row.upperbound);
            ASSERT_TRUE(collector.has_value());
            EXPECT_EQ(collector->tokens(), row.expected);
        }
    }
    EXPECT_TRUE(log.take().isEmpty());
}

// An exception out of Python is described as "returns nil", whether it comes at once or later; a
// stream of the wrong shape is described as a failed conversion. In both cases no value comes
// back, so a caller never gets part of the tokens.
TEST(QYPythonKitTokenStream, FailuresGiveNothingAndAreReportedOnce) {
    const struct Row {
        const char* stream;
        const char* description;
        const char* details;
    } rows[] = {
        {"raise", "_highlight:withLexer: returns nil", "no such lexer"},
        {"raise-later", "_highlight:withLexer: returns nil", "lexer exploded"},
        {"not-a-stream", "_highlight:withLexer: failed to convert pValue to UTF8 bytes", nullptr},
        {"not-a-tuple", "_highlight:withLexer: failed to convert pValue to UTF8 bytes", nullptr},
        {"not-a-position", "_highlight:withLexer: failed to convert pValue to UTF8 bytes", "integer"},
        {"bad-name", "_highlight:withLexer: failed to convert pValue to UTF8 bytes", nullptr},
    };
    ReportLog log;
    // The debug switch is on, since without it Details would hold only the fixed placeholder text.
    QYPythonKit kit(options(QStringLiteral("QYStreamProbe"), log, true));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stream);
        EXPECT_FALSE(kit.highlight(QStringLiteral("a"), QString::fromUtf8(row.stream)).has_value());
        EXPECT_FALSE(exceptionPending(kit));
        const QList<Report> reports = log.take();
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(reports[0].description, QString::fromUtf8(row.description));
        if (row.details) {
            const QString details = reports[0].properties.value(QStringLiteral("Details"));
            EXPECT_TRUE(details.contains(QString::fromUtf8(row.details))) << details.toStdString();
        }
        // The next call starts clean.
        EXPECT_TRUE(kit.highlight(QStringLiteral("a"), QStringLiteral("plain")).has_value());
    }
}

// The tokens of the stream and of the string it replaces, and the cache files made of them, are
// the same for every language of the benchmark and the texts where counting could go wrong.
TEST_F(QYPythonKitTest, TheStreamGivesTheStringsTokensAndCacheFilesByteForByte) {
    ReportLog stringLog;
    QYPythonKit stringPath(options(QStringLiteral("QYStringPathSupport"), stringLog));
    bool streams = false;
    // If the support module had no stream function, the test would set two string answers side by
    // side and prove nothing. PyImport_AddModule returns the module already loaded, or makes an
    // empty one if there is none, so a failed load ends in false as well. Going through sync()
    // also puts the check after start-up.
    s_support->operationQueue().sync([&] {
        PyObject* module = PyImport_AddModule("QYPythonSupport"); // borrowed
        streams = module && PyObject_HasAttrString(module, "QYHighlightTokenStream");
    });
    ASSERT_TRUE(streams) << "the support module has no token stream to compare";

    // The sample texts place characters of two UTF-16 units ahead of other tokens, so a miscount
    // would shift the locations behind them.
    const QString python = QStringLiteral(u"def f(x):\n    \"\"\"caf\u00E9 \U0001F600\"\"\"\n"
                                          u"    return {'\U0001F9EA': x ** 2}  # \U0001F600\U0001F600\n"
                                          u"\n@dataclass\nclass A(B): pass\n");
    const QString javascript = QStringLiteral(u"const s = `\U0001F600${a + 1}`;\r\n// \u00FC\r\n"
                                              u"let re = /a+\\//g; export default () => s;\r\n");
    const QString c = QStringLiteral(u"#include <stdio.h>\r\n/* \U0001F600 */\r\nint main(void) {\r\n"
                                     u"    printf(\"%s\\n\", \"\U0001F9EA\");\r\n    return 0x1F;\r\n}\r\n");
    QString repeated;
    for (int i = 0; i < 40; ++i)
        repeated += python;
    struct Row {
        const char* what;
        QString text;
        const char* lexer;
        qint32 offset = 0;
        qint32 upperbound = -1; // -1: the text's length
    };
    // The cut piece has 9 units, the emoji counted as two, so its offset of 40 goes with a bound
    // of 49. The bound of 30 stops well before the end of the JavaScript text, which tests that
    // both ways drop the same tokens.
    const Row rows[] = {
        {"Python", python, "PythonLexer"},
        {"JavaScript with CRLF", javascript, "JavascriptLexer"},
        {"C with CRLF", c, "CLexer"},
        {"Markdown", QStringLiteral(u"# T\U0001F600tle\r\n\r\n*a* `b` [l](u)\n```c\nint x;\n```"),
         "MarkdownLexer"},
        {"CSS", QStringLiteral(u"a::after { content: \"\U0001F600\"; color: #fff }"), "CssLexer"},
        {"plain text", QStringLiteral(u"\U0001F600\U0001F600"), "TextLexer"},
        {"only astral characters", QStringLiteral(u"\U0001F600\U0001F9EA\U0001F600"), "PythonLexer"},
        {"an unpaired surrogate", QStringLiteral(u"x = '") + QChar(0xD800) + QStringLiteral(u"'\n"),
         "PythonLexer"},
        {"a text that ends inside a string", QStringLiteral(u"s = \"abc \U0001F600"), "PythonLexer"},
        {"a text that ends inside a comment", QStringLiteral(u"int x; /* open \U0001F600"), "CLexer"},
        {"a text that ends inside a name", QStringLiteral(u"x = longname"), "JavascriptLexer"},
        {"a piece of a longer text cut inside a token", QStringLiteral(u"x = \"\U0001F600ab"), "PythonLexer",
         40, 49},
        {"a piece with a shorter upper bound", javascript, "JavascriptLexer", 0, 30},
        {"one line break", QStringLiteral("\n"), "PythonLexer"},
        {"a longer text", repeated, "PythonLexer"},
    };
    QTemporaryDir dir;
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString lexer = QString::fromUtf8(row.lexer);
        const qint32 upperbound = row.upperbound >= 0 ? row.upperbound : qint32(row.text.size());
        const std::optional<TokenCollector> fromStream =
            s_support->highlight(row.text, lexer, row.offset, upperbound);
        const std::optional<TokenCollector> fromString =
            stringPath.highlight(row.text, lexer, row.offset, upperbound);
        ASSERT_TRUE(fromStream.has_value());
        ASSERT_TRUE(fromString.has_value());
        // Two empty lists would be equal as well, so there must be something to compare.
        ASSERT_FALSE(fromString->tokens().isEmpty());
        EXPECT_EQ(fromStream->tokens(), fromString->tokens());

        // Each in a file of its own: entries of one file are written in the map's own order.
        QByteArray files[2];
        const QList<HighlightToken>* lists[2] = {&fromStream->tokens(), &fromString->tokens()};
        for (int path = 0; path < 2; ++path) {
            // Declared before the cache, whose observer refers to it, so that it is destroyed
            // after the cache. It is atomic in case a save is reported from another thread.
            std::atomic<int> saves{0};
            SourceEditorCacheStoreOptions cacheOptions;
            // Row 3, for instance, writes to 3-0 and 3-1, so no run finds the entries of another
            // in its file.
            cacheOptions.directory = dir.path() + QStringLiteral("/%1-%2").arg(index).arg(path);
            cacheOptions.saveDelay = std::chrono::milliseconds(1);
            cacheOptions.saveObserver = [&saves](bool) { ++saves; };
            SourceEditorSharedCache cache(cacheOptions);
            // Key, text and lexer are the same for both runs, which leaves the tokens as the only
            // input that differs.
            cache.storeSyntaxTokens(*lists[path], QStringLiteral("fragment"), row.text, lexer);
            // The save comes after a delay, so the file may be read only once the observer has
            // counted one.
            ASSERT_TRUE(testsupport::waitUntil([&] { return saves.load() > 0; }));
            QFile file(*cacheOptions.directory + QStringLiteral("/syntax.cache"));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            files[path] = file.readAll();
        }
        // Guards the comparison below, since two empty files would match too.
        EXPECT_FALSE(files[0].isEmpty());
        EXPECT_EQ(files[0], files[1]);
        ++index;
    }
    // Nothing at all from either for an empty text.
    EXPECT_FALSE(s_support->highlight(QString(), QStringLiteral("PythonLexer")).has_value());
    EXPECT_FALSE(stringPath.highlight(QString(), QStringLiteral("PythonLexer")).has_value());
    EXPECT_TRUE(s_log->take().isEmpty());
    EXPECT_TRUE(stringLog.take().isEmpty());
}
