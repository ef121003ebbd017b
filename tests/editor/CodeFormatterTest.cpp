#include "editor/Formatters/CodeFormatter.h"
#include "QuilleryKit/Logging/LogFileManager.h"
#include "QuilleryKit/Logging/Logger.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/Formatters/ClangCodeFormatter.h"
#include "editor/Formatters/JSONCodeFormatter.h"
#include "editor/Formatters/PrettierCodeFormatter.h"
#include "editor/Formatters/SwiftCodeFormatter.h"
#include "editor/Formatters/XmlCodeFormatter.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QYUserDefaults& defaults() {
    return QYUserDefaults::standardUserDefaults();
}

// The indent settings for one test, put back afterwards.
class IndentSettings {
public:
    // Writes to the process-wide defaults, which the formatters read when they build a command
    // line or script, so the object has to exist before the call under test.
    IndentSettings(const QString& method, qint64 tabSize) {
        defaults().setIndentMethod(method);
        defaults().setTabSize(tabSize);
    }
    ~IndentSettings() {
        // The end sets fixed values, no method and a tab size of 4, and not those found at the
        // start. Two objects must therefore not overlap: the end of the inner one would take away
        // the settings the outer one still needs.
        defaults().setIndentMethod(std::nullopt);
        defaults().setTabSize(4);
    }
};

// A shared-support folder of our own, with fake programs and scripts in its Vendors folder.
class FakeSharedSupport {
public:
    // The Vendors folder exists even when a test adds no program, so such a test meets a missing
    // program and not a missing shared-support folder.
    FakeSharedSupport() {
        QDir(m_dir.path()).mkpath(QStringLiteral("Vendors"));
        qputenv("QUILLERY_SHARE_DIR", m_dir.path().toUtf8());
    }
    // This body runs before m_dir is destroyed, so the variable is gone before the folder it names
    // is deleted.
    ~FakeSharedSupport() { qunsetenv("QUILLERY_SHARE_DIR"); }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // Vendors/clang-format as a shell script: it records its arguments and input, then runs `body`.
    void addClangFormat(const QString& body) const {
        // The script writes one argument per line, then drains its input before the body runs, so
        // a body that exits at once does not break the pipe while the formatter is still writing.
        // The three texts go into one arg call, which fills the places in a single pass; a "%1"
        // inside the body would stay as it is.
        const QString script =
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\ncat > '%2'\n%3\n")
                .arg(path(QStringLiteral("arguments")), path(QStringLiteral("input")), body);
        write(QStringLiteral("Vendors/clang-format"), script.toUtf8());
        // A newly written file has no execute bit, and without it the program could not be
        // started. The write bit stays because tests replace the script by calling addClangFormat
        // again.
        QFile::setPermissions(path(QStringLiteral("Vendors/clang-format")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void write(const QString& relative, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        // A failed ASSERT leaves this function but not the calling test, which goes on without the
        // file. ASSERT also needs a function that returns void.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QStringList arguments() const {
        // Skipping empty parts drops the piece after the last line feed. An empty argument would
        // vanish too, and one with a line feed inside would count as two.
        return read(QStringLiteral("arguments")).split(u'\n', Qt::SkipEmptyParts);
    }
    QString read(const QString& relative) const {
        QFile file(path(relative));
        // A missing file reads as an empty text, the same as an empty one; a test that must tell
        // them apart asks QFile::exists.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
};

// The error log lines written since the call before.
QStringList newErrorLogLines() {
    // The count lives on across tests in the process, so a test first calls this once and ignores
    // the answer, which discards what earlier tests logged. After that, a call returns what its
    // own steps added.
    static qsizetype seen = 0;
    // Brings the log up to date before it is read; otherwise a line still on its way could be
    // missed here and turn up in a later call.
    Logger::shared().synchronize();
    const QStringList lines = Logger::shared().errorLog().logs();
    // The smaller of the two counts keeps the start inside the list if the log has become shorter
    // since the call before.
    const QStringList fresh = lines.mid(std::min(seen, lines.size()));
    seen = lines.size();
    return fresh;
}

CodeFormatter::Outcome format(const QString& source, const QString& mode,
                              std::optional<qint64> cursor = std::nullopt) {
    return CodeFormatter::format(source, mode, cursor);
}

// A formatter derived from clang-format's without a file extension of its own.
class PlainClangFormatter : public ClangCodeFormatter {};

} // namespace

// ---- The front end ----

TEST(CodeFormatterFrontEnd, KnowsTheSeventeenModesExactlyAndWhichArePastable) {
    // The first seventeen rows are the supported modes. XML, Markdown and HTML can be formatted by
    // command but not on pasting. The last four rows are refused both ways, and "jsonlexer" among
    // them shows that case matters.
    const struct {
        const char* mode;
        bool command;
        bool pasting;
    } cases[] = {
        {"SwiftLexer", true, true},      {"XmlLexer", true, false},       {"JsonLexer", true, true},
        {"MarkdownLexer", true, false},  {"HtmlLexer", true, false},      {"YamlLexer", true, true},
        {"CssLexer", true, true},        {"ScssLexer", true, true},       {"LessCssLexer", true, true},
        {"PhpLexer", true, true},        {"ObjectiveCLexer", true, true}, {"CLexer", true, true},
        {"CppLexer", true, true},        {"JavaLexer", true, true},       {"JavascriptLexer", true, true},
        {"TypeScriptLexer", true, true}, {"CSharpLexer", true, true},     {"jsonlexer", false, false},
        {"PythonLexer", false, false},   {"TextLexer", false, false},     {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodeFormatter::supportsFormatMode(QString::fromLatin1(c.mode), false), c.command) << c.mode;
        EXPECT_EQ(CodeFormatter::supportsFormatMode(QString::fromLatin1(c.mode), true), c.pasting) << c.mode;
    }
    // Indices run from 0 for Swift to 16 for C#, so 17 is the first without a formatter type, and
    // asking for it answers null.
    EXPECT_EQ(CodeFormatter::modeIndex(QStringLiteral("SwiftLexer")), 0);
    EXPECT_EQ(CodeFormatter::modeIndex(QStringLiteral("CSharpLexer")), 16);
    EXPECT_EQ(CodeFormatter::modeIndex(QStringLiteral("JSONLexer")), CodeFormatter::unsupportedModeIndex);
    EXPECT_EQ(CodeFormatter::formatterType(17), nullptr);
}

TEST(CodeFormatterFrontEnd, AnUnknownModeIsNotSupportedAndLogsNothing) {
    // Discards the lines of earlier tests, so that the empty answer at the end speaks for this
    // call alone.
    newErrorLogLines();
    platform::Error error;
    EXPECT_FALSE(CodeFormatter::formatSource(QStringLiteral("{}"), QStringLiteral("jsonlexer"), &error));
    EXPECT_EQ(error.code(), 376);
    EXPECT_EQ(error.domain(), QStringLiteral("Quillery"));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("The current language is not supported."));
    EXPECT_TRUE(newErrorLogLines().isEmpty());
}

TEST(CodeFormatterFrontEnd, TheFormattersOwnMessageReachesTheUserTrimmed) {
    FakeSharedSupport share;
    const struct {
        // The doubled backslashes leave "\n" and "\t" as written for the shell's printf, which
        // turns them into real line feeds and tabs. The second row is nothing but white space: it
        // still counts as a message of the formatter's own and is trimmed to an empty text, unlike
        // the silent exit in the next test, which gives the general message.
        const char* standardError;
        QString message;
    } cases[] = {
        {"\\n   main.cc:1:2: error: expected semicolon  \\n\\n",
         QStringLiteral("main.cc:1:2: error: expected semicolon")},
        {"  \\n\\t \\n", QStringLiteral("")},
    };
    newErrorLogLines();
    for (const auto& c : cases) {
        share.addClangFormat(
            QStringLiteral("printf '%1' >&2\nexit 1").arg(QString::fromLatin1(c.standardError)));
        platform::Error error;
        EXPECT_FALSE(
            CodeFormatter::formatSource(QStringLiteral("int a"), QStringLiteral("CppLexer"), 3, &error));
        EXPECT_EQ(error.code(), 376);
        EXPECT_EQ(error.userInfoValue(platform::Error::LocalizedDescriptionKey).toString(), c.message);
    }
    // What the formatter itself says about the source goes to the user and not into the error log.
    EXPECT_TRUE(newErrorLogLines().isEmpty());
}

TEST(CodeFormatterFrontEnd, EveryOtherFailureSaysAnErrorOccurredAndLogsWhy) {
    FakeSharedSupport share;
    const QString clangPath = share.path(QStringLiteral("Vendors/clang-format"));
    // Each row breaks another stage: the exit code, the output, the cursor line, or the search for
    // a program or script. The octal \377 is the byte 0xFF, which cannot occur in UTF-8, so that
    // error output counts as no message. The row with "4" fails because the cursor is a text and
    // not a number. The logged text need only be part of the line, so the Swift row can stop right
    // after the path.
    const struct {
        const char* name;
        QString clangFormat; // empty: no program
        QString mode;
        std::optional<qint64> cursor;
        QString logged;
    } cases[] = {
        {"exit 1 without a message", QStringLiteral("exit 1"), QStringLiteral("CLexer"), std::nullopt,
         QStringLiteral("CodeFormatter (CLexer): invalidResult(\"Task terminated with code 1.\")")},
        {"exit 3 with only bad UTF-8 on stderr", QStringLiteral("printf '\\377' >&2; exit 3"),
         QStringLiteral("CLexer"), std::nullopt,
         QStringLiteral("CodeFormatter (CLexer): invalidResult(\"Task terminated with code 3.\")")},
        {"empty output", QStringLiteral("exit 0"), QStringLiteral("JavaLexer"), std::nullopt,
         QStringLiteral("CodeFormatter (JavaLexer): invalidResult(\"nil\")")},
        {"a first line that is not JSON", QStringLiteral("printf 'int a;\\nint b;\\n'"),
         QStringLiteral("CppLexer"), 0,
         QStringLiteral("CodeFormatter (CppLexer): The cursor line is not JSON")},
        {"a JSON line without a cursor", QStringLiteral("printf '{\"Cursor\": \"4\"}\\nint a;\\n'"),
         QStringLiteral("CppLexer"), 0,
         QStringLiteral("CodeFormatter (CppLexer): invalidResult(\"Failed to parse cursor\")")},
        {"no program", QString(), QStringLiteral("CSharpLexer"), 0,
         QStringLiteral("CodeFormatter (CSharpLexer): executableNotFound(\"%1\")").arg(clangPath)},
        {"no Prettier scripts", QString(), QStringLiteral("CssLexer"), std::nullopt,
         QStringLiteral("CodeFormatter (CssLexer): The file “%1” couldn’t be opened")
             .arg(share.path(QStringLiteral("Vendors/prettier/standalone.js")))},
        {"no formatter for Swift", QString(), QStringLiteral("SwiftLexer"), std::nullopt,
         QStringLiteral("CodeFormatter (SwiftLexer): executableNotFound(\"%1")
             .arg(share.path(QStringLiteral("Vendors/swift-format")))},
    };
    newErrorLogLines();
    for (const auto& c : cases) {
        // Takes away the script of the row before; otherwise the rows without a program would run
        // it and not fail as they should.
        QFile::remove(clangPath);
        if (!c.clangFormat.isEmpty())
            share.addClangFormat(c.clangFormat);
        const CodeFormatter::Outcome outcome = format(QStringLiteral("int a;"), c.mode, c.cursor);
        EXPECT_FALSE(outcome.result) << c.name;
        EXPECT_EQ(outcome.message, QStringLiteral("An error occurred.")) << c.name;
        const QStringList lines = newErrorLogLines();
        // Must stop the test when the count is wrong, because first() may not be called on an
        // empty list.
        ASSERT_EQ(lines.size(), 1) << c.name;
        EXPECT_TRUE(lines.first().contains(c.logged)) << c.name << ": " << lines.first().toStdString();
    }
}

TEST(CodeFormatterFrontEnd, WithoutASharedSupportFolderNothingRuns) {
    // Set by hand because FakeSharedSupport would create a folder that exists, and here it must be
    // missing.
    qputenv("QUILLERY_SHARE_DIR", "/nonexistent/quillery-share");
    const CodeFormatExpected<QString> run =
        ExecutableBasedCodeFormatter::runExecutable(QStringLiteral("clang-format"), {}, QStringLiteral("x"));
    // Cleared before the first ASSERT, which would leave the test on failure and hand the wrong
    // folder to the tests after it.
    qunsetenv("QUILLERY_SHARE_DIR");
    ASSERT_TRUE(run.formatterError());
    EXPECT_EQ(run.formatterError()->errorCase(), CodeFormatterError::sharedSupportNotFound);
    // The two base classes have no formatting of their own, so going through them directly answers
    // notImplemented. No folder is needed for that.
    EXPECT_EQ(formatThrough<ExecutableBasedCodeFormatter>(QString(), 0).logDescription(),
              QStringLiteral("notImplemented"));
    EXPECT_EQ(formatThrough<JavaScriptBasedCodeFormatter>(QString(), 0).logDescription(),
              QStringLiteral("notImplemented"));
}

// ---- clang-format ----

TEST(ClangCodeFormatter, BuildsItsCommandLineFromTheTypeAndTheSettings) {
    FakeSharedSupport share;
    // A cursor was asked for, so the answer must begin with a cursor line or the call would fail.
    // The text "ok" after it does not matter; these checks look at what the script recorded.
    share.addClangFormat(QStringLiteral("printf '{ \"Cursor\": 0 }\\nok'"));
    const QString spaces4 = QStringLiteral(
        "-style={BasedOnStyle: LLVM, IndentWidth: 4, TabWidth: 4, UseTab: Never, ColumnLimit: 0}");
    const QString tabs8 = QStringLiteral(
        "-style={BasedOnStyle: LLVM, IndentWidth: 8, TabWidth: 8, UseTab: Always, ColumnLimit: 0}");
    {
        // The braces end one set of settings before the next begins, as two of them alive together
        // would disturb each other.
        IndentSettings settings(QStringLiteral("Spaces"), 4);
        ASSERT_TRUE(formatThrough<CppCodeFormatter>(QStringLiteral("int a;"), 2).succeeded());
        EXPECT_EQ(share.arguments(), (QStringList{QStringLiteral("-assume-filename=main.cc"), spaces4,
                                                  QStringLiteral("-cursor=2")}));
        EXPECT_EQ(share.read(QStringLiteral("input")), QStringLiteral("int a;"));
    }
    {
        IndentSettings settings(QStringLiteral("Tabs"), 8);
        // A type without an extension of its own falls back to main.txt. The tab size of 8 fills
        // both widths, and the method decides between Never and Always.
        ASSERT_TRUE(formatThrough<PlainClangFormatter>(QStringLiteral("int a;"), 0).succeeded());
        EXPECT_EQ(share.arguments(), (QStringList{QStringLiteral("-assume-filename=main.txt"), tabs8,
                                                  QStringLiteral("-cursor=0")}));
    }
    // Pasting asks for no cursor, and the result reports none.
    share.addClangFormat(QStringLiteral("printf 'int a;\\n'"));
    // This overload takes no cursor, so no cursor option is passed and the whole output counts as
    // source. The script's answer here has no cursor line for that reason.
    const std::optional<CodeFormatResult> pasted =
        CodeFormatter::formatSource(QStringLiteral("int  a;"), QStringLiteral("ObjectiveCLexer"), nullptr);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->source(), QStringLiteral("int a;\n"));
    EXPECT_EQ(pasted->cursor(), CodeFormatResult::NotFound);
    EXPECT_EQ(share.arguments().first(), QStringLiteral("-assume-filename=main.m"));
    EXPECT_FALSE(share.arguments().join(u' ').contains(QStringLiteral("-cursor")));
    const std::pair<const char*, QString> extensions[] = {
        {"CLexer", QStringLiteral("c")},           {"JavaLexer", QStringLiteral("java")},
        {"JavascriptLexer", QStringLiteral("js")}, {"TypeScriptLexer", QStringLiteral("ts")},
        {"CSharpLexer", QStringLiteral("cs")},
    };
    for (const auto& [mode, extension] : extensions) {
        ASSERT_TRUE(format(QStringLiteral("x"), QString::fromLatin1(mode)).result) << mode;
        // The script overwrites its record on each run, so the first argument belongs to the mode
        // just formatted.
        EXPECT_EQ(share.arguments().first(), QStringLiteral("-assume-filename=main.") + extension) << mode;
    }
}

TEST(ClangCodeFormatter, CountsTheCursorInUtf8ForClangFormatAndInUtf16ForTheEditor) {
    FakeSharedSupport share;
    // "é" is 2 bytes and 1 unit, "😀" 4 bytes and 2 units: the caret after them is unit 3, byte 6.
    const QString source = QStringLiteral("é😀x");
    // The script answers with byte 6, the same place it was given, and an extra key that the
    // reader must pass over. Turned back into units, it has to be 3 again.
    share.addClangFormat(
        QStringLiteral("printf '{ \"Cursor\": 6, \"IncompleteFormat\": false }\\n'; printf 'é😀x'"));
    const CodeFormatOutcome outcome = formatThrough<CppCodeFormatter>(source, 3);
    ASSERT_TRUE(outcome.succeeded()) << outcome.logDescription().toStdString();
    EXPECT_TRUE(share.arguments().contains(QStringLiteral("-cursor=6")));
    EXPECT_EQ(outcome.value()->source(), source);
    EXPECT_EQ(outcome.value()->cursor(), 3);

    // The text takes units 0, 1 to 2 and 3, and bytes 0 to 1, 2 to 5 and 6. Unit 2 lies inside the
    // surrogate pair and goes back to byte 2, where the pair starts. Values outside the text are
    // held to its ends: 99 gives 7, its length in bytes, and -5 gives 0.
    const struct {
        qint64 utf16;
        qint64 utf8;
    } there[] = {{0, 0}, {1, 2}, {2, 2} /* inside the pair: its start */, {3, 6}, {4, 7}, {99, 7}, {-5, 0}};
    for (const auto& c : there)
        EXPECT_EQ(ClangCodeFormatter::utf8Offset(source, c.utf16), c.utf8) << c.utf16;
    // The way back follows the same rules. Byte 1 is inside the two bytes of the first letter and
    // gives unit 0, byte 4 is inside the emoji and gives unit 1, and 1000 is held to the length of
    // 4 units.
    const struct {
        qint64 utf8;
        qint64 utf16;
    } back[] = {{0, 0}, {1, 0} /* inside é */, {2, 1}, {4, 1}, {6, 3}, {7, 4}, {1000, 4}};
    for (const auto& c : back)
        EXPECT_EQ(ClangCodeFormatter::utf16Offset(source, c.utf8), c.utf16) << c.utf8;
}

TEST(ClangCodeFormatter, ACursorLineWithoutTextAfterItGivesAnEmptySource) {
    FakeSharedSupport share;
    // No line feed follows the JSON, so the cursor line is the whole output. That is the proper
    // answer for an empty source and must not be taken for a failure.
    share.addClangFormat(QStringLiteral("printf '{ \"Cursor\": 0 }'"));
    const CodeFormatOutcome outcome = formatThrough<CCodeFormatter>(QString(), 0);
    ASSERT_TRUE(outcome.succeeded());
    EXPECT_EQ(outcome.value()->source(), QString());
    EXPECT_EQ(outcome.value()->cursor(), 0);
}

TEST(ClangCodeFormatter, RunsTheRealClangFormat) {
    IndentSettings settings(QStringLiteral("Spaces"), 4);
    // The caret sits before "b" in the unformatted text, after a multi-byte comment.
    const QString source = QStringLiteral("// é😀\nint main(){int a=1;return b;}");
    // The first "b" is the one in "return b": unit 33 of the source, but byte 36, as the comment's
    // two characters take three more bytes than units. In the expected text it stands at unit 46.
    const qint64 caret = source.indexOf(u'b');
    const CodeFormatOutcome outcome = formatThrough<CppCodeFormatter>(source, caret);
    ASSERT_TRUE(outcome.succeeded()) << outcome.logDescription().toStdString();
    const QString expected = QStringLiteral("// é😀\nint main() {\n    int a = 1;\n    return b;\n}");
    // Trimming makes a final line feed irrelevant. The cursor can still be compared with the
    // untrimmed result, since both texts begin with the same comment.
    EXPECT_EQ(outcome.value()->source().trimmed(), expected);
    EXPECT_EQ(outcome.value()->cursor(), expected.indexOf(u'b'));

    // A large source passes through the pipes whole.
    QString big;
    // Both places in the pattern get the same number. About 62 KB go in and about 70 KB come out,
    // more than the 64 KiB a Linux pipe usually holds, so the output has to be read while the
    // program is still writing.
    for (int i = 0; i < 4000; ++i)
        big += QStringLiteral("int v%1=%1;\n").arg(i);
    const CodeFormatOutcome large = formatThrough<CppCodeFormatter>(big, std::nullopt);
    ASSERT_TRUE(large.succeeded());
    EXPECT_EQ(large.value()->source().count(u'\n'), 4000);
    EXPECT_TRUE(large.value()->source().endsWith(QStringLiteral("int v3999 = 3999;\n")));
}

TEST(ExecutableBasedCodeFormatter, ASourceWithoutUtf8FormIsRefusedBeforeAnythingRuns) {
    FakeSharedSupport share;
    share.addClangFormat(QStringLiteral("printf 'ran'"));
    // 0xD800 is the first half of a surrogate pair; without its second half it has no UTF-8 form.
    const CodeFormatExpected<QString> run = ExecutableBasedCodeFormatter::runExecutable(
        QStringLiteral("clang-format"), {}, QStringLiteral("a") + QChar(0xD800));
    ASSERT_TRUE(run.formatterError());
    EXPECT_EQ(run.formatterError()->errorCase(), CodeFormatterError::failedToConvertInputData);
    // The script records its arguments before anything else, so the absence of that file shows
    // that it was not started.
    EXPECT_FALSE(QFile::exists(share.path(QStringLiteral("arguments"))));
}

// ---- Script formatters ----

TEST(JSONCodeFormatter, WritesItsScriptLineByLine) {
    // Quotes, backslashes and line feeds must be escaped to sit inside a JavaScript string. The
    // source's \" becomes \\\" there: one pair for the backslash and one for the quote.
    const QString source = QStringLiteral("{\"a\": \"x\\\"y\"}\n");
    {
        IndentSettings settings(QStringLiteral("Spaces"), 2);
        // The script has no return: its value is that of the last expression evaluated, either the
        // formatted text or the marker followed by the error. The marker is how a failure is told
        // from a result.
        EXPECT_EQ(JSONCodeFormatter::script(source),
                  QStringLiteral("    var source = \"{\\\"a\\\": \\\"x\\\\\\\"y\\\"}\\n\";\n"
                                 "    try {\n"
                                 "        var json = JSON.parse(source);\n"
                                 "        JSON.stringify(json, null, 2);\n"
                                 "    } catch (error) {\n"
                                 "        \"[CodeFormatterError]\" + error;\n"
                                 "    }"));
    }
    // With tabs the indent argument is a quoted tab character, and the tab size of 8 has no
    // effect.
    IndentSettings settings(QStringLiteral("Tabs"), 8);
    EXPECT_TRUE(
        JSONCodeFormatter::script(source).contains(QStringLiteral("JSON.stringify(json, null, '\t');\n")));
}

TEST(JSONCodeFormatter, IndentsPerTheSettingsAndReportsParseErrors) {
    // The string value holds an escaped quote, backslash and line feed. They must come out as they
    // went in, after passing through the script's escaping, the parser and the writer.
    const QString source = QStringLiteral("{\"a\":1,\"b\":[1,2],\"s\":\"q\\\"\\\\\\n\"}");
    const struct {
        const char* method;
        qint64 tabSize;
        QString expected;
    } cases[] = {
        {"Tabs", 4,
         QStringLiteral("{\n\t\"a\": 1,\n\t\"b\": [\n\t\t1,\n\t\t2\n\t],\n\t\"s\": \"q\\\"\\\\\\n\"\n}")},
        {"Spaces", 2,
         QStringLiteral("{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ],\n  \"s\": \"q\\\"\\\\\\n\"\n}")},
    };
    for (const auto& c : cases) {
        IndentSettings settings(QString::fromLatin1(c.method), c.tabSize);
        // A cursor is handed in but the result reports none, so a caller must be ready for
        // NotFound even when it asked for a position.
        const CodeFormatter::Outcome outcome = format(source, QStringLiteral("JsonLexer"), 5);
        ASSERT_TRUE(outcome.result) << c.method;
        EXPECT_EQ(outcome.result->source(), c.expected);
        EXPECT_EQ(outcome.result->cursor(), CodeFormatResult::NotFound);
    }
    // Bare values are JSON too.
    EXPECT_EQ(format(QStringLiteral(" \"text\" "), QStringLiteral("JsonLexer")).result->source(),
              QStringLiteral("\"text\""));
    // The final line feed is lost, because the output is exactly what JSON.stringify writes.
    EXPECT_EQ(format(QStringLiteral("42\n"), QStringLiteral("JsonLexer")).result->source(),
              QStringLiteral("42"));

    // Empties the log count so that the last check shows a syntax error in the source is reported
    // to the user and not logged.
    newErrorLogLines();
    const CodeFormatter::Outcome broken = format(QStringLiteral("{"), QStringLiteral("JsonLexer"));
    EXPECT_FALSE(broken.result);
    EXPECT_TRUE(broken.message.startsWith(QStringLiteral("SyntaxError: JSON Parse error")))
        << broken.message.toStdString();
    EXPECT_TRUE(newErrorLogLines().isEmpty());
}

TEST(JavaScriptBasedCodeFormatter, ReadsTheScriptsValueByItsRules) {
    using E = CodeFormatExpected<QString>;
    // A failure passed in comes out unchanged, so the reason found while running the script is
    // kept.
    const E nil = CodeFormatterError(CodeFormatterError::invalidResult, QStringLiteral("nil"));
    EXPECT_EQ(JavaScriptBasedCodeFormatter::interpretValue(nil, false).logDescription(),
              QStringLiteral("invalidResult(\"nil\")"));
    EXPECT_EQ(
        JavaScriptBasedCodeFormatter::interpretValue(E(QStringLiteral("undefined")), false).logDescription(),
        QStringLiteral("invalidResult(\"undefined\")"));
    // The marker with nothing after it is still a failure, but there is no message to show, so it
    // becomes an invalid result.
    EXPECT_EQ(JavaScriptBasedCodeFormatter::interpretValue(E(QStringLiteral("[CodeFormatterError]")), true)
                  .logDescription(),
              QStringLiteral("invalidResult(\"Error result without valid error message\")"));
    // With true, the message ends at the first line feed, which cuts off the code frame; with
    // false, as in the next case, it is kept whole. The blank after the marker is still there at
    // this stage.
    const E message = JavaScriptBasedCodeFormatter::interpretValue(
        E(QStringLiteral("[CodeFormatterError] SyntaxError: bad (1:2)\n> 1 | code frame")), true);
    ASSERT_TRUE(message.formatterError());
    EXPECT_EQ(message.formatterError()->text(), QStringLiteral(" SyntaxError: bad (1:2)"));
    const E whole =
        JavaScriptBasedCodeFormatter::interpretValue(E(QStringLiteral("[CodeFormatterError]a\nb")), false);
    EXPECT_EQ(whole.formatterError()->text(), QStringLiteral("a\nb"));
    // An empty text is a valid value and must stay apart from the nil case above, which is a
    // failure.
    EXPECT_EQ(*JavaScriptBasedCodeFormatter::interpretValue(E(QString()), false).value(), QString());
}

TEST(PrettierCodeFormatter, WritesItsScriptLineByLine) {
    // The size of 3 still reaches tabWidth although tabs are used, unlike in the JSON script,
    // where tabs leave the size out.
    IndentSettings settings(QStringLiteral("Tabs"), 3);
    // The print width is the largest signed 32-bit number, so in effect Prettier does not break
    // lines for their length. The marker here has a blank after it, which the front end's trimming
    // removes from the message.
    EXPECT_EQ(PrettierCodeFormatter::script(QStringLiteral("a{}\n"), QStringLiteral("less")),
              QStringLiteral("    var source = \"a{}\\n\";\n"
                             "    try {\n"
                             "        prettier.format(source, {\n"
                             "            parser: \"less\",\n"
                             "            plugins: prettierPlugins,\n"
                             "            printWidth: 2147483647,\n"
                             "            tabWidth: 3,\n"
                             "            useTabs: true,\n"
                             "            jsxBracketSameLine: true,\n"
                             "            proseWrap: \"never\",\n"
                             "            endOfLine: \"lf\"\n"
                             "        });\n"
                             "    } catch (error) {\n"
                             "        \"[CodeFormatterError] \" + error;\n"
                             "    }"));
    // The plugin's file depends on the formatter type, and SCSS gets its parser from the PostCSS
    // file. A wrong name here would mean a script that cannot be loaded.
    EXPECT_EQ(PrettierCodeFormatter::pluginScriptName<MarkdownCodeFormatter>(),
              QStringLiteral("parser-markdown.js"));
    EXPECT_EQ(PrettierCodeFormatter::pluginScriptName<YamlCodeFormatter>(), QStringLiteral("parser-yaml.js"));
    EXPECT_EQ(SCSSCodeFormatter::pluginScriptName(), QStringLiteral("parser-postcss.js"));
    EXPECT_EQ(PHPCodeFormatter::pluginScriptName(), QStringLiteral("plugins/php.js"));
}

TEST(PrettierCodeFormatter, FormatsEachLanguageAndKeepsTheFinalLineFeedOnlyWhenThereWasOne) {
    IndentSettings settings(QStringLiteral("Spaces"), 2);
    // Prettier ends its output with a line feed, so the first two CSS rows show it taken off or
    // kept as in the source. The first PHP row has no opening tag and must come back without one.
    // In the second, the two empty lines before the tag stay, since PHP treats text outside its
    // tags as output.
    const struct {
        const char* mode;
        QString source;
        QString expected;
    } cases[] = {
        {"CssLexer", QStringLiteral("a{color:red;margin:0}"),
         QStringLiteral("a {\n  color: red;\n  margin: 0;\n}")},
        {"CssLexer", QStringLiteral("a{color:red}\n"), QStringLiteral("a {\n  color: red;\n}\n")},
        {"ScssLexer", QStringLiteral("a{b{color:red}}"),
         QStringLiteral("a {\n  b {\n    color: red;\n  }\n}")},
        {"LessCssLexer", QStringLiteral("@c:red;a{color:@c}"),
         QStringLiteral("@c: red;\na {\n  color: @c;\n}")},
        {"YamlLexer", QStringLiteral("a:   1\nb:\n    - x\n"), QStringLiteral("a: 1\nb:\n  - x\n")},
        {"MarkdownLexer", QStringLiteral("Title\n=====\n\n* one\n* two"),
         QStringLiteral("# Title\n\n- one\n- two")},
        {"HtmlLexer", QStringLiteral("<ul><li>a</li><li>b</li></ul>"),
         QStringLiteral("<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>")},
        {"PhpLexer", QStringLiteral("echo   1 ;"), QStringLiteral("echo 1;")},
        {"PhpLexer", QStringLiteral("\n\n<?php function f(){return 1;}\n"),
         QStringLiteral("\n\n<?php function f()\n{\n  return 1;\n}\n")},
        {"PhpLexer", QStringLiteral("<?php\nfunction f(){return 1;}\n"),
         QStringLiteral("<?php\nfunction f()\n{\n  return 1;\n}\n")},
    };
    for (const auto& c : cases) {
        const CodeFormatter::Outcome outcome = format(c.source, QString::fromLatin1(c.mode), 0);
        ASSERT_TRUE(outcome.result) << c.mode << ": " << outcome.message.toStdString();
        EXPECT_EQ(outcome.result->source(), c.expected) << c.mode;
        EXPECT_EQ(outcome.result->cursor(), CodeFormatResult::NotFound);
    }
}

TEST(PrettierCodeFormatter, ReportsTheFirstLineOfAParseError) {
    // Drops earlier lines, because the test ends by checking that a parse error leaves the log
    // empty.
    newErrorLogLines();
    const CodeFormatter::Outcome outcome =
        format(QStringLiteral("a { color: red;"), QStringLiteral("CssLexer"));
    EXPECT_FALSE(outcome.result);
    EXPECT_TRUE(
        outcome.message.startsWith(QStringLiteral("SyntaxError: CssSyntaxError: Unclosed block (1:1)")))
        << outcome.message.toStdString();
    // Prettier adds an excerpt of the source below its message; the user sees the first line
    // alone.
    EXPECT_FALSE(outcome.message.contains(u'\n'));
    EXPECT_TRUE(newErrorLogLines().isEmpty());
}

TEST(PrettierCodeFormatter, AKeptContextCarriesNothingFromOneCallToTheNext) {
    // A precondition: with reuse switched off each call would start afresh and the comparisons
    // below would prove nothing.
    ASSERT_TRUE(JavaScriptBasedCodeFormatter::reusesLoadedContexts());
    const QString first = QStringLiteral("a{color:red}");
    const QString second = QStringLiteral("b{margin:0}");
    const CodeFormatter::Outcome a = format(first, QStringLiteral("CssLexer"));
    const CodeFormatter::Outcome b = format(second, QStringLiteral("CssLexer"));
    // The failing source sits between two good ones on purpose, so that the last call also shows
    // that an error leaves nothing behind in the kept context.
    const CodeFormatter::Outcome broken = format(QStringLiteral("c{"), QStringLiteral("CssLexer"));
    const CodeFormatter::Outcome again = format(first, QStringLiteral("CssLexer"));
    ASSERT_TRUE(a.result && b.result && again.result);
    EXPECT_FALSE(broken.result);
    EXPECT_EQ(a.result->source(), again.result->source());
    EXPECT_TRUE(b.result->source().startsWith(QStringLiteral("b {")));

    // A context loaded anew gives the result to compare with. Reuse is a process-wide switch, so
    // it goes back on before the ASSERT, which could otherwise leave the test with it off.
    JavaScriptBasedCodeFormatter::setReusesLoadedContexts(false);
    const CodeFormatter::Outcome fresh = format(first, QStringLiteral("CssLexer"));
    JavaScriptBasedCodeFormatter::setReusesLoadedContexts(true);
    ASSERT_TRUE(fresh.result);
    EXPECT_EQ(fresh.result->source(), a.result->source());
}

TEST(PHPCodeFormatter, TakesOffOnlyTheOpeningTagItAdded) {
    QStringList seen;
    const auto answer = [&seen](const QString& reply) {
        return [&seen, reply](const QString& file) -> CodeFormatOutcome {
            seen.append(file);
            return CodeFormatResult(reply, CodeFormatResult::NotFound);
        };
    };
    // The source has no opening tag, so a tag and a line feed go in front, and the same six
    // characters are cut from the answer.
    CodeFormatOutcome outcome =
        PHPCodeFormatter::formatWrapping(QStringLiteral("echo 1;"), answer(QStringLiteral("<?php\necho 1;")));
    EXPECT_EQ(seen.takeLast(), QStringLiteral("<?php\necho 1;"));
    EXPECT_EQ(outcome.value()->source(), QStringLiteral("echo 1;"));
    // A tag after leading blanks counts as present: the source is passed on unchanged and the
    // answer, tag included, is returned whole.
    outcome = PHPCodeFormatter::formatWrapping(QStringLiteral("  <?php echo 1;"),
                                               answer(QStringLiteral("<?php echo 1;")));
    EXPECT_EQ(seen.takeLast(), QStringLiteral("  <?php echo 1;"));
    EXPECT_EQ(outcome.value()->source(), QStringLiteral("<?php echo 1;"));
    // An answer that does not begin with the added tag is not cut blindly.
    for (const QString& reply :
         {QStringLiteral("<?php"), QStringLiteral("echo 1;\n"), QStringLiteral("<?=1\n?>")}) {
        // None of the three replies begins with the tag and its line feed: one lacks the line
        // feed, one the tag, and one has another tag. Cutting six characters there would eat code,
        // so the result is refused.
        outcome = PHPCodeFormatter::formatWrapping(QStringLiteral("echo 1;"), answer(reply));
        ASSERT_TRUE(outcome.formatterError()) << reply.toStdString();
        EXPECT_EQ(outcome.formatterError()->errorCase(), CodeFormatterError::invalidResult);
    }
}

// ---- XML and Swift ----

TEST(XmlCodeFormatter, PrettyPrintsAndKeepsWhatWasWritten) {
    IndentSettings settings(QStringLiteral("Tabs"), 8); // not read by the XML formatter
    // The sample holds what a parser could easily change: attribute order, a CDATA section, an
    // entity reference and an empty element. All of them must survive, and only the declaration
    // gains an encoding.
    const QString source =
        QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY who \"world\">]>\n"
                       "<r b=\"2\" a=\"1\"><c><![CDATA[x < y]]></c><d>hello &who;</d><e/></r>");
    const CodeFormatter::Outcome outcome = format(source, QStringLiteral("XmlLexer"), 3);
    ASSERT_TRUE(outcome.result) << outcome.message.toStdString();
    // The indent is two spaces although the settings ask for tabs of 8.
    EXPECT_EQ(outcome.result->source(),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r [\n"
                             "<!ENTITY who \"world\">\n]>\n<r b=\"2\" a=\"1\">\n  <c><![CDATA[x < y]]></c>\n"
                             "  <d>hello &who;</d>\n  <e/>\n</r>\n"));
    EXPECT_EQ(outcome.result->cursor(), CodeFormatResult::NotFound);
    // Without a declaration none is added.
    EXPECT_EQ(format(QStringLiteral("<a><b>é</b></a>"), QStringLiteral("XmlLexer")).result->source(),
              QStringLiteral("<a>\n  <b>é</b>\n</a>\n"));
}

TEST(XmlCodeFormatter, AMalformedDocumentGivesTheParsersMessage) {
    // The empty text belongs to the malformed ones, as XML requires a root element.
    for (const QString& source : {QStringLiteral("<a><b></a>"), QStringLiteral("<a>"), QStringLiteral("")}) {
        const CodeFormatter::Outcome outcome = format(source, QStringLiteral("XmlLexer"));
        EXPECT_FALSE(outcome.result);
        EXPECT_TRUE(outcome.message.startsWith(QStringLiteral("Formatter Error: ")))
            << outcome.message.toStdString();
        // The prefix alone has 17 characters, so more than 20 means that some text from the parser
        // follows it.
        EXPECT_GT(outcome.message.size(), 20) << outcome.message.toStdString();
    }
}

TEST(XmlCodeFormatter, NeverReadsAFileThatAnEntityNames) {
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    const QString secretDtd = dir.filePath(QStringLiteral("secret.dtd"));
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("TOPSECRET");
    // Closing writes the buffered text to disk. Otherwise a reader would find an empty file, and
    // the check for its content would pass without proving anything.
    file.close();
    QFile dtd(secretDtd);
    ASSERT_TRUE(dtd.open(QIODevice::WriteOnly));
    // The DTD declares an entity with the telling text as its value, so loading it could bring
    // that text into the output.
    dtd.write("<!ENTITY fromDtd \"TOPSECRET\">");
    dtd.close();
    const struct {
        const char* fixture;
        QString target;
    } cases[] = {
        {"formatters/xxe-general-entity.xml", secret},
        {"formatters/xxe-parameter-entity.xml", secretDtd},
        {"formatters/xxe-external-dtd.xml", secretDtd},
    };
    for (const auto& c : cases) {
        QFile fixture(testsupport::fixturePath(QString::fromLatin1(c.fixture)));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly)) << c.fixture;
        // The fixtures carry a placeholder that is replaced by the path of a file that really
        // exists. With a path that leads nowhere, the text would be absent whatever the formatter
        // did.
        const QString source =
            QString::fromUtf8(fixture.readAll()).replace(QStringLiteral("SECRET_PATH"), c.target);
        const CodeFormatter::Outcome outcome = format(source, QStringLiteral("XmlLexer"));
        // The document must be formatted and not refused: an outside reference is no error, it is
        // left unresolved.
        ASSERT_TRUE(outcome.result) << c.fixture << ": " << outcome.message.toStdString();
        EXPECT_FALSE(outcome.result->source().contains(QStringLiteral("TOPSECRET"))) << c.fixture;
        EXPECT_TRUE(outcome.result->source().contains(c.target)) << c.fixture; // the reference stays
    }
}

TEST(SwiftCodeFormatter, IsAStandInThatSaysWhatIsMissing) {
    // Called directly, the formatter answers executableNotFound; through the front end below, the
    // same failure shows the user the general message.
    const CodeFormatOutcome outcome = SwiftCodeFormatter::format(QStringLiteral("let a=1"), 0);
    ASSERT_TRUE(outcome.formatterError());
    EXPECT_EQ(outcome.formatterError()->errorCase(), CodeFormatterError::executableNotFound);
    EXPECT_EQ(format(QStringLiteral("let a=1"), QStringLiteral("SwiftLexer")).message,
              QStringLiteral("An error occurred."));
}
